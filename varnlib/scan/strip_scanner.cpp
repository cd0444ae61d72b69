// Every strip on an image, read and put in the order a page is printed in.
#include "varnlib/scan/strip_scanner.h"

#include "varnlib/scan/sheet_order.h"
#include "varnlib/scan/strip_finder.h"
#include "varnlib/scan/strip_reader.h"

namespace varn {

std::vector<ScannedStrip> ScanStrips(const GreyImage& image, std::string* refusal) {
  std::vector<ScannedStrip> strips;
  for (const StripGrid& grid : FindStripGrids(image, refusal))
    strips.push_back(ReadStrip(image, grid));
  scan::PutInSheetOrder(image, strips);
  return strips;
}

}  // namespace varn
