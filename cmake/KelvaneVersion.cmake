# The version is typed once, in project(): the programs read it from kelvane_version.h
# (target kelvane_version), the manual pages, AppStream metadata and the package from
# PROJECT_VERSION. The Debian changelog is history, so it is checked rather than generated: its
# newest entry must be this version.
include_guard(GLOBAL)

configure_file(
  ${CMAKE_CURRENT_LIST_DIR}/kelvane_version.h.in ${PROJECT_BINARY_DIR}/generated/kelvane_version.h
  @ONLY
)
add_library(kelvane_version INTERFACE)
target_include_directories(kelvane_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/dist/changelog)
file(STRINGS ${PROJECT_SOURCE_DIR}/dist/changelog newestEntry LIMIT_COUNT 1)
if(NOT newestEntry MATCHES "^kelvane \\(([^)]+)\\)")
  message(FATAL_ERROR "dist/changelog does not start with a \"kelvane (VERSION)\" entry")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "dist/changelog's newest entry is ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION} to dist/changelog"
  )
endif()
