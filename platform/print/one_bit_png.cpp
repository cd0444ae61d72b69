#include "platform/print/one_bit_png.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace platform {
namespace {

struct PngState {
  std::jmp_buf jump;
  std::string message;  // the first failure's reason
  const PngBytesOut* out = nullptr;
  std::string outWhy;
};

// libpng's error handler: leaves the writer through the setjmp below, keeping a reason the
// output gave.
void Fail(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  if (state->message.empty() && message != nullptr) state->message = message;
  std::longjmp(state->jump, 1);
}

void Warn(png_structp, png_const_charp) {}

// The jump is taken from this frame, which holds no object with a destructor.
void WriteBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if ((*state->out)(data, size, state->outWhy)) return;
  state->message =
      "write failed: " + (state->outWhy.empty() ? std::string("unknown error") : state->outWhy);
  png_error(png, "write failed");
}

void Flush(png_structp) {}

}  // namespace

bool WriteOneBitPng(uint32_t width, uint32_t height, int dpi, const PngRowSource& rows,
                    const PngBytesOut& out, std::string& error) {
  // Made before setjmp: libpng jumps out on errors, past no C++ object made after it.
  std::vector<uint8_t> row((static_cast<size_t>(width) + 7) / 8);
  PngState state;
  state.out = &out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, Fail, Warn);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "not enough memory for the PNG writer";
    return false;
  }
  if (setjmp(state.jump)) {
    png_destroy_write_struct(&png, &info);
    error = state.message.empty() ? std::string("PNG encoding failed") : state.message;
    return false;
  }
  png_set_write_fn(png, &state, WriteBytes, Flush);
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const auto perMetre = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
  png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) {
    rows(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace platform
