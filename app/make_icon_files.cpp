// Writes the program's icon for the desktop's icon theme, from the same drawing as the window
// icon: DIR/scalable/apps/NAME.svg and DIR/SIZExSIZE/apps/NAME.png for each size.
//
//   make_icon_files DIR NAME SIZE...
#include <cairo-svg.h>
#include <cairo.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "app/window_icon.h"

namespace {

// Reports any error on the surface to stderr, destroys the surface either way, and returns whether
// it was written.
bool Finish(cairo_surface_t* surface, const std::string& path) {
  const cairo_status_t status = cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    std::cerr << "make_icon_files: " << path << ": " << cairo_status_to_string(status) << "\n";
  cairo_surface_destroy(surface);
  return status == CAIRO_STATUS_SUCCESS;
}

bool WriteSvg(const std::string& path) {
  // The SVG is drawn at 48 units, which scale freely.
  cairo_surface_t* surface = cairo_svg_surface_create(path.c_str(), 48, 48);
  cairo_t* cr = cairo_create(surface);
  kelvane::DrawWindowIcon(cr, 48);
  cairo_destroy(cr);
  // Finishing flushes the SVG to its file, so a write error shows in the status that Finish
  // checks.
  cairo_surface_finish(surface);
  return Finish(surface, path);
}

bool WritePng(const std::string& path, int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  kelvane::DrawWindowIcon(cr, size);
  cairo_destroy(cr);
  // On failure the surface is destroyed here and Finish is skipped, so the error is printed once.
  const cairo_status_t written = cairo_surface_write_to_png(surface, path.c_str());
  if (written != CAIRO_STATUS_SUCCESS) {
    std::cerr << "make_icon_files: " << path << ": " << cairo_status_to_string(written) << "\n";
    cairo_surface_destroy(surface);
    return false;
  }
  return Finish(surface, path);
}

}  // namespace

int main(int argc, char** argv) {
  // At least one size is needed besides DIR and NAME.
  if (argc < 4) {
    std::cerr << "usage: make_icon_files DIR NAME SIZE...\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::string name = argv[2];
  std::error_code ec;
  std::filesystem::create_directories(dir / "scalable/apps", ec);
  bool ok = !ec && WriteSvg(dir / "scalable/apps" / (name + ".svg"));
  for (int i = 3; i < argc; ++i) {
    const int size = std::stoi(argv[i]);
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    std::filesystem::create_directories(dir / folder / "apps", ec);
    // Once ok is false, later PNGs are not written, though their folders are still created.
    ok = ok && !ec && WritePng(dir / folder / "apps" / (name + ".png"), size);
  }
  // 0 when every file was written, 1 on any failure; 2 is kept for wrong usage.
  return ok ? 0 : 1;
}
