// The rule that a page pixel prints as a whole square of printer dots, decided in one place.
#include "platform/print/dot_grid.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(DotGrid, WholeDotsPerPixel) {
  struct Case {
    int deviceDpi, pageDpi, dots;
  };
  const Case cases[] = {
      {300, 300, 1}, {600, 300, 2}, {1200, 300, 4}, {1200, 600, 2}, {600, 1200, 0}, {360, 300, 0},
      {720, 360, 2}, {0, 300, 0},   {300, 0, 0},    {-600, 300, 0}, {600, -300, 0}, {2400, 1200, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WholeDotsPerPixel(c.deviceDpi, c.pageDpi), c.dots)
        << c.deviceDpi << " on " << c.pageDpi;
    EXPECT_EQ(LandsOnWholeDots(c.deviceDpi, c.pageDpi), c.dots > 0);
  }
}

}  // namespace
}  // namespace platform
