// The in-memory layout of twelve cards that the window edits and the print job prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

inline constexpr int kCardCount = 12;
inline constexpr int kPairCount = 6;
inline constexpr int kFieldSize = 256;  // 255 bytes and the terminator

struct CardSlot {
  char topFile[kFieldSize] = {};     // top strip file name; empty = none
  char bottomFile[kFieldSize] = {};  // bottom strip file name
  char cardText[kFieldSize] = {};    // text between the strips, lines separated by CR LF
  uint8_t printFlag = 1;             // 1 = print this card
};

struct PrintLayout {
  CardSlot cards[kCardCount];  // card n (1..12) is slot n - 1
  int selectedPair = 0;        // 0..5: slots 2p and 2p + 1 are shown
  bool testMode = false;
  int printDpi = 300;  // 300, 600 or 1200
  bool updatingControls = false;
  // Folder against which relative strip names are opened: the folder of the layout file last
  // loaded or saved, empty for the current folder.
  std::string layoutFolder;
};

// Captions of the twelve cards, "D O T C O D E - 0 1" to "D O T C O D E - 1 2".
extern const char CardLabels[kCardCount][20];

// Stores value in a field, cut to 255 bytes; true when it fitted whole.
bool SetCardField(char (&field)[kFieldSize], std::string_view value);

// Empties every name and text and sets every print flag; the selected pair, test mode and
// resolution stay.
void ClearCards(PrintLayout& layout);

// The path a strip name of the layout is opened under: names written with '\' separators, as
// layouts made on Windows hold them, use '/'; a relative name is taken relative to
// layoutFolder.
std::string ResolveStripPath(const PrintLayout& layout, std::string_view name);

// The layout's folder held open while its strips are read, so that a relative strip name is
// opened in it through its descriptor (openat): no limit on the length of the folder's own
// path applies but the file system's. Whole paths, and every name when the folder cannot be
// opened, are opened as ResolveStripPath gives them.
class StripFolder {
 public:
  explicit StripFolder(const PrintLayout& layout);
  ~StripFolder();
  StripFolder(const StripFolder&) = delete;
  StripFolder& operator=(const StripFolder&) = delete;

  struct Place {
    int folderFd;      // the layout folder's descriptor, or AT_FDCWD
    std::string path;  // opened in it
  };
  Place Locate(std::string_view name) const;

 private:
  const PrintLayout& layout_;
  int fd_ = -1;
};

}  // namespace kelvane
