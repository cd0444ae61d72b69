# cmake-format's layout for every CMakeLists.txt and cmake/*.cmake (tools/check-format checks
# it, tools/check-format --fix applies it). Comments are kept as written: they hold tables and
# lists that reflowing would break.
with section("format"):
  line_width = 100
  tab_size = 2
  dangle_parens = True
  max_subgroups_hwrap = 3
  max_pargs_hwrap = 8
  command_case = "lower"
  keyword_case = "upper"

with section("markup"):
  enable_markup = False
