// ReadStripView on any bytes, given in a buffer exactly as long as the input.
//
// Properties: the answer is one of the failures; a refused header leaves the view empty; an
// accepted one describes rows that lie wholly inside the bytes after both headers, with a
// stride that holds every pixel of a row, and its last row byte can be read.
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "varnlib/strip/strip_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto bytes = std::make_unique<uint8_t[]>(size);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  varn::StripView view;
  const varn::StripViewFailure failure = varn::ReadStripView(bytes.get(), size, view);
  FUZZ_CHECK(failure >= varn::StripViewFailure::None &&
             failure <= varn::StripViewFailure::RowsPastEnd);
  if (failure != varn::StripViewFailure::None) {
    FUZZ_CHECK(view.width == 0 && view.height == 0 && view.pixels == nullptr);
    FUZZ_CHECK(view.info == nullptr && view.fileLength == 0);
    return 0;
  }
  FUZZ_CHECK(view.width > 0 && view.height > 0 && view.stride > 0 && view.stride % 4 == 0);
  const uint32_t d = view.bitsPerPixel;
  FUZZ_CHECK(d == 1 || d == 2 || d == 4 || d == 8);
  FUZZ_CHECK(static_cast<uint64_t>(view.stride) * 8 >= static_cast<uint64_t>(view.width) * d);
  FUZZ_CHECK(view.info == bytes.get() + 14 && view.palette >= bytes.get() + 54);
  FUZZ_CHECK(view.pixels >= view.palette);
  const size_t rows = static_cast<size_t>(view.stride) * static_cast<size_t>(view.height);
  FUZZ_CHECK(view.fileLength <= size);
  FUZZ_CHECK(view.pixels + rows == bytes.get() + view.fileLength);
  volatile uint8_t last = view.pixels[rows - 1];  // under the address sanitizer: inside
  (void)last;
  return 0;
}
