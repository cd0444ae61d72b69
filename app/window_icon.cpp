/*
 * Draws the program's icon with cairo and turns it into straight-alpha pixels for the window.
 * DrawWindowIcon lays out a tilted card with a shadow, two dot-code strips and a text block in a
 * 48-unit square scaled to the size asked for. MakeWindowIcon renders that onto an ARGB32 image
 * surface and copies it pixel by pixel into a TIcon.
 */
#include "app/window_icon.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kelvane {
namespace {

void RoundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A strip: a row of dots with a block mark at each end, as a reader sees one.
void Strip(cairo_t* cr, double x, double y, double w, double h) {
  const double mark = h;
  cairo_rectangle(cr, x, y, mark, mark);
  cairo_rectangle(cr, x + w - mark, y, mark, mark);
  cairo_fill(cr);
  const int columns = 7;
  // Dots share the width left between the end marks: for Strip(cr, 7, 10, 32, 5) each of the 7
  // columns is (32 - 10) / 7 ≈ 3.14 wide and each dot about 1.73.
  const double step = (w - 2 * mark) / columns;
  const double dot = step * 0.55;
  for (int i = 0; i < columns; ++i)
    for (int row = 0; row < 2; ++row)
      if ((i * 5 + row * 3) % 4 != 0) {
        cairo_rectangle(cr, x + mark + i * step + (step - dot) / 2,
                        y + row * (h / 2) + (h / 2 - dot) / 2, dot, dot);
      }
  cairo_fill(cr);
}

}  // namespace

void DrawWindowIcon(cairo_t* cr, double size) {
  cairo_save(cr);
  // Scaling by size / 48 fits the 48-unit drawing to any size; save and restore keep the transform
  // from reaching the caller.
  cairo_scale(cr, size / 48.0, size / 48.0);

  // The card, turned a little, with a shadow.
  cairo_translate(cr, 24, 24);
  cairo_rotate(cr, -0.12);
  cairo_translate(cr, -24, -24);
  RoundedRectangle(cr, 5, 9, 40, 32, 4);
  // The shadow is filled first, 2 units right of and below the card, so the card drawn next covers
  // all but its edge.
  cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
  cairo_fill(cr);
  RoundedRectangle(cr, 3, 7, 40, 32, 4);
  cairo_set_source_rgb(cr, 0.97, 0.96, 0.90);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.20, 0.30, 0.55);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);

  cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
  Strip(cr, 7, 10, 32, 5);
  Strip(cr, 7, 31, 32, 5);
  // The card text between the strips.
  cairo_set_source_rgb(cr, 0.85, 0.35, 0.15);
  RoundedRectangle(cr, 12, 19, 22, 8, 2);
  cairo_fill(cr);
  cairo_restore(cr);
}

platform::TIcon MakeWindowIcon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  DrawWindowIcon(cr, size);
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  platform::TIcon icon;
  icon.width = size;
  icon.height = size;
  icon.argb.resize(static_cast<size_t>(size) * size);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      uint32_t p;
      std::memcpy(&p, data + y * stride + x * 4, 4);
      // cairo keeps premultiplied alpha; the icon does not.
      const uint32_t a = p >> 24;
      if (a != 0 && a != 255) {
        // Divides each channel by alpha with rounding, capped at 255: with a = 128, a stored 64
        // becomes (64 * 255 + 64) / 128 = 128. Alpha 0 and 255 need no change.
        auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
        p = a << 24 | un(p >> 16 & 0xFF) << 16 | un(p >> 8 & 0xFF) << 8 | un(p & 0xFF);
      }
      icon.argb[static_cast<size_t>(y) * size + x] = p;
    }
  }
  cairo_surface_destroy(surface);
  return icon;
}

}  // namespace kelvane
