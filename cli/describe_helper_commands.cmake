# Writes OUTPUT, the kelvane front's table of helper commands: the rows each program in
# PROGRAMS (a list of paths) writes for its own commands when given --describe-commands.
set(rows "// Written by the build from the helper programs' own commands; not to be edited.\n")
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${program} --describe-commands
    OUTPUT_VARIABLE programRows RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR programRows STREQUAL "")
    message(FATAL_ERROR "${program} --describe-commands failed (${status})")
  endif()
  string(APPEND rows "${programRows}")
endforeach()
file(WRITE ${OUTPUT} "${rows}")
