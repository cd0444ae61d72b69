// The window's icon: a card with its two dot-code strips, drawn at any size.
#pragma once

#include <cairo.h>

#include "platform/controls/form.h"

namespace kelvane {

platform::TIcon MakeWindowIcon(int size);

// Draws the icon on cr into the square from (0, 0) to (size, size), for any cairo surface:
// the window's pixels above, and the installed icon files (SVG and PNG sizes).
void DrawWindowIcon(cairo_t* cr, double size);

}  // namespace kelvane
