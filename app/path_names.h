// Path names as the window shows and keeps them.
#pragma once

#include <string>

#include "platform/files/paths.h"

namespace kelvane {

using platform::BaseName;
using platform::FolderOf;
using platform::IsFile;

// path made whole against the current folder; as given when there is none (deleted under us).
std::string WholePath(const std::string& path);

}  // namespace kelvane
