// Renders the raw strip in a StripImage into the e-Reader dot pattern and the StripBitmap.
#pragma once

#include "varnlib/strip/strip_image.h"

namespace varn {

// Draws frame, data dots, turns by 180 degrees, packs and writes the bitmap at image.scale.
// Needs blockCount, rowBytes and scale set and the first blockCount blocks of rawArea filled.
void RenderStrip(StripImage& image);

// Marks the dot at column x, row y (dot coordinates) according to scale and wholeCell.
void SetDot(StripImage& image, int x, int y);

// Sets every DotMatrix cell to 0.
void ClearDotMatrix(StripImage& image);

// Column and row (dot coordinates, before the final turn) of data position p (0..1039)
// of block b.
struct DotPosition {
  int x;
  int y;
};
DotPosition DataDotPosition(int block, int p);

}  // namespace varn
