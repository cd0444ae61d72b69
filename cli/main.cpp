// kelvane: prints e-Reader dot-code strips. Exit status 0 done, 1 a file failed, 2 usage.
//
// The front: the commands here load no printing or image library, so that they start at once;
// print, printers and scan run in helper programs (helper_commands.h). A new command is one
// line below, in the order `kelvane --help` lists it, and its source in cli/CMakeLists.txt.
#include <string>

#include "cli/codec_option.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/helper_commands.h"

namespace {

int Run(int argc, char** argv) {
  using namespace kelvane::cli;
  if (const HelperCommand* helper = HelperCommandNamed(argc, argv))
    return RunHelperCommand(*helper, {argv, argv + argc});
  const auto app = MakeToolCommandLine();
  int status = 0;
  std::string windowLayout;
  AddRenderCommand(*app, status);
  AddEncodeCommand(*app, status);
  AddDecodeCommand(*app, status);
  AddCheckCommand(*app, status);
  ListHelperCommand(*app, status, "print");
  AddLayoutCommand(*app, status);
  AddGuiCommand(*app, status, windowLayout);
  ListHelperCommand(*app, status, "printers");
  ListHelperCommand(*app, status, "scan");
  AddCodecOptions(*app, {"render", "encode", "decode", "check"});
  if (const auto ended = ParseToolCommandLine(*app, argc, argv)) return *ended;
  if (app->get_subcommands().empty()) return RunWindow(windowLayout);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return kelvane::cli::RunWithErrorNet([&] { return Run(argc, argv); });
}
