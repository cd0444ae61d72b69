// kelvane-print: the commands that load CUPS, cairo and pango, run by the kelvane front.
#include "cli/commands.h"
#include "cli/helper_program.h"

int main(int argc, char** argv) {
  using namespace kelvane::cli;
  return RunHelperProgram(argc, argv, {AddPrintCommand, AddPrintersCommand}, {"print"});
}
