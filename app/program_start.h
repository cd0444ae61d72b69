// The window program: the application object, the main form and its message loop.
#pragma once

#include "platform/controls/form.h"

namespace kelvane {

// Creates the main form on windows and runs it until the user closes it. An exception that
// escapes is shown with the application's exception display. Returns the exit code, 0.
int RunWindowProgram(platform::WindowSystem& windows);

}  // namespace kelvane
