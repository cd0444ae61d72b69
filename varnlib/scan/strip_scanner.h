// Finding and reading dot-code strips on a grey image (a page file or a flatbed scan), at any
// scale from about two image pixels per dot, upright or turned, skewed by a few degrees. The
// image comes from the front end; nothing here knows a file format.
#pragma once

#include <string>
#include <vector>

#include "varnlib/scan/scan_types.h"

namespace varn {

// Every strip found on the image, in page order: the strips of one card (a strip and the
// turned strip below it) together, cards row by row from the top, left before right; for a
// sheet that lies upside down the same order as the sheet is read. A page past the finder's
// bounds gives none, with the reason in refusal.
std::vector<ScannedStrip> ScanStrips(const GreyImage& image, std::string* refusal = nullptr);

}  // namespace varn
