// The window program: the application object, the main form and its message loop.
#pragma once

#include <string>

#include "platform/controls/form.h"

namespace kelvane {

// Creates the main form on windows and runs it until the user closes it. An exception that
// escapes is shown with the application's exception display. Returns the exit code, 0.
// A layoutPath that is not empty is loaded into the window before it shows.
int RunWindowProgram(platform::WindowSystem& windows, const std::string& layoutPath = {});

}  // namespace kelvane
