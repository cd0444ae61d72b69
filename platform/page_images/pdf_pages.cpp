// PDF pages through poppler. Before a page is drawn, a first pass over its content counts what
// it draws (images and their declared pixels, the area it paints) without decoding anything,
// and refuses a page past the bounds. A page that is one image, placed upright, is read from
// that image at its own resolution, decoded once; any other page is rasterised to grey by
// poppler's own rasteriser (as pdftoppm does) at the asked resolution.
#include <Error.h>
#include <Gfx.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/page_images/page_image_format.h"

namespace platform::page_images {
namespace {

// Runs only once per process and keeps any GlobalParams already set. Every poppler message goes to
// LibraryMessages::Add, which keeps it only while a capture lives on the calling thread.
void StartPoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    globalParams->setErrQuiet(false);
    setErrorCallback([](ErrorCategory, Goffset, const char* text) { LibraryMessages::Add(text); });
  });
}

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // An inverted box has area 0. An empty PathBox (x0 = 1e300 > x1 = -1e300) or a box that misses
  // the clip therefore costs nothing beyond the +1 that each operation is charged.
  double Area() const { return std::max(0.0, x1 - x0) * std::max(0.0, y1 - y0); }
};

Box ClipOf(GfxState* state) {
  Box b;
  state->getClipBBox(&b.x0, &b.y0, &b.x1, &b.y1);
  return b;
}

// The intersection of the box with the clip box. When the two are disjoint the result is inverted,
// and its Area is 0.
Box Clipped(GfxState* state, Box b) {
  const Box clip = ClipOf(state);
  return {std::max(b.x0, clip.x0), std::max(b.y0, clip.y0), std::min(b.x1, clip.x1),
          std::min(b.y1, clip.y1)};
}

// The box around the current path, in device space.
Box PathBox(GfxState* state) {
  const GfxPath* path = state->getPath();
  // The box starts inverted, so a path with no points gives area 0.
  Box b{1e300, 1e300, -1e300, -1e300};
  for (int i = 0; path && i < path->getNumSubpaths(); ++i) {
    const GfxSubpath* sub = path->getSubpath(i);
    for (int j = 0; j < sub->getNumPoints(); ++j) {
      double x = 0, y = 0;
      state->transform(sub->getX(j), sub->getY(j), &x, &y);
      b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    }
  }
  return b;
}

// The box around the unit square an image fills, in device space.
Box ImageBox(GfxState* state) {
  // The CTM maps the image's unit square to the device. With m = {600, 0, 0, -800, 0, 800}, the
  // corners go to (0,800), (600,800), (0,0) and (600,0), giving the box 0..600 by 0..800.
  const double* m = state->getCTM();
  Box placed{1e300, 1e300, -1e300, -1e300};
  for (const auto& [u, v] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
    const double x = m[0] * u + m[2] * v + m[4], y = m[1] * u + m[3] * v + m[5];
    placed = {std::min(placed.x0, x), std::min(placed.y0, y), std::max(placed.x1, x),
              std::max(placed.y1, y)};
  }
  return placed;
}

