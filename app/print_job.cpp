/*
 * Composes one page of strip cards on a printer device context and reports what did not reach it
 * whole. RunPrintJob checks the printer and resolution, starts the document and page, and hands
 * them to PageComposer. PageComposer walks the flagged card slots, gives each a grid position in
 * order, checks each strip file, loads it into the shared StripImage, measures each part against
 * the printable area and draws it. Results collect in a PrintReport that the composer fills by
 * reference, and PrintIssues and the reason functions turn its left-off and clipped lists into
 * user text afterwards. StripX, StripY and EdgeLineY derive grid positions from PageConstantsFor.
 */
#include "app/print_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>

#include "platform/print/device_context.h"
#include "varnlib/strip/strip_loader.h"

namespace kelvane {

const char kPrinterNotReadyMessage[] = "Printer not Ready\n\nClick on Setup Printer";

PageConstants PageConstantsFor(int dpi) {
  // Everything scales from dpi: at 600 the values are rowPitch 1050, stripMargin 60, rightColumnX
  // 2700, edgeLineLength 1800, textOffset 100, textHeight 675 and textWidth 1950.
  const int scale = dpi / 300;
  PageConstants c;
  c.dpi = dpi;
  // Fractions of an inch are cut toward zero; the strip margin is figured in single
  // precision, which the other products do not need.
  c.rowPitch = static_cast<int>(1.75 * dpi);
  c.stripMargin = static_cast<int>(0.1f * static_cast<float>(dpi));
  c.stripHeight = varn::kStripRows * scale;
  c.rightColumnX = static_cast<int>(4.5 * dpi);
  c.edgeLineLength = 3 * dpi;
  c.textOffset = 50 * scale;
  c.textHeight = static_cast<int>(1.125 * dpi);
  c.textWidth = static_cast<int>(3.25 * dpi);
  return c;
}

int StripX(int s, int dpi) {
  // s % 4 is 0 or 1 for even positions (left column) and 2 or 3 for odd ones (right column):
  // position 1 gives s 2 and 3, both at rightColumnX.
  return s % 4 < 2 ? 0 : PageConstantsFor(dpi).rightColumnX;
}

int StripY(int s, int dpi) {
  const PageConstants c = PageConstantsFor(dpi);
  // The row is position / 2, that is s / 4; the bottom strip's box ends stripMargin above the next
  // row. At 300 DPI, position 2's top strip (s 4) is at 30 + 525 = 555.
  const int row = s / 4;
  if (s % 2 == 0) return c.stripMargin + row * c.rowPitch;
  return c.rowPitch - (c.stripMargin + c.stripHeight) + row * c.rowPitch;
}

int EdgeLineY(int s, int dpi) {
  const int pitch = PageConstantsFor(dpi).rowPitch;
  // The top edge is at the row's start and the bottom edge at the next row's start: s 5 at 300 DPI
  // gives 2 * 525 = 1050.
  return s % 2 == 0 ? (s / 4) * pitch : (s / 4 + 1) * pitch;
}

namespace {

// Why a file cannot be used before loading it (with the failing call's errno), or nothing
// when it opens and its size is a strip size. Only a regular file is opened, and without
// waiting: a FIFO or device named in a layout must never hold the print job.
bool CheckStripFile(int folderFd, const std::string& path, StripProblem& problem,
                    int& systemError) {
  systemError = 0;
  // ENOENT and ENOTDIR mean nothing is there; any other errno means something exists but could not
  // be used.
  const auto failed = [&](int err) {
    systemError = err;
    problem =
        err == ENOENT || err == ENOTDIR ? StripProblem::FileMissing : StripProblem::Unreadable;
    return false;
  };
  struct stat status {};
  // Flags 0 follows symlinks, so a link is judged by its target.
  if (fstatat(folderFd, path.c_str(), &status, 0) != 0) return failed(errno);
  // A file that is not regular is refused before any open, with no errno to report.
  if (!S_ISREG(status.st_mode)) {
    problem = StripProblem::Unreadable;
    return false;
  }
  // A size alone says nothing of a file that cannot be opened: it is as good as missing.
  const int fd = openat(folderFd, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  const bool looked = fstat(fd, &status) == 0;
  // errno is saved before close, which may change it.
  const int err = errno;
  close(fd);
  if (!looked) return failed(err);
  if (!S_ISREG(status.st_mode)) {
    problem = StripProblem::Unreadable;  // replaced since the look above
    return false;
  }
  // Only a size that some strip form accepts passes.
  if (varn::StripFormForLength(static_cast<long>(status.st_size)) != nullptr) return true;
  problem = StripProblem::WrongSize;
  return false;
}

// Why a strip that passed the size check did not load, from what its own load found: the file
// may have changed since the check, and is not looked at again.
StripProblem ProblemOfLoad(const varn::LoadReport& report) {
  // Only CannotOpen carries an errno worth splitting; failures not listed count as Uncorrectable.
  switch (report.failure) {
    case varn::LoadFailure::CannotOpen:
      return report.systemError == ENOENT || report.systemError == ENOTDIR
                 ? StripProblem::FileMissing
                 : StripProblem::Unreadable;
    case varn::LoadFailure::NotAFile:
    case varn::LoadFailure::ShortRead:
      return StripProblem::Unreadable;
    case varn::LoadFailure::UnknownLength:
      return StripProblem::WrongSize;
    default:
      return StripProblem::Uncorrectable;
  }
}

// Draws one page for one print job. It holds references to the layout, image and report, so it
// must not outlive the RunPrintJob call that makes it.
class PageComposer {
 public:
  // The printable area is read once from the device, and every Fits test uses it.
  PageComposer(const PrintLayout& layout, platform::HDC dc, varn::StripImage& image,
               PrintReport& report, PrintProgress* progress)
      : layout_(layout),
        folder_(layout),
        dc_(dc),
        image_(image),
        report_(report),
        progress_(progress),
        dpi_(layout.printDpi),
        c_(PageConstantsFor(layout.printDpi)),
        width_(platform::GetDeviceCaps(dc, platform::HORZRES)),
        height_(platform::GetDeviceCaps(dc, platform::VERTRES)) {}

  void PrintCards() {
    // planned_ counts strips for progress: two per flagged card, or one in test mode, where at
    // most two cards print.
    for (const CardSlot& card : layout_.cards)
      if (card.printFlag) planned_ += layout_.testMode ? 1 : 2;
    if (layout_.testMode) planned_ = std::min(planned_, 2);
    int k = 0;
    for (int slot = 0; slot < kCardCount; ++slot) {
      if (!layout_.cards[slot].printFlag) continue;
      PrintCard(slot, k);
      ++k;
    }
    // Counts every flagged card, including test-mode cards past the second that PrintCard returns
    // from at once.
    report_.cardsPlaced = k;
  }

 private:
  void PrintCard(int slot, int k) {
    const CardSlot& card = layout_.cards[slot];
    int s = 2 * k;
    // Test mode prints only the top strip of the first two positions.
    if (layout_.testMode && k >= 2) return;
    // Named in reports as the layout folder's path and the name; opened through the folder.
    const std::string top = ResolveStripPath(layout_, card.topFile);
    const std::string bottom = ResolveStripPath(layout_, card.bottomFile);
    const StripFolder::Place topPlace = folder_.Locate(card.topFile);
    const StripFolder::Place bottomPlace = folder_.Locate(card.bottomFile);
    // Both files are checked before anything is drawn, so a card with neither usable draws nothing
    // at all, not even edge lines.
    StripProblem topProblem = StripProblem::FileMissing;
    StripProblem bottomProblem = StripProblem::FileMissing;
    int topError = 0, bottomError = 0;
    const bool topOk = CheckStripFile(topPlace.folderFd, topPlace.path, topProblem, topError);
    const bool bottomOk =
        CheckStripFile(bottomPlace.folderFd, bottomPlace.path, bottomProblem, bottomError);
    if (!topOk && !bottomOk) {
      // The cell stays blank; say which named strips could not be used.
      LeaveOff(slot, false, top, topProblem, topError);
      if (!layout_.testMode) LeaveOff(slot, true, bottom, bottomProblem, bottomError);
      // done_ still advances by the strips this card planned, though no progress call is made for
      // them.
      done_ += layout_.testMode ? 1 : 2;
      return;
    }
    int x = StripX(s, dpi_);
    int y = StripY(s, dpi_);
    const int topY = y;
    // A top file that failed the check is only reported here; its edge line is still drawn.
    DrawStripFile(slot, false, top, topPlace, topOk, topProblem, topError, x, y);
    EdgeLine(slot, CardPart::TopEdgeLine, x, EdgeLineY(s, dpi_));
    if (layout_.testMode) return;
    // The text box is placed from the top strip's box top.
    DrawCardText(slot, card.cardText, x, topY);
    s = 2 * k + 1;
    x = StripX(s, dpi_);
    y = StripY(s, dpi_);
    DrawStripFile(slot, true, bottom, bottomPlace, bottomOk, bottomProblem, bottomError, x, y);
    EdgeLine(slot, CardPart::BottomEdgeLine, x, EdgeLineY(s, dpi_));
  }

  // The device cuts whatever falls outside its printable area without a word (and the bitmap
  // call still reports every line drawn), so each part is measured before it is drawn.
  bool Fits(int slot, CardPart part, const platform::RECT& box) {
    // Right and bottom are exclusive, so a box ending exactly at width_ fits; card numbers in the
    // report are 1-based.
    if (box.left >= 0 && box.top >= 0 && box.right <= width_ && box.bottom <= height_) return true;
    report_.clipped.push_back({slot + 1, part, box, width_, height_});
    return false;
  }

  // A file the size check refused is not opened again: it may be a FIFO or device.
  void DrawStripFile(int slot, bool bottom, const std::string& path,
                     const StripFolder::Place& place, bool sizeOk, StripProblem sizeProblem,
                     int sizeError, int x, int y) {
    // Progress is given the count of strips done before this one: the first strip reports 0 of
    // planned_.
    if (progress_) progress_->StripStarted(slot + 1, bottom, done_, planned_);
    ++done_;
    if (!sizeOk) {
      LeaveOff(slot, bottom, path, sizeProblem, sizeError);
      return;
    }
    varn::LoadReport load;
    // A nonzero return is a failed load, mapped through ProblemOfLoad; only a failed open passes
    // its errno on.
    if (varn::LoadStripAt(image_, place.folderFd, place.path.c_str(), dpi_, &load) != 0) {
      const int err = load.failure == varn::LoadFailure::CannotOpen ? load.systemError : 0;
      LeaveOff(slot, bottom, path, ProblemOfLoad(load), err);
      return;
    }
    const varn::StripView view = varn::ViewOfStripBitmap(image_);
    const platform::RECT box{x, y, x + static_cast<int>(view.width),
                             y + static_cast<int>(view.height)};
    // The strip is measured first and drawn either way; it counts in stripsDrawn only when
    // DrawStrip reports drawing and the strip lay whole inside the area.
    const bool whole = Fits(slot, bottom ? CardPart::BottomStrip : CardPart::TopStrip, box);
    if (varn::DrawStrip(view, dc_, x, y, bottom ? 1 : 0) > 0 && whole) ++report_.stripsDrawn;
  }

  void LeaveOff(int slot, bool bottom, const std::string& path, StripProblem problem,
                int systemError) {
    const CardSlot& card = layout_.cards[slot];
    const char* name = bottom ? card.bottomFile : card.topFile;
    // An empty name asked for no strip, so its failed check is not reported as a problem.
    if (name[0] == '\0') return;  // no strip asked for
    report_.leftOff.push_back({slot + 1, bottom, name, path, problem, systemError});
  }

  void EdgeLine(int slot, CardPart part, int x, int y) {
    // The line is one pixel high and drawn pixel by pixel in colour 0, even when Fits records a
    // cut.
    Fits(slot, part, {x, y, x + c_.edgeLineLength, y + 1});
    for (int i = 0; i < c_.edgeLineLength; ++i) platform::SetPixelV(dc_, x + i, y, 0);
  }

  void DrawCardText(int slot, const char* text, int x, int y) {
    // Empty text is neither measured nor drawn.
    if (text[0] == '\0') return;
    platform::RECT box;
    box.left = x;
    box.right = x + c_.textWidth;
    box.top = y + c_.textOffset;
    box.bottom = box.top + c_.textHeight;
    Fits(slot, CardPart::Text, box);
    // Length -1 takes the text up to its terminating NUL; lines wrap and are centred within the
    // measured box.
    platform::DrawTextA(dc_, text, -1, &box, platform::DT_WORDBREAK | platform::DT_CENTER);
  }

  const PrintLayout& layout_;
  StripFolder folder_;
  platform::HDC dc_;
  varn::StripImage& image_;
  PrintReport& report_;
  PrintProgress* progress_;
  int dpi_;
  PageConstants c_;
  int width_;  // the printable area
  int height_;
  // planned_ and done_ only feed progress calls.
  int planned_ = 0;
  int done_ = 0;
};

}  // namespace

const char* StripProblemText(StripProblem problem) {
  switch (problem) {
    case StripProblem::FileMissing:
      return "file missing";
    case StripProblem::Unreadable:
      return "unreadable";
    case StripProblem::WrongSize:
      return "wrong size";
    case StripProblem::Uncorrectable:
      return "uncorrectable";
  }
  // Reached only by a value outside the enum.
  return "unknown";
}

std::string LeftOffReason(const LeftOffStrip& strip) {
  // Only an Unreadable strip with a saved errno gets the system's wording; a file that is not
  // regular has no errno and reads "unreadable".
  if (strip.problem == StripProblem::Unreadable && strip.systemError != 0)
    return std::string("cannot be opened: ") + std::strerror(strip.systemError);
  return StripProblemText(strip.problem);
}

const char* CardPartText(CardPart part) {
  switch (part) {
    case CardPart::TopStrip:
      return "top strip";
    case CardPart::TopEdgeLine:
      return "top edge line";
    case CardPart::Text:
      return "text box";
    case CardPart::BottomStrip:
      return "bottom strip";
    case CardPart::BottomEdgeLine:
      return "bottom edge line";
  }
  return "part";
}

std::string ClipReason(const ClippedPart& c) {
  const platform::RECT& b = c.box;
  // long keeps the differences from overflowing int.
  const long columns = static_cast<long>(b.right) - b.left;
  const long rows = static_cast<long>(b.bottom) - b.top;
  std::string reason = "cut by the printable area (" + std::to_string(c.printableWidth) + " x " +
                       std::to_string(c.printableHeight) + " pixels): ";
  // Right and bottom are exclusive, so a box with right 0 lies wholly left of the area.
  if (b.right <= 0 || b.left >= c.printableWidth || b.bottom <= 0 || b.top >= c.printableHeight)
    return reason + "it lies wholly outside";
  std::string sides;
  // Adds one side's overflow and skips sides with none: printable width 2480 and a box from 1500
  // to 2489 give "9 of its 989 columns lie past the right edge".
  auto side = [&](long outside, long of, const char* unit, const char* where) {
    if (outside <= 0) return;
    if (!sides.empty()) sides += ", ";
    sides +=
        std::to_string(outside) + " of its " + std::to_string(of) + " " + unit + " lie " + where;
  };
  side(-static_cast<long>(b.left), columns, "columns", "left of the left edge");
  side(static_cast<long>(b.right) - c.printableWidth, columns, "columns", "past the right edge");
  side(-static_cast<long>(b.top), rows, "rows", "above the top edge");
  side(static_cast<long>(b.bottom) - c.printableHeight, rows, "rows", "below the bottom edge");
  return reason + sides;
}

std::vector<PrintIssue> PrintIssues(const PrintReport& report) {
  // Card and part are kept beside each issue for the sort; CardPart's order is drawing order.
  std::vector<std::tuple<int, CardPart, PrintIssue>> all;
  for (const LeftOffStrip& s : report.leftOff) {
    const CardPart part = s.bottom ? CardPart::BottomStrip : CardPart::TopStrip;
    all.emplace_back(
        s.card, part,
        PrintIssue{s.card, CardPartText(part), "left off: " + s.path + ": " + LeftOffReason(s)});
  }
  for (const ClippedPart& c : report.clipped)
    all.emplace_back(c.card, c.part, PrintIssue{c.card, CardPartText(c.part), ClipReason(c)});
  // The sort is stable, so at equal card and part the left-off entries stay ahead of the cut ones
  // and each list keeps its own order.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  std::vector<PrintIssue> issues;
  for (auto& entry : all) issues.push_back(std::move(std::get<2>(entry)));
  return issues;
}

bool StripFileSizeOk(const std::string& path) {
  StripProblem ignored;
  int ignoredError;
  // Relative paths resolve against the current working folder, not against a layout folder.
  return CheckStripFile(AT_FDCWD, path, ignored, ignoredError);
}

PrintReport RunPrintJob(const PrintLayout& layout, PrinterContext& printer, varn::StripImage& image,
                        PrintProgress* progress, bool sendBlankPage) {
  PrintReport report;
  platform::HDC dc = printer.printerDC.get();
  // These checks come before any document starts, so NoPrinter and BadResolution send nothing.
  if (!dc) {
    report.status = PrintReport::Status::NoPrinter;
    return report;
  }
  if (!platform::IsPrintDpi(layout.printDpi)) {
    report.status = PrintReport::Status::BadResolution;
    return report;
  }
  // Reads the device's last error into the report; its callers copy the result before AbortDoc, so
  // the error is read first.
  auto fail = [&] {
    report.status = PrintReport::Status::DeviceFailed;
    report.deviceError = platform::LastDeviceError(dc);
    return report;
  };
  if (platform::StartDocA(dc, &printer.docInfo) <= 0) return fail();
  if (platform::StartPage(dc) <= 0) {
    PrintReport failed = fail();
    platform::AbortDoc(dc);
    return failed;
  }
  PageComposer(layout, dc, image, report, progress).PrintCards();
  // Strips cut by the printable area are on the page in part: not nothing.
  const bool anyStripCut =
      std::any_of(report.clipped.begin(), report.clipped.end(), [](const ClippedPart& c) {
        return c.part == CardPart::TopStrip || c.part == CardPart::BottomStrip;
      });
  // A page with no strip, whole or partly cut, is dropped unless a blank page was asked for; edge
  // lines and text alone do not count.
  if (!sendBlankPage && report.stripsDrawn == 0 && !anyStripCut) {
    platform::AbortDoc(dc);
    report.status = PrintReport::Status::NothingPrinted;
    return report;
  }
  if (platform::EndPage(dc) <= 0) {
    PrintReport failed = fail();
    platform::AbortDoc(dc);
    return failed;
  }
  if (platform::EndDoc(dc) <= 0) return fail();
  // The destination and note are read only after EndDoc succeeds.
  report.destination = platform::LastDocumentDestination(dc);
  report.printerNote = platform::LastDocumentNote(dc);
  const platform::CupsJobResolution job = platform::JobResolutionOf(dc, layout.printDpi);
  report.deviceDpi = job.deviceDpi;
  // Whole dots per pixel are given only when the job resolution is exact: 1200 device DPI over 300
  // gives 4, otherwise 0.
  report.dotsPerPixel = job.exact && layout.printDpi > 0 ? job.deviceDpi / layout.printDpi : 0;
  return report;
}

}  // namespace kelvane
