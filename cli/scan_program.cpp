// kelvane-scan: the command that reads page images (libpng, libjpeg, libtiff, Leptonica,
// poppler), run by the kelvane front.
#include "cli/commands.h"
#include "cli/helper_program.h"

int main(int argc, char** argv) {
  using namespace kelvane::cli;
  return RunHelperProgram(argc, argv, {AddScanCommand}, {});
}