// What a page draws, counted at 72 DPI without decoding an image or drawing a pixel. A Type 3
// glyph's procedure is followed at every use of the glyph, and a tiling pattern's cell counted
// once and multiplied by its tiles: the rasteriser may draw them that many times.
class PageCensus final : public OutputDev {
 public:
  // Device y grows downward, which is why an upright image has a negative m[3] in Image.
  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return true; }
  bool beginType3Char(GfxState*, double, double, double, double, CharCode, const Unicode*,
                      int) override {
    // Nesting is counted because a glyph's procedure may itself draw glyphs. A page with any Type
    // 3 glyph is never read as one image.
    ++inGlyph_;
    otherPaint = true;
    return false;  // not drawn from a cache: its procedure is followed
  }
  void endType3Char(GfxState*) override { inGlyph_ = std::max(0, inGlyph_ - 1); }
  bool useTilingPatternFill() override { return true; }
  // Charges the clip area once, then draws one cell through drawForm to count what it holds, and
  // adds that cell's counts (tiles − 1) more times. Example: 10 × 20 = 200 tiles and a cell
  // drawing one 1,000-pixel image add 199 images, capped, and 199,000 pixels.
  bool tilingPatternFill(GfxState* state, Gfx* gfx, Catalog*, GfxTilingPattern* pattern,
                         const double* matrix, int x0, int y0, int x1, int y1, double,
                         double) override {
    Paint(state, ClipOf(state), true);
    const double tiles =
        std::max(0.0, static_cast<double>(x1) - x0) * std::max(0.0, static_cast<double>(y1) - y0);
    const int imagesBefore = images;
    const double pixelsBefore = pixels, paintedBefore = painted;
    gfx->drawForm(pattern->getContentStream(), pattern->getResDict(), matrix, pattern->getBBox());
    const double more = std::max(0.0, tiles - 1);
    // The cap keeps the int sum small while still going past the image bound.
    images += static_cast<int>(
        std::min<double>(more * (images - imagesBefore), kMaxPdfImagesPerPage + 1.0));
    pixels += more * (pixels - pixelsBefore);
    painted += more * (painted - paintedBefore);
    // Returning true tells poppler the fill has been handled, so no tile is drawn again.
    return true;
  }
  void stroke(GfxState* state) override { Paint(state, PathBox(state), true); }
  void fill(GfxState* state) override { Paint(state, PathBox(state), true); }
  void eoFill(GfxState* state) override { Paint(state, PathBox(state), true); }
  void drawChar(GfxState* state, double x, double y, double, double, double, double, CharCode, int,
                const Unicode*, int) override {
    if (state->getRender() == 3) return;  // invisible text (a scan's recognised words)
    double dx = 0, dy = 0;
    state->transform(x, y, &dx, &dy);
    // Each glyph is charged a square of one font size each way around its origin, and at least 1
    // unit each way.
    const double size = std::max(1.0, state->getTransformedFontSize());
    Paint(state, Box{dx - size, dy - size, dx + size, dy + size}, true);
  }
  void drawImageMask(GfxState* state, Object*, Stream*, int width, int height, bool, bool,
                     bool) override {
    // Masks count as not colour, so a page whose image is a mask is rasterised, not read as one
    // image.
    Image(state, width, height, false);
  }
  void drawImage(GfxState* state, Object*, Stream*, int width, int height, GfxImageColorMap*, bool,
                 const int*, bool) override {
    Image(state, width, height, true);
  }
  void drawMaskedImage(GfxState* state, Object*, Stream*, int width, int height, GfxImageColorMap*,
                       bool, Stream*, int maskWidth, int maskHeight, bool, bool) override {
    Image(state, width, height, false);
    // The mask's pixels are charged with the image, because the rasteriser decodes both.
    pixels += static_cast<double>(maskWidth) * maskHeight;
  }
  void drawSoftMaskedImage(GfxState* state, Object*, Stream*, int width, int height,
                           GfxImageColorMap*, bool, Stream*, int maskWidth, int maskHeight,
                           GfxImageColorMap*, bool) override {
    Image(state, width, height, false);
    pixels += static_cast<double>(maskWidth) * maskHeight;
  }

  // Counts images outside glyphs only; glyph images add to pixels and painted alone.
  int images = 0;
  double pixels = 0;   // declared pixels of every image drawn
  double painted = 0;  // area painted, points squared
  bool otherPaint = false;
  bool soleImageUpright = false;
  double largestImageArea = 0;
  int largestImageDpi = 0;
  int firstWidth = 0, firstHeight = 0;
  // Set by the caller before displayPage, and used by CensusOverLimit.
  double limitArea = 0;  // stop counting past this

 private:
  void Paint(GfxState* state, Box b, bool other) {
    // The +1 makes a flood of zero-area operations reach the limit: a 595 × 842 point page allows
    // 64 × 500,990 = 32,063,360 units.
    painted += Clipped(state, b).Area() + 1;  // every operation costs something, however small
    otherPaint = otherPaint || other;
  }
  void Image(GfxState* state, int width, int height, bool colour) {
    pixels += static_cast<double>(width) * height;
    const double* m = state->getCTM();
    const Box placed = ImageBox(state);
    // A glyph's image is counted in pixels and area at every use, but not as one of the page's
    // images: a bitmap font's glyphs are images, thousands to a page.
    if (inGlyph_ > 0) {
      Paint(state, placed, true);
      return;
    }
    ++images;
    if (images == 1) {
      firstWidth = width;
      firstHeight = height;
    }
    // A mask, or any second image, means the page is more than one image.
    Paint(state, placed, !colour || images > 1);
    // area is the image's size on the page, taken from the determinant. across is the length of
    // its rows in points, so width * 72 / across gives its DPI: 2480 pixels over 595.3 points is
    // about 300.
    const double area = std::fabs(m[0] * m[3] - m[1] * m[2]);
    const double across = std::hypot(m[0], m[1]);
    if (area > largestImageArea && across > 0) {
      largestImageArea = area;
      largestImageDpi = static_cast<int>(std::lround(width * 72.0 / across));
    }
    // Upright: the image's rows run left to right, its first row at the top.
    const double tolerance = 1e-6 * (std::fabs(m[0]) + std::fabs(m[3]));
    // Recomputed at every image, so a second image makes it false. The tolerance scales with the
    // placement, allowing rounding in a matrix with no rotation or skew.
    soleImageUpright = images == 1 && colour && m[0] > 0 && m[3] < 0 &&
                       std::fabs(m[1]) <= tolerance && std::fabs(m[2]) <= tolerance;
  }

  int inGlyph_ = 0;
};

