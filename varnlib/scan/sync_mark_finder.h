// The first step of finding strips: dark blobs shaped like sync marks (a 5 x 5-dot octagon of
// whole cells), found with a threshold that follows the local paper and ink levels.
#pragma once

#include <cstddef>
#include <vector>

#include "varnlib/scan/grey_image.h"

namespace varn::scan {

struct MarkCandidate {
  double x = 0, y = 0;  // centroid, image pixels
  double pitch = 0;     // dot pitch the blob's size implies
};

// At most `limit` candidates: overflow is set when the image holds more, and the search stops.
std::vector<MarkCandidate> FindMarkCandidates(const GreyImage& image, size_t limit, bool& overflow);

}  // namespace varn::scan
