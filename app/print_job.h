// Page composition and the print job: every flagged card of a layout on one page, each strip
// exact to the printer pixel.
//
// Cards take grid positions in slot order (the k-th flagged card takes position k): two
// columns 4.5 inches apart, rows of 1.75 inches. A card's top strip stands 0.1 inch below the
// cell's top edge, its text in a box below that, its bottom strip turned by 180 degrees
// 0.1 inch above the cell's bottom edge, and a 3-inch line runs along both edges. Positions
// are device pixels of the printable area at the layout's printDpi.
#pragma once

#include <string>
#include <vector>

#include "app/print_layout.h"
#include "app/printer_context.h"
#include "app/strip_drawer.h"
#include "platform/print/device_context.h"
#include "varnlib/strip/strip_image.h"

namespace kelvane {

extern const char kPrinterNotReadyMessage[];  // "Printer not Ready\n\nClick on Setup Printer"

// Per-resolution sizes in device pixels.
struct PageConstants {
  int dpi;
  int rowPitch;        // 1.75 inch
  int stripMargin;     // 0.1 inch
  int stripHeight;     // the strip bitmap's height at this resolution
  int rightColumnX;    // 4.5 inch
  int edgeLineLength;  // 3 inch
  int textOffset;      // from the top strip's top to the text box, one sixth of an inch
  int textHeight;      // 1.125 inch
  int textWidth;       // 3.25 inch
};

// dpi must be 300, 600 or 1200.
PageConstants PageConstantsFor(int dpi);

// Strip s is the top strip (even s) or bottom strip (odd s) of position s / 2.
int StripX(int s, int dpi);
int StripY(int s, int dpi);     // top of the strip's box
int EdgeLineY(int s, int dpi);  // the cell's top edge (even s) or bottom edge (odd s)

// True when the file opens and its size is one of the six strip file sizes.
bool StripFileSizeOk(const std::string& path);

enum class StripProblem { FileMissing, Unreadable, WrongSize, Uncorrectable };
const char* StripProblemText(StripProblem problem);  // "file missing", ...

struct LeftOffStrip {
  int card;          // 1..12
  bool bottom;       // false: the top strip
  std::string name;  // as the layout holds it
  std::string path;  // as it was opened
  StripProblem problem;
  int systemError = 0;  // errno of the open or look that failed, 0 when none did
};

// Why the strip was left off, as the reports say it: "file missing", "wrong size",
// "cannot be opened: Permission denied", "not a regular file" ...
std::string LeftOffReason(const LeftOffStrip& strip);

// The things drawn for a card, in the order they are drawn.
enum class CardPart { TopStrip, TopEdgeLine, Text, BottomStrip, BottomEdgeLine };
const char* CardPartText(CardPart part);  // "top strip", "top edge line", "text box", ...

// A part of a card that was drawn but does not lie whole inside the printable area, so the
// device cut it: a strip cut by even one dot column does not scan.
struct ClippedPart {
  int card;  // 1..12
  CardPart part;
  platform::RECT box;  // where it goes: device pixels of the printable area, right and bottom
                       // exclusive
  int printableWidth;  // the area it was cut to
  int printableHeight;
};

// Why the part was cut: "cut by the printable area (2330 x 3150 pixels): 9 of its 989
// columns lie past the right edge".
std::string ClipReason(const ClippedPart& clipped);

struct PrintReport {
  enum class Status {
    Printed,         // the page was sent (strips may still have been left off)
    NoPrinter,       // no device context held: show kPrinterNotReadyMessage
    BadResolution,   // printDpi is not 300, 600 or 1200
    DeviceFailed,    // the page could not be written or sent: see deviceError
    NothingPrinted,  // no strip could be drawn and a blank page was not wanted: nothing sent
  };
  Status status = Status::Printed;
  std::string deviceError;
  std::vector<LeftOffStrip> leftOff;  // in print order
  std::vector<ClippedPart> clipped;   // in print order
  int cardsPlaced = 0;                // flagged cards, printed or blank
  int stripsDrawn = 0;                // strips that reached the page whole
  // Where the printed page went: the file written, or the queue and its job.
  platform::DocumentDestination destination;
  // The printer's dots per inch the page was printed at, and the printer dots across each
  // page pixel when they are whole (0 when not, or when the printer cannot say).
  int deviceDpi = 0;
  int dotsPerPixel = 0;
  // What the printer says of the sent page beyond success: "job 12 waits on kvraster at
  // 127.0.0.1:631, which is stopped: Paused"; "" when nothing.
  std::string printerNote;
};

// One thing of a card that did not reach the page whole, told the way a user reads it: what
// the tool and the window show after a print.
struct PrintIssue {
  int card;            // 1..12
  std::string what;    // "top strip", "bottom edge line", "text box"
  std::string reason;  // "left off: PATH: file missing", "cut by the printable area (...): ..."
};

// The strips left off and the parts cut, merged in print order (card, then part).
std::vector<PrintIssue> PrintIssues(const PrintReport& report);

// True when the page lacks anything the layout asked for.
inline bool PageIncomplete(const PrintReport& report) {
  return !report.leftOff.empty() || !report.clipped.empty();
}

// Told of each strip before it is loaded, so that a front end can show progress.
class PrintProgress {
 public:
  virtual ~PrintProgress() = default;
  virtual void StripStarted(int card, bool bottom, int stripsDone, int stripsPlanned) = 0;
};

// The print button: starts a document and a page on the held printer, prints every flagged
// card of layout and ends the page and the document. Strips are loaded one after the other
// into image and drawn before the next is loaded. Relative strip names are opened against
// layout.layoutFolder. Every strip, edge line and text box is measured against the printer's
// printable area (HORZRES x VERTRES) and reported in clipped when the device cuts it.
// With sendBlankPage false, a page on which no strip could be drawn is dropped (the document
// is aborted) and the status says NothingPrinted.
PrintReport RunPrintJob(const PrintLayout& layout, PrinterContext& printer, varn::StripImage& image,
                        PrintProgress* progress = nullptr, bool sendBlankPage = true);

}  // namespace kelvane
