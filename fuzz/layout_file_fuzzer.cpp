// LoadLayoutFile on arbitrary files, and saving whatever it accepts.
//
// Input: the layout file's bytes.
// Properties: a refused file leaves the layout exactly as it was; an accepted one leaves every
// field terminated within its 256 bytes and every print flag 0 or 1, and what is saved from it
// loads back the same: names (shortened as saving writes them), texts of the cards that have a
// name, and every print flag.
#include <cstring>
#include <string>

#include "app/layout_file.h"
#include "fuzz/fuzz_support.h"

namespace {

using kelvane::CardSlot;
using kelvane::PrintLayout;

bool SameCards(const PrintLayout& a, const PrintLayout& b) {
  for (int i = 0; i < kelvane::kCardCount; ++i) {
    const CardSlot &x = a.cards[i], &y = b.cards[i];
    if (std::strcmp(x.topFile, y.topFile) != 0 || std::strcmp(x.bottomFile, y.bottomFile) != 0 ||
        std::strcmp(x.cardText, y.cardText) != 0 || x.printFlag != y.printFlag)
      return false;
  }
  return a.selectedPair == b.selectedPair && a.testMode == b.testMode && a.printDpi == b.printDpi &&
         a.layoutFolder == b.layoutFolder;
}

bool Terminated(const char (&field)[kelvane::kFieldSize]) {
  return std::memchr(field, '\0', sizeof field) != nullptr;
}

// A layout with something in every field, so that what loading keeps or drops shows.
PrintLayout StartingLayout() {
  PrintLayout layout;
  for (int i = 0; i < kelvane::kCardCount; ++i) {
    const std::string n = std::to_string(i + 1);
    kelvane::SetCardField(layout.cards[i].topFile, "top-" + n + ".raw");
    kelvane::SetCardField(layout.cards[i].bottomFile, "bottom-" + n + ".bmp");
    kelvane::SetCardField(layout.cards[i].cardText, "card " + n + "\r\nsecond line");
    layout.cards[i].printFlag = static_cast<uint8_t>(i % 2);
  }
  layout.selectedPair = 3;
  layout.printDpi = 600;
  layout.layoutFolder = "/earlier/folder/";
  return layout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelvane::fuzz::ScratchFile;
  static ScratchFile input(".dcl"), saved(".dcl");

  const PrintLayout start = StartingLayout();
  PrintLayout layout = start;
  const kelvane::LayoutLoadResult result = kelvane::LoadLayoutFile(layout, input.Write(data, size));
  if (result != kelvane::LayoutLoadResult::Loaded) {
    FUZZ_CHECK(result == kelvane::LayoutLoadResult::NewerVersion ||
               result == kelvane::LayoutLoadResult::NotALayout);
    FUZZ_CHECK(SameCards(layout, start));
    return 0;
  }
  for (const CardSlot& card : layout.cards) {
    FUZZ_CHECK(Terminated(card.topFile) && Terminated(card.bottomFile) &&
               Terminated(card.cardText));
    FUZZ_CHECK(card.printFlag <= 1);
  }

  std::string error;
  FUZZ_CHECK(kelvane::SaveLayoutFile(layout, saved.path(), error));
  PrintLayout reloaded = layout;
  FUZZ_CHECK(kelvane::LoadLayoutFile(reloaded, saved.path()) == kelvane::LayoutLoadResult::Loaded);
  for (int i = 0; i < kelvane::kCardCount; ++i) {
    const CardSlot &was = layout.cards[i], &now = reloaded.cards[i];
    const bool hasName = was.topFile[0] != '\0' || was.bottomFile[0] != '\0';
    FUZZ_CHECK(kelvane::ShortenStripName(was.topFile, saved.path()) == now.topFile);
    FUZZ_CHECK(kelvane::ShortenStripName(was.bottomFile, saved.path()) == now.bottomFile);
    FUZZ_CHECK(std::strcmp(hasName ? was.cardText : "", now.cardText) == 0);
    FUZZ_CHECK(was.printFlag == now.printFlag);
  }
  return 0;
}
