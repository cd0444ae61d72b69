/*
 * Keeps a layout's card fields within their fixed buffers and turns its strip names into paths to
 * open. ResolveStripPath joins a name to layoutFolder as text. StripFolder instead keeps that
 * folder open as a descriptor for its lifetime and gives out descriptor and path pairs, falling
 * back to ResolveStripPath whenever the descriptor cannot serve.
 */
#include "app/print_layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kelvane {

const char CardLabels[kCardCount][20] = {
    "D O T C O D E - 0 1", "D O T C O D E - 0 2", "D O T C O D E - 0 3", "D O T C O D E - 0 4",
    "D O T C O D E - 0 5", "D O T C O D E - 0 6", "D O T C O D E - 0 7", "D O T C O D E - 0 8",
    "D O T C O D E - 0 9", "D O T C O D E - 1 0", "D O T C O D E - 1 1", "D O T C O D E - 1 2",
};

// At most 255 bytes are copied and the field is always terminated, so a 300-byte value keeps its
// first 255 bytes and returns false.
bool SetCardField(char (&field)[kFieldSize], std::string_view value) {
  const size_t n = std::min(value.size(), static_cast<size_t>(kFieldSize - 1));
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
  return n == value.size();
}

void ClearCards(PrintLayout& layout) {
  // Assigning a default CardSlot empties the three fields and sets printFlag back to 1.
  for (CardSlot& card : layout.cards) card = CardSlot{};
}

namespace {

// Opens the folder one part of its path at a time, each relative to the one before, so that
// the path's length never meets the limit on a path given whole. -1 when a part cannot be
// opened.
int OpenFolderByParts(const std::string& folder) {
  // Starts at the root for an absolute folder, else at the current folder; front() needs the
  // non-empty folder that the constructor guarantees.
  int fd = open(folder.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  size_t at = 0;
  while (fd >= 0 && at < folder.size()) {
    size_t end = folder.find('/', at);
    if (end == std::string::npos) end = folder.size();
    // Empty parts, from a doubled or trailing '/', open nothing: "/a//b" opens "/", then "a", then
    // "b".
    if (end > at) {
      const std::string part = folder.substr(at, end - at);
      const int next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      // Each step closes the descriptor before it, so only one is open at a time; a failed openat
      // leaves -1 and ends the loop.
      close(fd);
      fd = next;
    }
    at = end + 1;
  }
  return fd;
}

}  // namespace

StripFolder::StripFolder(const PrintLayout& layout) : layout_(layout) {
  if (!layout.layoutFolder.empty()) fd_ = OpenFolderByParts(layout.layoutFolder);
}

StripFolder::~StripFolder() {
  if (fd_ >= 0) close(fd_);
}

StripFolder::Place StripFolder::Locate(std::string_view name) const {
  std::string relative(name);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  if (fd_ < 0 || relative.empty() || relative.front() == '/')
    return {AT_FDCWD, ResolveStripPath(layout_, name)};
  return {fd_, relative};
}

std::string ResolveStripPath(const PrintLayout& layout, std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty() || path.front() == '/' || layout.layoutFolder.empty()) return path;
  std::string folder = layout.layoutFolder;
  if (folder.back() != '/') folder += '/';
  return folder + path;
}

}  // namespace kelvane
