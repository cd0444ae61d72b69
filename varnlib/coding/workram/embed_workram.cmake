# Writes the work-memory image IN (32768 bytes) as a C++ array into OUT.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexLength)
if(NOT hexLength EQUAL 65536)
  message(FATAL_ERROR "${IN} is not a 32768-byte work-memory image")
endif()
string(
  REGEX
  REPLACE
    "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
    "\\1\n"
    lines
    "${hex}"
)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${lines}")
file(
  WRITE "${OUT}.tmp"
  "// Generated from ${IN}; do not edit.\n"
  "#include \"varnlib/coding/workram/workram_image.h\"\n\n"
  "namespace varn::workram_detail {\n"
  "alignas(4) extern const uint8_t kBuiltInWorkRam[kWorkRamImageSize] = {\n${bytes}};\n"
  "}  // namespace varn::workram_detail\n"
)
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
