// Decodes every page of each file given, as `kelvane scan` does, and reads nothing on them: the
// decode-alone yardstick of bench/page_images_bench.sh (its time and peak memory measured from
// outside with GNU time).
#include <cstdio>
#include <string>

#include "platform/page_images/page_images.h"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string error;
    const bool ok = platform::ForEachPage(
        argv[i], {},
        [&](const platform::GreyPage& page) {
          std::printf("%s page %d: %d x %d, %d DPI\n", argv[i], page.number, page.width,
                      page.height, page.dpi);
        },
        error);
    if (!ok) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
      status = 1;
    }
  }
  return status;
}
