# The emulated codec (the work-memory image's routine on our ARM core) beside the same image on
# Unicorn, with a fresh engine per call and with one engine reused.
kelvane_add_bench(
  workram_codec_bench SOURCES workram_codec_bench.cpp
                              ${PROJECT_SOURCE_DIR}/tests/coding/workram_unicorn.cpp
  LIBS varn_coding kelvane_synthetic_cards Kelvane::Unicorn
)
target_include_directories(workram_codec_bench PRIVATE ${PROJECT_SOURCE_DIR})
