// Finding strips on a grey image: groups of sync marks that form a strip's grid, its reading
// direction and length told by the block address bars.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "varnlib/scan/scan_types.h"

namespace varn {

// The finder's bounds, which keep its time near linear in the image and its memory small: an
// image past either is refused, with the reason in `refusal`, and gives no strip.
inline constexpr size_t kMaxMarkCandidates = 200000;  // blobs shaped like sync marks
inline constexpr size_t kMaxMarkNeighbours = 8;       // edges between them, per blob on average

// The finder alone: the grids of every group of sync marks that forms a strip, in no order.
std::vector<StripGrid> FindStripGrids(const GreyImage& image, std::string* refusal = nullptr);

}  // namespace varn
