// Reading one strip found on a grey image, through its grid of sync marks.
#pragma once

#include "varnlib/scan/scan_types.h"

namespace varn {

// Reads the strip of one grid: samples, demodulates and corrects.
ScannedStrip ReadStrip(const GreyImage& image, const StripGrid& grid);

}  // namespace varn
