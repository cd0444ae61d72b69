// The window's icon: a card with its two dot-code strips, drawn at any size.
#pragma once

#include "platform/controls/form.h"

namespace kelvane {

platform::TIcon MakeWindowIcon(int size);

}  // namespace kelvane
