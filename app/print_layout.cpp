#include "app/print_layout.h"

#include <algorithm>
#include <cstring>

namespace kelvane {

const char CardLabels[kCardCount][20] = {
    "D O T C O D E - 0 1", "D O T C O D E - 0 2", "D O T C O D E - 0 3", "D O T C O D E - 0 4",
    "D O T C O D E - 0 5", "D O T C O D E - 0 6", "D O T C O D E - 0 7", "D O T C O D E - 0 8",
    "D O T C O D E - 0 9", "D O T C O D E - 1 0", "D O T C O D E - 1 1", "D O T C O D E - 1 2",
};

bool SetCardField(char (&field)[kFieldSize], std::string_view value) {
  const size_t n = std::min(value.size(), static_cast<size_t>(kFieldSize - 1));
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
  return n == value.size();
}

void ClearCards(PrintLayout& layout) {
  for (CardSlot& card : layout.cards) card = CardSlot{};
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
