# Every outside library, found once here and used through imported targets everywhere else.
#
# The program:
#   Kelvane::CairoPango  cairo (image and PDF surfaces), pango on cairo, fontconfig
#   Kelvane::Gtk         GTK 3 and its print dialog (the window program only)
#   Cups::Cups           libcups (no pkg-config file on Debian 12)
#   PNG::PNG             libpng
#   ZLIB::ZLIB           zlib (the PDF page's image stream; the compressed golden strip images)
#   CLI11::CLI11         the command-line parser (headers only)
#   JPEG::JPEG, TIFF::TIFF  libjpeg and libtiff, page images for `kelvane scan`
#   Kelvane::Leptonica   PNM and BMP page images for `kelvane scan`
#   Kelvane::Poppler     poppler's own interface (PDF pages for `kelvane scan`: what a page draws,
#                        its image read as stored, its rasterising)
#   Kelvane::Glib        GLib, for the window's settings file
# The tests and benchmarks, when they are built:
#   GTest::gtest, GTest::gtest_main, GTest::gmock, benchmark::benchmark
#   Kelvane::Unicorn     the reference ARM emulator
#   Kelvane::Fec         libfec, the reference Reed-Solomon codec
#   Kelvane::X11         Xlib, for closing the window under test
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)

# A pkg-config module set as Kelvane::NAME.
function(kelvane_pkg_config_target name)
  pkg_check_modules(KELVANE_PC_${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  add_library(Kelvane::${name} ALIAS PkgConfig::KELVANE_PC_${name})
endfunction()

kelvane_pkg_config_target(CairoPango cairo cairo-pdf pangocairo fontconfig)
kelvane_pkg_config_target(Gtk gtk+-3.0 gtk+-unix-print-3.0)
kelvane_pkg_config_target(Leptonica lept)
kelvane_pkg_config_target(Poppler poppler)
kelvane_pkg_config_target(Glib glib-2.0)
find_package(Cups REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)

if(KELVANE_BUILD_TESTS OR KELVANE_BUILD_BENCH)
  # The shared test support (tests/support/) reports through GoogleTest.
  find_package(GTest REQUIRED)
  kelvane_pkg_config_target(Unicorn unicorn)
  find_library(KELVANE_FEC_LIBRARY fec REQUIRED)
  find_path(KELVANE_FEC_INCLUDE_DIR fec.h REQUIRED)
  add_library(Kelvane::Fec UNKNOWN IMPORTED GLOBAL)
  set_target_properties(
    Kelvane::Fec PROPERTIES IMPORTED_LOCATION "${KELVANE_FEC_LIBRARY}" INTERFACE_INCLUDE_DIRECTORIES
                                                                       "${KELVANE_FEC_INCLUDE_DIR}"
  )
endif()

if(KELVANE_BUILD_TESTS)
  kelvane_pkg_config_target(X11 x11)
endif()

if(KELVANE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
