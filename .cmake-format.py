# cmake-format's layout for every CMakeLists.txt and *.cmake (tools/check-format checks it,
# tools/check-format --fix applies it). Comments are kept as written: they hold tables and
# lists that reflowing would break.
with section("parse"):
  # The tree's own functions, so that their keyword groups are laid out like CMake's.
  additional_commands = {
    "kelvane_add_test": {
      "pargs": 1,
      "kwargs": {"SOURCES": "*", "LIBS": "*", "ENVIRONMENT_MODIFICATION": "*"},
    },
    "kelvane_add_bench": {"pargs": 1, "kwargs": {"SOURCES": "*", "LIBS": "*"}},
    "kelvane_add_fuzzer": {"pargs": 1, "kwargs": {"SOURCES": "*", "LIBS": "*"}},
    "kelvane_add_helper_program": {"pargs": 1, "kwargs": {"SOURCES": "*", "LIBS": "*"}},
    "kelvane_pkg_config_target": {"pargs": "2+"},
  }

with section("format"):
  line_width = 100
  tab_size = 2
  dangle_parens = True
  max_subgroups_hwrap = 3
  max_pargs_hwrap = 8
  command_case = "unchanged"
  keyword_case = "unchanged"  # "upper" takes some variable names for keywords

with section("markup"):
  enable_markup = False