// The abort check that poppler calls while it draws the census: once any bound is passed, the rest
// of the page is skipped. ReadPage then applies the same three tests to name the bound.
bool CensusOverLimit(void* data) {
  const auto* census = static_cast<const PageCensus*>(data);
  return census->images > kMaxPdfImagesPerPage || census->pixels > kMaxPagePixels ||
         census->painted > census->limitArea;
}

// Reads the one image a page draws, row by row, straight to grey.
class SoleImageReader final : public OutputDev {
 public:
  explicit SoleImageReader(GreyPage& page, int number, int dpi)
      : page_(page), number_(number), dpi_(dpi) {}
  bool upsideDown() override { return true; }
  // Text is not drawn. needNonText makes poppler deliver images to drawImage.
  bool useDrawChar() override { return false; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return true; }
  void drawImage(GfxState*, Object*, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                 bool, const int*, bool) override {
    // done is set before decoding, so only the page's first image is read, even if that read
    // fails.
    if (done) return;
    done = true;
    // Sizes the page from the image itself, so the page buffer is allocated only after the census
    // and TakePage have accepted that size.
    StartPage(page_, number_, width, height, dpi_);
    ImageStream image(str, width, colorMap->getNumPixelComps(), colorMap->getBits());
    image.reset();
    for (int y = 0; y < height; ++y) {
      unsigned char* line = image.getLine();
      // A row that cannot be read ends the image with read still false, so ReadPage reports it.
      if (line == nullptr) return;
      colorMap->getGrayLine(line, page_.pixels.data() + static_cast<size_t>(y) * page_.stride,
                            width);
      // poppler pads an image whose data ends early; a page that may claim any size is
      // refused there instead.
      if (y + 1 < height && str->lookChar() == EOF) return;
    }
    image.close();
    // Set only once every row has been converted.
    read = true;
  }

  bool done = false;
  bool read = false;

 private:
  GreyPage& page_;
  int number_;
  int dpi_;
};

// poppler's rasteriser, counting the image pixels and the area it is asked to draw, every glyph
// and tile included: past the bounds the census applies it draws nothing more, and the page is
// given up. The census should refuse such a page first; this holds whatever it missed.
class BoundedSplash final : public SplashOutputDev {
 public:
  // One grey byte per pixel. The area limit has the census's factor, but here it is taken over the
  // page in device pixels at the chosen DPI, the same space that Clipped boxes are in.
  BoundedSplash(SplashColorPtr paper, double pageArea)
      : SplashOutputDev(splashModeMono8, 1, false, paper),
        limitArea_(kMaxPdfPaintedAreas * std::max(1.0, pageArea)) {}

