// Running the built kelvane tool from a test, as a user runs it. The test target defines
// KELVANE_TOOL (the tool's path) and KELVANE_SOURCE_DIR.
#pragma once

#include <string>

#include "tests/support/run_command.h"

namespace kelvane_test {

inline const std::string kTool = KELVANE_TOOL;
inline const std::string kExamples = std::string(KELVANE_SOURCE_DIR) + "/examples/";

// kelvane ARGS, its status and output captured.
inline CommandResult Kelvane(const std::string& args) {
  return RunCommand(kTool + " " + args);
}

}  // namespace kelvane_test
