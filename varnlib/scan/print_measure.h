// What the print of a strip got wrong, measured on the image it was found on: how far the
// toner spread or thinned each dot's edge, from the ink of its sync marks (21 whole cells each,
// large enough that blur moves none of their ink out of reach), and how large its data dots
// print, from all the ink of the strip once its dots are known. Ink is measured as darkness in
// linear light, which blur spreads but neither adds to nor takes from.
#pragma once

#include <vector>

#include "varnlib/scan/scan_types.h"

namespace varn {

// Measures a strip found on `image`; the dots only when `strip` was read.
PrintMeasure MeasurePrint(const GreyImage& image, const ScannedStrip& strip);

// The page's measure: the median of its strips'.
PrintMeasure PageMeasure(const std::vector<PrintMeasure>& strips);

}  // namespace varn
