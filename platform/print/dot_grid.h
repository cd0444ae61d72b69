// The rule every printed page keeps so that its strips scan: each page pixel prints as a whole
// square of printer dots. The CUPS queues, the print dialog, the window and the tool all decide
// it here and say it in these words.
#pragma once

#include <string>

namespace platform {

// The printer dots across one page pixel when a page at pageDpi lands on whole dots of a
// printer at deviceDpi; 0 when it does not, or when either resolution is unknown (<= 0).
int WholeDotsPerPixel(int deviceDpi, int pageDpi);
inline bool LandsOnWholeDots(int deviceDpi, int pageDpi) {
  return WholeDotsPerPixel(deviceDpi, pageDpi) > 0;
}

// The rule, as a clause: "strips scan only when every page pixel prints as whole printer dots".
extern const char kWholeDotsRule[];

// Why a page does not print dot for dot: "the printer prints at 300 DPI, on which 600 DPI
// pixels are not whole dots"; offered, when given, is what else the printer offers
// ("q prints at 300 DPI (it offers 300, 360), on which ...").
std::string NotWholeDotsText(const std::string& printer, int deviceDpi, int pageDpi,
                             const std::string& offered = "");

// Why a raw queue prints no page: "q is a raw queue: it passes data to the device untouched
// and cannot print a page image".
std::string RawQueueText(const std::string& queue);

}  // namespace platform
