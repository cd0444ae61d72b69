# Builds the work-memory image from its source with clang's ARM target, ld.lld and llvm-objcopy.
# Called by the build with CLANG, LLD, OBJCOPY, SRC (this directory) and OUT (the image file).
get_filename_component(outDir "${OUT}" DIRECTORY)
set(flags
    --target=arm-none-eabi
    -march=armv4
    -marm
    -O2
    -ffreestanding
    -fno-jump-tables
    -fno-exceptions
    -fno-rtti
    -fno-threadsafe-statics
    -fno-unwind-tables
    -fno-asynchronous-unwind-tables
    -std=c++20
)
set(asmFlags --target=arm-none-eabi -march=armv4 -marm)
set(objects)
foreach(src rs_routine_shell.S rs_syndromes16.S)
  execute_process(
    COMMAND "${CLANG}" ${asmFlags} -c "${SRC}/${src}" -o "${outDir}/${src}.o"
            COMMAND_ERROR_IS_FATAL ANY
  )
  list(APPEND objects "${outDir}/${src}.o")
endforeach()
foreach(src rs_routine.cpp workram_tables.cpp)
  execute_process(
    COMMAND "${CLANG}" -x c++ ${flags} -c "${SRC}/${src}" -o "${outDir}/${src}.o"
            COMMAND_ERROR_IS_FATAL ANY
  )
  list(APPEND objects "${outDir}/${src}.o")
endforeach()
execute_process(
  COMMAND "${LLD}" -T "${SRC}/workram.ld" -nostdlib --no-undefined -o "${outDir}/workram.elf"
          ${objects} ERROR_VARIABLE linkMessages COMMAND_ERROR_IS_FATAL ANY
)
# ld.lld notes that ARMv4 objects cannot use BLX; the routine has no Thumb code to call.
string(REGEX REPLACE "[^\n]*lld uses blx instruction[^\n]*\n?" "" linkMessages "${linkMessages}")
if(linkMessages)
  message(WARNING "${linkMessages}")
endif()
execute_process(
  COMMAND "${OBJCOPY}" -O binary "${outDir}/workram.elf" "${OUT}" COMMAND_ERROR_IS_FATAL ANY
)
file(SIZE "${OUT}" size)
if(NOT size EQUAL 32768)
  message(FATAL_ERROR "the linked work-memory image is ${size} bytes, not 32768")
endif()
