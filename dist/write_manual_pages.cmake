# Run at install time (install(CODE) in CMakeLists.txt): writes the manual pages, compressed as
# Debian installs them, into OUTPUT_DIR, naming the installed files under the prefix they are
# being installed under (CMAKE_INSTALL_PREFIX then: /usr in the package, /usr/local or what
# --prefix says otherwise), so that one build serves every installation.
# Set by the caller: SOURCE_DIR, OUTPUT_DIR, DATA_DIR, LIBEXEC_DIR (relative to the prefix),
# KELVANE_MAN_DATE, PROJECT_VERSION.
set(KELVANE_EXAMPLES_DIR "${CMAKE_INSTALL_PREFIX}/${DATA_DIR}/kelvane/examples")
set(KELVANE_HELPER_DIR "${CMAKE_INSTALL_PREFIX}/${LIBEXEC_DIR}/kelvane")
foreach(page kelvane kelvane-gui)
  configure_file(${SOURCE_DIR}/${page}.1.in ${OUTPUT_DIR}/${page}.1 @ONLY)
  execute_process(COMMAND gzip -9nf ${OUTPUT_DIR}/${page}.1 COMMAND_ERROR_IS_FATAL ANY)
endforeach()
