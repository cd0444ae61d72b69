// Draws a device-independent bitmap, in practice the StripBitmap, on a device context upright
// or turned by 180 degrees, for the print job.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/print/device_context.h"
#include "varnlib/strip/strip_view.h"

namespace varn {

// The rows of view turned by 180 degrees (stride x height bytes): the pixel of row i,
// column c lands at row height - 1 - i, column width - 1 - c, with the padding at the end of
// each row 0. Whole bytes are moved and rearranged. Depths other than 1, 2, 4 and 8 give
// all-zero rows.
std::vector<uint8_t> TurnedRows(const StripView& view);

// Draws view with its top-left corner at device position (x, y); turned non-zero draws it
// turned by 180 degrees from a copy, leaving the view's rows as they are. Returns the scan
// lines the device reports drawn, 0 on failure.
int DrawStrip(const StripView& view, platform::HDC dc, int x, int y, int turned);

}  // namespace varn
