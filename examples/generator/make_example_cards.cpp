// Writes the synthetic card binaries of examples/: make_example_cards OUTPUT_DIR
#include <cstdio>
#include <string>

#include "examples/generator/synthetic_card.h"

int main(int argc, char** argv) {
  // The run needs exactly one argument; a wrong count exits with 2, apart from a write failure's
  // 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_example_cards OUTPUT_DIR\n");
    return 2;
  }
  struct Card {
    const char* name;
    uint32_t seed;
    int length;
  };
  const Card cards[] = {
      {"card-long-1.bin", 1, 2076},   {"card-long-2.bin", 2, 2076},
      {"card-long-3.bin", 3, 2076},   {"card-short-1.bin", 11, 1308},
      {"card-short-2.bin", 12, 1308}, {"card-short-3.bin", 13, 1308},
  };
  for (const Card& c : cards) {
    const std::string path = std::string(argv[1]) + "/" + c.name;
    const auto bytes = varn::examples::MakeSyntheticCard(c.seed, c.length);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A short write or a failing fclose counts as failure too; the run stops at that card and
    // keeps the files already written.
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
      std::fprintf(stderr, "make_example_cards: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
