// The folder and name parts of a path, and whether it names a regular file: one answer for
// every layer that asks.
#pragma once

#include <string>

namespace platform {

// The folder a path lies in: "." for a bare name (the current folder), "/" for a name at the
// root, else everything before the last '/'.
std::string FolderOf(const std::string& path);

// What follows the last '/'; the whole path when there is none ("" for a path ending in '/').
std::string BaseName(const std::string& path);

// true when path, its links followed, is a regular file.
bool IsFile(const std::string& path);

}  // namespace platform
