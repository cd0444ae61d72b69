/*
 * Decides whether a page's pixels land on whole printer dots, and words the messages shown when
 * they do not or when a queue is raw.
 */
#include "platform/print/dot_grid.h"

namespace platform {

const char kWholeDotsRule[] = "strips scan only when every page pixel prints as whole printer dots";

int WholeDotsPerPixel(int deviceDpi, int pageDpi) {
  // A 1200 DPI printer with a 600 DPI page gives 2; a 300 DPI printer with a 600 DPI page gives 0,
  // since 300 % 600 is 300.
  if (deviceDpi <= 0 || pageDpi <= 0 || deviceDpi % pageDpi != 0) return 0;
  return deviceDpi / pageDpi;
}

std::string NotWholeDotsText(const std::string& printer, int deviceDpi, int pageDpi,
                             const std::string& offered) {
  // The parenthesis naming what the printer offers appears only when offered is non-empty.
  return printer + " prints at " + std::to_string(deviceDpi) + " DPI" +
         (offered.empty() ? "" : " (it offers " + offered + ")") + ", on which " +
         std::to_string(pageDpi) + " DPI pixels are not whole dots";
}

std::string RawQueueText(const std::string& queue) {
  return queue +
         " is a raw queue: it passes data to the device untouched and cannot print a page image";
}

}  // namespace platform
