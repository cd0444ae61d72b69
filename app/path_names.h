// Path names as the window shows and keeps them.
#pragma once

#include <string>

namespace kelvane {

bool IsFile(const std::string& path);  // a regular file, links followed
// "a.dcl" of "/x/a.dcl".
std::string BaseName(const std::string& path);
// "/x" of "/x/a.dcl", "/" of "/a.dcl", "" of "a.dcl".
std::string FolderOf(const std::string& path);
// path made whole against the current folder; as given when there is none (deleted under us).
std::string WholePath(const std::string& path);

}  // namespace kelvane
