// A PDF as a scanner writes one: each page one grey image drawn over the whole page, read back
// at the image's own resolution; a page may be spoiled, its image's data ending early, so
// that it alone cannot be decoded.
#pragma once

#include <string>
#include <vector>

#include "tests/platform/page_images/page_files.h"
#include "tests/support/scan_simulator.h"

namespace kelvane_test {

struct ImagePage {
  const Grey* image;     // drawn at `dpi`
  bool spoiled = false;  // its data cut to a tenth, so that it cannot be decoded
};

inline std::string ImagePagesPdf(const std::vector<ImagePage>& pages, int dpi) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (const ImagePage& page : pages) {
    const int at = static_cast<int>(objects.size()) + 1;  // the page; its content, its image
    const std::string w = std::to_string(page.image->width * 72.0 / dpi);
    const std::string h = std::to_string(page.image->height * 72.0 / dpi);
    std::vector<uint8_t> data = Deflated(page.image->pixels);
    if (page.spoiled) data.resize(data.size() / 10);
    kids += std::to_string(at) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
                      "] /Contents " + std::to_string(at + 1) +
                      " 0 R /Resources << /XObject << /Im0 " + std::to_string(at + 2) +
                      " 0 R >> >> >>");
    objects.push_back(PdfStream("", "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q"));
    objects.push_back(PdfStream("/Type /XObject /Subtype /Image /Width " +
                                    std::to_string(page.image->width) + " /Height " +
                                    std::to_string(page.image->height) +
                                    " /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                    "/Filter /FlateDecode",
                                std::string(data.begin(), data.end())));
  }
  objects[1] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return PdfBytes(objects);
}

}  // namespace kelvane_test
