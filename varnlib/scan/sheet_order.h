// The order a sheet was printed in, told from the strips found on its image however the sheet
// lay on the glass: turned a quarter, upside down, or skewed.
#pragma once

#include <vector>

#include "varnlib/scan/scan_types.h"

namespace varn::scan {

// Puts the strips in print order and marks each with the sheet's turn and whether it is its
// card's bottom strip. Print lays each card out the same way: its top strip upright, its
// bottom strip turned below it, both starting at the card's left edge, with a 3-inch line a
// tenth of an inch above the top strip and below the bottom one; cards fill the sheet from
// the top, two to a row. Which way up the sheet lies is told first by those lines, then by
// strips of unlike length starting together on the left, and last by where the print stands.
void PutInSheetOrder(const GreyImage& image, std::vector<ScannedStrip>& strips);

}  // namespace varn::scan
