# Benchmark of the emulated ARM core against Unicorn (included from CMakeLists.txt here).
kelvane_add_bench(
  arm_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/arm_bench.cpp LIBS varn_arm Kelvane::Unicorn
)