  void stroke(GfxState* state) override {
    if (Charge(state, PathBox(state), 0)) SplashOutputDev::stroke(state);
  }
  void fill(GfxState* state) override {
    if (Charge(state, PathBox(state), 0)) SplashOutputDev::fill(state);
  }
  void eoFill(GfxState* state) override {
    if (Charge(state, PathBox(state), 0)) SplashOutputDev::eoFill(state);
  }
  bool tilingPatternFill(GfxState* state, Gfx* gfx, Catalog* catalog, GfxTilingPattern* pattern,
                         const double* matrix, int x0, int y0, int x1, int y1, double xStep,
                         double yStep) override {
    // When over a bound, true is returned without drawing, so poppler takes the pattern as filled.
    if (!Charge(state, ClipOf(state), 0)) return true;
    return SplashOutputDev::tilingPatternFill(state, gfx, catalog, pattern, matrix, x0, y0, x1, y1,
                                              xStep, yStep);
  }
  void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                     bool interpolate, bool inlineImg) override {
    // A refused inline image still goes to the base OutputDev. Its data sits inside the content
    // stream, and that base method reads past it, so parsing resumes after the image.
    if (Charge(state, ImageBox(state), Pixels(width, height)))
      SplashOutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate,
                                     inlineImg);
    else if (inlineImg)
      OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
  }
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                 GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                 bool inlineImg) override {
    if (Charge(state, ImageBox(state), Pixels(width, height)))
      SplashOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors,
                                 inlineImg);
    else if (inlineImg)
      OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors,
                           inlineImg);
  }
  void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                       GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                       int maskHeight, bool maskInvert, bool maskInterpolate) override {
    if (Charge(state, ImageBox(state), Pixels(width, height) + Pixels(maskWidth, maskHeight)))
      SplashOutputDev::drawMaskedImage(state, ref, str, width, height, colorMap, interpolate,
                                       maskStr, maskWidth, maskHeight, maskInvert, maskInterpolate);
  }
  void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                           GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr,
                           int maskWidth, int maskHeight, GfxImageColorMap* maskColorMap,
                           bool maskInterpolate) override {
    if (Charge(state, ImageBox(state), Pixels(width, height) + Pixels(maskWidth, maskHeight)))
      SplashOutputDev::drawSoftMaskedImage(state, ref, str, width, height, colorMap, interpolate,
                                           maskStr, maskWidth, maskHeight, maskColorMap,
                                           maskInterpolate);
  }

  // The abort check during rasterising: once set, poppler stops drawing the page.
  static bool OverLimit(void* data) { return static_cast<BoundedSplash*>(data)->over; }

  bool over = false;
  double pixels = 0, painted = 0;

 private:
  static double Pixels(int width, int height) { return static_cast<double>(width) * height; }
  // Whether this drawing is still within the bounds, counting it.
  bool Charge(GfxState* state, Box box, double imagePixels) {
    pixels += imagePixels;
    painted += Clipped(state, box).Area() + 1;
    over = over || pixels > kMaxPagePixels || painted > limitArea_;
    return !over;
  }

  double limitArea_;
};

class PdfFile final : public PageImageFile {
 public:
  PdfFile(std::unique_ptr<PDFDoc> doc, int pdfDpi) : doc_(std::move(doc)), pdfDpi_(pdfDpi) {}
  int PageCount() const override { return doc_->getNumPages(); }

  bool ReadPage(int number, GreyPage& page, std::string& error) override {
    error = PixelBudgetLeft();
    // A page refused for the budget runs no census, because every later page would be refused
    // anyway.
    if (!error.empty()) return false;  // spent by the pages before: no census either
    LibraryMessages messages;
    Page* p = doc_->getPage(number);
    if (p == nullptr) {
      error = messages.Reason("the page cannot be read");
      return false;
    }
    // A page turned by 90 or 270 degrees swaps its sides: 595 × 842 points turned by 90 gives a
    // page 842 wide and 595 tall.
    const bool turned = p->getRotate() % 180 != 0;
    const double widthPt = turned ? p->getMediaHeight() : p->getMediaWidth();
    const double heightPt = turned ? p->getMediaWidth() : p->getMediaHeight();
    PageCensus census;
    census.limitArea = kMaxPdfPaintedAreas * std::max(1.0, widthPt * heightPt);
    // The census pass runs at 72 DPI, so its counts are in points, and it stops early once a bound
    // is passed. The three tests below then name the bound that was passed.
    doc_->displayPage(&census, number, 72, 72, 0, true, false, false, CensusOverLimit, &census);
    if (census.images > kMaxPdfImagesPerPage) {
      error = "the page draws more than " + std::to_string(kMaxPdfImagesPerPage) +
              " images, the most that are read from a page: rasterise it first (pdftoppm -gray)";
      return false;
    }
    if (census.pixels > kMaxPagePixels) {
      error = "the page's images hold more than the " + Grouped(kMaxPagePixels) +
              " pixels (an A4 sheet at 2400 DPI) that are read from a page, counted each time "
              "one is drawn (every use of a glyph, every tile of a pattern): rasterise it first "
              "at a lower resolution (pdftoppm -gray)";
      return false;
    }
    if (census.painted > census.limitArea) {
      error = "the page paints more than " + std::to_string(kMaxPdfPaintedAreas) +
              " times its own area, more than is drawn for a page: rasterise it first "
              "(pdftoppm -gray)";
      return false;
    }
    // A page is read straight from its image only when it draws exactly one upright colour image,
    // paints nothing else, and is not rotated. It is then charged at the image's own pixel size,
    // and its DPI is the one the census derived from the placement.
    if (census.images == 1 && !census.otherPaint && census.soleImageUpright &&
        p->getRotate() % 360 == 0) {
      error = TakePage(census.firstWidth, census.firstHeight);
      if (!error.empty()) return false;
      SoleImageReader reader(page, number, census.largestImageDpi);
      doc_->displayPage(&reader, number, 72, 72, 0, true, false, false);
      if (reader.read) return true;
      error = messages.Reason("the page's image cannot be decoded, or its data ends early");
      return false;
    }
    // When no DPI is asked for, the largest image's DPI is used if it is within 72..2400. So 300
    // gives 300, while 50, or a page without images, gives 600.
    int dpi = pdfDpi_;
    if (dpi <= 0)
      dpi = census.largestImageDpi >= kMinPdfDpi && census.largestImageDpi <= kMaxPdfDpi
                ? census.largestImageDpi
                : 600;
    // A595 × 842 point page at 300 DPI gives ceil(2479.17) = 2480 by ceil(3508.33) = 3509 pixels.
    const double width = std::ceil(widthPt * dpi / 72), height = std::ceil(heightPt * dpi / 72);
    // The size is checked before TakePage, so a page too large at this DPI is refused with advice
    // to lower --dpi, and it is not charged to the file's budget.
    if (!CheckPageSize(static_cast<int64_t>(width), static_cast<int64_t>(height)).empty()) {
      error = "at " + std::to_string(dpi) + " DPI the page would be " +
              std::to_string(static_cast<int64_t>(width)) + " x " +
              std::to_string(static_cast<int64_t>(height)) + " pixels, more than the " +
              Grouped(kMaxPagePixels) + " (an A4 sheet at 2400 DPI, no side over " +
              std::to_string(kMaxPageSide) + ") that are read: give a lower --dpi";
      return false;
    }
    error = TakePage(static_cast<int64_t>(width), static_cast<int64_t>(height));
    if (!error.empty()) return false;
    SplashColor paper;
    // The paper is white (255) in the one-channel grey mode.
    paper[0] = 255;
    BoundedSplash splash(paper, width * height);
    splash.startDoc(doc_.get());
    // Draws at the chosen DPI, and the abort check stops poppler once BoundedSplash passes a
    // bound.
    doc_->displayPage(&splash, number, dpi, dpi, 0, true, false, false, BoundedSplash::OverLimit,
                      &splash);
    if (splash.over) {
      error = "drawing the page took more than the " + Grouped(kMaxPagePixels) +
              " image pixels, or " + std::to_string(kMaxPdfPaintedAreas) +
              " times its own area, that are drawn for a page (counting every use of a glyph "
              "and every tile of a pattern): rasterise it first (pdftoppm -gray)";
      return false;
    }
    SplashBitmap* bitmap = splash.getBitmap();
    if (bitmap == nullptr || bitmap->getWidth() <= 0 || bitmap->getHeight() <= 0) {
      error = messages.Reason("the page cannot be rasterised");
      return false;
    }
    // Rows are copied one at a time because the bitmap's rows are getRowSize bytes apart, while
    // the page's rows are width bytes apart.
    StartPage(page, number, bitmap->getWidth(), bitmap->getHeight(), dpi);
    for (int y = 0; y < page.height; ++y)
      std::memcpy(page.pixels.data() + static_cast<size_t>(y) * page.stride,
                  bitmap->getDataPtr() + static_cast<ptrdiff_t>(y) * bitmap->getRowSize(),
                  static_cast<size_t>(page.width));
    return true;
  }

 private:
  std::unique_ptr<PDFDoc> doc_;
  int pdfDpi_;
};

}  // namespace

std::unique_ptr<PageImageFile> OpenPdf(const std::string& path, int pdfDpi, std::string& error) {
  // poppler is set up before the capture starts, so its messages while the document opens are
  // routed to the capture.
  StartPoppler();
  LibraryMessages messages;
  auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
  if (!doc->isOk()) {
    error = messages.Reason(doc->getErrorCode() == errEncrypted ? "the PDF is encrypted"
                                                                : "the PDF cannot be read");
    return nullptr;
  }
  const int pages = doc->getNumPages();
  if (pages <= 0) {
    error = messages.Reason("the PDF holds no page");
    return nullptr;
  }
  // The page count is checked before any page is read, so a file with too many pages costs no
  // decoding.
  if (pages > kMaxPages) {
    error = "the PDF holds " + std::to_string(pages) + " pages, more than the " +
            std::to_string(kMaxPages) + " that are read from one file: split it (pdfseparate)";
    return nullptr;
  }
  return std::make_unique<PdfFile>(std::move(doc), pdfDpi);
}

}  // namespace platform::page_images
