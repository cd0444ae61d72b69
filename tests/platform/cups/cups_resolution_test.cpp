// What a job gets on a CUPS queue, decided from the queue as it reports itself: tables of
// queues written out as CupsPrinter values, without a server. The expectations are figured
// from inches and points by hand (Letter is 8.5 x 11 inches, 612 x 792 points), not from the
// code's own formulas.
#include "platform/cups/cups_resolution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::CupsJobResolution;
using platform::CupsMedia;
using platform::CupsOption;
using platform::CupsPrinter;
using platform::CupsResolution;
using platform::ResolutionMeans;

// A queue whose PPD's Resolution option offers dpis (ascending), defaulting to defaultDpi.
CupsPrinter PpdQueue(const std::string& name, std::vector<int> dpis, int defaultDpi) {
  // Each dpi adds three matching entries: an offered choice of kind PpdResolution that carries the
  // option Resolution=<dpi>dpi, the dpi in resolutions, and a choiceDpi pair from that same option
  // to the dpi. For example, {150, 300, 600} yields the choices "150dpi", "300dpi" and "600dpi".
  CupsPrinter p;
  p.name = name;
  p.hasPpd = true;
  p.takesPdf = true;
  for (int dpi : dpis) {
    // The one option value goes into both offered and choiceDpi, so a job's options compare equal
    // to the {"Resolution", "<dpi>dpi"} pairs that the cases below expect.
    const CupsOption option{"Resolution", std::to_string(dpi) + "dpi"};
    p.offered.push_back({dpi, ResolutionMeans::PpdResolution, {option}});
    p.resolutions.push_back(dpi);
    p.choiceDpi.push_back({option, dpi});
  }
  // A defaultDpi of 0 stands for a queue that names no default; defaultText then reads "0". The
  // first_without_default and default_unknown cases rely on this.
  p.defaultDpi = defaultDpi;
  p.defaultText = std::to_string(defaultDpi);
  return p;
}

// Each case's name, for the test's.
template <typename Case>
std::string NameOfCase(const ::testing::TestParamInfo<Case>& c) {
  return c.param.name;
}

// The default sits in the middle (300, not 600), so the default_with_warning case shows a fallback
// to the default rather than to the highest dpi.
CupsPrinter Laser() {
  return PpdQueue("laserjet", {150, 300, 600}, 300);
}
// Raster has no 300, so a 300 dpi page can only land on 600 as 2 x 2 dots.
CupsPrinter Raster() {
  return PpdQueue("raster", {600, 1200}, 600);
}
CupsPrinter PostScript() {
  // The queue lists no resolution but renders at any resolution, so any_on_postscript expects
  // Resolution=1200dpi although 1200 was never offered.
  CupsPrinter p = PpdQueue("ps", {}, 300);
  p.rendersAtAnyResolution = true;
  return p;
}
CupsPrinter Unselectable() {
  // The default's text is not square and its dpi is 0; the unselectable text is expected to appear
  // inside the job's problem.
  CupsPrinter p = PpdQueue("epson9", {}, 0);
  p.defaultText = "360x180";
  p.unselectable = "it offers no resolution with equal dots across and down (360x180 DPI)";
  return p;
}
CupsPrinter Reportless() {
  // With no resolution and no default, selection refuses with "reports no resolution", and
  // DefaultComposeDpi falls back to 300.
  return PpdQueue("mute", {}, 0);
}
// Driverless: print qualities, each with its own resolution; IPP printer-resolution.
CupsPrinter Driverless() {
  // This queue's choices are quality presets named by cupsPrintQuality, and its choiceDpi is left
  // empty. DpiOfChosenOptions must therefore get 600 for "High" from offered, and the IPP
  // print-quality values 4 and 5 are expected to give 300 and 600.
  CupsPrinter p;
  p.name = "ipp";
  p.takesPdf = true;
  p.offered = {{300, ResolutionMeans::PpdQuality, {{"cupsPrintQuality", "Normal"}}},
               {600, ResolutionMeans::PpdQuality, {{"cupsPrintQuality", "High"}}}};
  p.resolutions = {300, 600};
  p.defaultDpi = 300;
  return p;
}
CupsPrinter IppOnly() {
  CupsPrinter p;
  p.name = "everywhere";
  p.takesPdf = true;
  // The single choice is of kind IppResolution, so a 300 dpi page lands on 600 through the
  // printer-resolution attribute.
  p.offered = {{600, ResolutionMeans::IppResolution, {{"printer-resolution", "600dpi"}}}};
  p.resolutions = {600};
  p.defaultDpi = 600;
  return p;
}

struct SelectCase {
  const char* name;
  CupsPrinter printer;
  // This is the pixel density the page is composed at; 0 means none was asked for (the none_asked
  // case).
  int composeDpi;
  int deviceDpi;  // 0: refused
  // Exact means each page pixel covers a whole square of device dots; the test below checks
  // deviceDpi % composeDpi == 0.
  bool exact;
  // The options are compared whole, and a refused job must carry none.
  std::vector<CupsOption> options;
  const char* problem;  // a part of it; "" when there must be none
};

void PrintTo(const SelectCase& c, std::ostream* out) {
  *out << c.name << ": queue " << c.printer.name << ", compose " << c.composeDpi
       << " dpi -> device " << c.deviceDpi << (c.exact ? " exact" : "") << ", "
       << platform::OptionsText(c.options) << (*c.problem ? ", problem \"" : "") << c.problem
       << (*c.problem ? "\"" : "");
}

class SelectCupsResolutionTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectCupsResolutionTest, PlacesThePage) {
  const SelectCase& c = GetParam();
  const CupsJobResolution job = platform::SelectCupsResolution(c.printer, c.composeDpi);
  EXPECT_EQ(job.composeDpi, c.composeDpi);
  EXPECT_EQ(job.deviceDpi, c.deviceDpi);
  EXPECT_EQ(job.exact, c.exact);
  EXPECT_EQ(job.options, c.options);
  // An empty expected problem must match exactly; otherwise only a part of the text is looked for,
  // so the cases can quote a fragment.
  if (*c.problem == '\0') {
    EXPECT_EQ(job.problem, "");
  } else {
    EXPECT_NE(job.problem.find(c.problem), std::string::npos) << job.problem;
  }
  // An exact job lands each pixel on a whole square of dots.
  if (job.exact) {
    // For example, 300 on 600 gives 600 % 300 == 0, a 2 x 2 square of dots.
    EXPECT_EQ(job.deviceDpi % c.composeDpi, 0);
  }
}

// The cases trace this order: an offered dpi equal to the page (300 on Laser) wins. Next comes the
// smallest offered multiple (600, not 1200, for 300; 450 is skipped for 900). Next, any dpi on a
// queue that renders at any resolution. Otherwise the default is used, inexact with a warning
// (1200 on Laser gives 300), or the first offered dpi when there is no default (360). Non-square,
// empty or zero input is refused with deviceDpi 0.
INSTANTIATE_TEST_SUITE_P(
    Queues, SelectCupsResolutionTest,
    ::testing::Values(
        SelectCase{"offered", Laser(), 300, 300, true, {{"Resolution", "300dpi"}}, ""},
        SelectCase{"lowest_offered", Laser(), 150, 150, true, {{"Resolution", "150dpi"}}, ""},
        SelectCase{"multiple", Raster(), 300, 600, true, {{"Resolution", "600dpi"}}, ""},
        SelectCase{"smallest_multiple",
                   PpdQueue("q", {600, 900, 1200}, 600),
                   300,
                   600,
                   true,
                   {{"Resolution", "600dpi"}},
                   ""},
        SelectCase{"skips_a_non_multiple",
                   PpdQueue("q", {450, 900}, 450),
                   300,
                   900,
                   true,
                   {{"Resolution", "900dpi"}},
                   ""},
        SelectCase{
            "quality_preset", Driverless(), 600, 600, true, {{"cupsPrintQuality", "High"}}, ""},
        SelectCase{"ipp", IppOnly(), 300, 600, true, {{"printer-resolution", "600dpi"}}, ""},
        SelectCase{
            "any_on_postscript", PostScript(), 1200, 1200, true, {{"Resolution", "1200dpi"}}, ""},
        SelectCase{"default_with_warning",
                   Laser(),
                   1200,
                   300,
                   false,
                   {{"Resolution", "300dpi"}},
                   "laserjet prints at 300 DPI (it offers 150, 300, 600), on which 1200 DPI "
                   "pixels are not whole dots"},
        SelectCase{"first_without_default",
                   PpdQueue("q", {360, 720}, 0),
                   300,
                   360,
                   false,
                   {{"Resolution", "360dpi"}},
                   "q prints at 360 DPI"},
        SelectCase{"unselectable",
                   Unselectable(),
                   300,
                   0,
                   false,
                   {},
                   "epson9 cannot be set to an exact resolution: it offers no resolution"},
        SelectCase{"no_resolution", Reportless(), 300, 0, false, {}, "mute reports no resolution"},
        SelectCase{"none_asked", Laser(), 0, 0, false, {}, "no resolution was asked for"}),
    NameOfCase<SelectCase>);

struct ChosenCase {
  const char* name;
  CupsPrinter printer;
  std::vector<CupsOption> chosen;
  int dpi;  // 0: the options select none
};

void PrintTo(const ChosenCase& c, std::ostream* out) {
  *out << c.name << ": queue " << c.printer.name << ", chosen " << platform::OptionsText(c.chosen)
       << " -> " << c.dpi << " dpi";
}

class DpiOfChosenOptionsTest : public ::testing::TestWithParam<ChosenCase> {};

// The dpi that a dialog's chosen options select, read from the queue's own tables; 0 when they
// select none.
TEST_P(DpiOfChosenOptionsTest, ReadsTheDialogsChoice) {
  const ChosenCase& c = GetParam();
  EXPECT_EQ(platform::DpiOfChosenOptions(c.printer, c.chosen), c.dpi);
}

CupsPrinter FastRes() {
  // "1200dpi/FastRes 1200" prints at 600 by its code.
  CupsPrinter p = PpdQueue("fastres", {600}, 600);
  // The added pair maps the option 1200dpi to 600, and code_beats_name expects 600: the mapped dpi
  // outweighs the number in the choice's name.
  p.choiceDpi.push_back({{"Resolution", "1200dpi"}, 600});
  return p;
}

// 118dpcm is 118 x 2.54 = 299.72, read as 300. A number the Laser does not offer, a non-square
// value, an unrelated option, no options, and the draft print-quality 3 that matches no preset
// each give 0.
INSTANTIATE_TEST_SUITE_P(
    Choices, DpiOfChosenOptionsTest,
    ::testing::Values(
        ChosenCase{"resolution_choice", Laser(), {{"Resolution", "600dpi"}}, 600},
        ChosenCase{"code_beats_name", FastRes(), {{"Resolution", "1200dpi"}}, 600},
        ChosenCase{"quality_preset", Driverless(), {{"cupsPrintQuality", "High"}}, 600},
        ChosenCase{"ipp_resolution", IppOnly(), {{"printer-resolution", "600dpi"}}, 600},
        ChosenCase{"ipp_quality_high", Driverless(), {{"print-quality", "5"}}, 600},
        ChosenCase{"ipp_quality_normal", Driverless(), {{"print-quality", "4"}}, 300},
        ChosenCase{"ipp_quality_draft_none", Driverless(), {{"print-quality", "3"}}, 0},
        ChosenCase{"number_on_postscript", PostScript(), {{"Resolution", "1200x1200dpi"}}, 1200},
        ChosenCase{"dots_per_cm", PostScript(), {{"Resolution", "118dpcm"}}, 300},
        ChosenCase{"number_not_offered", Laser(), {{"Resolution", "1200dpi"}}, 0},
        ChosenCase{"not_square", PostScript(), {{"Resolution", "600x300dpi"}}, 0},
        ChosenCase{"other_option", Laser(), {{"Duplex", "None"}}, 0},
        ChosenCase{"nothing", Laser(), {}, 0}),
    NameOfCase<ChosenCase>);

struct ChoiceCase {
  const char* name;
  CupsPrinter printer;
  // This is the dpi the dialog chose for the page; 0 means the page takes it from the options or
  // the default.
  int choiceDpi;
  std::vector<CupsOption> options;
  int composeDpi;
  int deviceDpi;
  bool exact;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
  *out << c.name << ": queue " << c.printer.name << ", choice " << c.choiceDpi << " dpi -> "
       << platform::OptionsText(c.options) << ", compose " << c.composeDpi << ", device "
       << c.deviceDpi << (c.exact ? " exact" : "");
}

class ResolutionForChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ResolutionForChoiceTest, KeepsWhatTheDialogChoseWhenItFits) {
  const ChoiceCase& c = GetParam();
  const CupsJobResolution job = platform::ResolutionForChoice(c.printer, c.choiceDpi, c.options);
  EXPECT_EQ(job.composeDpi, c.composeDpi);
  EXPECT_EQ(job.deviceDpi, c.deviceDpi);
  EXPECT_EQ(job.exact, c.exact);
}

// chosen_not_a_multiple: 450 is not a multiple of 300, so the offered 300 is used. chosen_below:
// the chosen 600 is under a 1200 page, so the job moves to 1200. inexact_chosen_left: 600 is not a
// multiple of 1200 either, so the job falls to the default 300, inexact, as in
// default_with_warning.
INSTANTIATE_TEST_SUITE_P(
    Choices, ResolutionForChoiceTest,
    ::testing::Values(
        // The dialog's 1200 holds a 300 DPI page as 4 x 4 dots, not the smallest multiple.
        ChoiceCase{"chosen_multiple_kept",
                   PpdQueue("q", {300, 600, 1200}, 300),
                   300,
                   {{"Resolution", "1200dpi"}},
                   300,
                   1200,
                   true},
        ChoiceCase{"chosen_not_a_multiple",
                   PpdQueue("q", {300, 450}, 300),
                   300,
                   {{"Resolution", "450dpi"}},
                   300,
                   300,
                   true},
        ChoiceCase{"chosen_below", Raster(), 1200, {{"Resolution", "600dpi"}}, 1200, 1200, true},
        ChoiceCase{"page_from_options", Laser(), 0, {{"Resolution", "600dpi"}}, 600, 600, true},
        ChoiceCase{"page_from_default", Laser(), 0, {}, 300, 300, true},
        ChoiceCase{
            "inexact_chosen_left", Laser(), 1200, {{"Resolution", "600dpi"}}, 1200, 300, false}),
    NameOfCase<ChoiceCase>);

struct DefaultCase {
  const char* name;
  CupsPrinter printer;
  int dpi;
};

void PrintTo(const DefaultCase& c, std::ostream* out) {
  *out << c.name << ": queue " << c.printer.name << " -> " << c.dpi << " dpi";
}

CupsPrinter UnselectableAt(int defaultDpi) {
  // This keeps the unselectable text but gives a known default, so the nothing_exact_default case
  // can expect 180.
  CupsPrinter p = Unselectable();
  p.defaultDpi = defaultDpi;
  return p;
}

class DefaultComposeDpiTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultComposeDpiTest, PicksAPageThatPrintsExactly) {
  EXPECT_EQ(platform::DefaultComposeDpi(GetParam().printer), GetParam().dpi);
}

// The cases show that 300 is kept when it divides the queue's resolution: 600, or 1200 when there
// is no default. 300 is also used when nothing is known. 360 is kept as given when 300 would not
// fit whole dots on it, and 180 likewise.
INSTANTIATE_TEST_SUITE_P(
    Queues, DefaultComposeDpiTest,
    ::testing::Values(DefaultCase{"default_exact", Raster(), 600},
                      DefaultCase{"default_unknown", PpdQueue("q", {600}, 0), 300},
                      DefaultCase{"default_odd", PpdQueue("q", {360}, 360), 360},
                      DefaultCase{"first_print_dpi_exact", PpdQueue("q", {1200, 2400}, 0), 300},
                      DefaultCase{"nothing_exact_default", UnselectableAt(180), 180},
                      DefaultCase{"nothing_exact_first", PpdQueue("q", {360}, 0), 360},
                      DefaultCase{"nothing_known", Reportless(), 300}),
    NameOfCase<DefaultCase>);

CupsPrinter WithMedia(CupsPrinter p) {
  // Letter with quarter-inch margins; A4 (595.28 x 841.89 points) with 12.1 point margins.
  p.media = {{"Letter", 612, 792, 18, 18, 18, 18}, {"A4", 595.28, 841.89, 12.1, 12.1, 12.1, 12.1}};
  // The index 0 selects Letter, which CupsPageGeometry uses when it is passed an empty media name.
  p.defaultMedia = 0;
  return p;
}

TEST(CupsPageGeometry, LetterAtEachResolution) {
  const CupsPrinter p = WithMedia(Laser());
  // At 300 dpi, Letter is 2550 x 3300 pixels, offset by 75, with a printable area of 2400 x 3150.
  for (int dpi : {300, 600, 1200}) {
    std::string error;
    const auto g = platform::CupsPageGeometry(p, dpi, "", error);
    ASSERT_TRUE(g) << error;
    EXPECT_EQ(g->dpi, dpi);
    EXPECT_EQ(g->paperWidth, dpi * 17 / 2);  // 8.5 inches
    EXPECT_EQ(g->paperHeight, dpi * 11);
    EXPECT_EQ(g->offsetX, dpi / 4);  // 0.25 inch
    EXPECT_EQ(g->offsetY, dpi / 4);
    EXPECT_EQ(g->printableWidth, dpi * 8);  // 8.5 less two quarters
    EXPECT_EQ(g->printableHeight, dpi * 21 / 2);
    // paperWidthPoints stays 612 at every dpi; only the pixel values scale.
    EXPECT_DOUBLE_EQ(g->paperWidthPoints, 612);
  }
}

TEST(CupsPageGeometry, MarginsBetweenPixelsRoundInward) {
  const CupsPrinter p = WithMedia(Laser());
  std::string error;
  // A4 at 300 DPI: the sheet is 2480.33 pixels, the margins 50.42 pixels.
  const auto g = platform::CupsPageGeometry(p, 300, "A4", error);
  ASSERT_TRUE(g) << error;
  EXPECT_EQ(g->paperWidth, 2480);
  EXPECT_EQ(g->paperHeight, 3507);  // 3507.875
  // The margin of 50.42 pixels rounds up to 51, so the printable area starts inside the margin,
  // while the sheet itself rounds down (2480.33 to 2480).
  EXPECT_EQ(g->offsetX, 51);
  EXPECT_EQ(g->offsetY, 51);
  EXPECT_EQ(g->printableWidth, 2429 - 51);   // right edge at 2429.92
  EXPECT_EQ(g->printableHeight, 3457 - 51);  // bottom edge at 3457.46
  EXPECT_DOUBLE_EQ(g->paperWidthPoints, 595.28);
  EXPECT_LT(g->offsetXPoints, 0);  // at offsetX
}

TEST(CupsPageGeometry, RasterDriverDotsStartAtTheImageableArea) {
  CupsPrinter p = WithMedia(Raster());
  // With this flag set, the printable size comes straight from the imageable area in points
  // (595.28 - 24.2 = 571.08), and the offsets stay in exact points rather than whole pixels.
  p.rastersImageableArea = true;
  std::string error;
  const auto g = platform::CupsPageGeometry(p, 300, "A4", error);
  ASSERT_TRUE(g) << error;
  // The imageable area is 571.08 x 817.69 points: 2379.5 x 3407.04 dots.
  EXPECT_EQ(g->printableWidth, 2379);
  EXPECT_EQ(g->printableHeight, 3407);
  EXPECT_DOUBLE_EQ(g->offsetXPoints, 12.1);
  EXPECT_DOUBLE_EQ(g->offsetYPoints, 12.1);
}

TEST(CupsPageGeometry, RefusesWhatItCannotPlace) {
  struct Case {
    const char* name;
    CupsPrinter printer;
    int dpi;
    const char* media;
    const char* error;
  };
  CupsPrinter noArea = Laser();
  // The third and fifth fields, 306 + 306, use up the full 612-point width, leaving a printable
  // width of zero.
  noArea.media = {{"Strip", 612, 792, 306, 18, 306, 18}};  // margins meet in the middle
  noArea.defaultMedia = 0;
  const Case cases[] = {
      {"unknown_paper", WithMedia(Laser()), 300, "A3", "laserjet has no paper \"A3\""},
      {"no_paper", Laser(), 300, "", "laserjet reports no paper size"},
      {"no_resolution", WithMedia(Laser()), 0, "", "laserjet cannot print at 0 DPI"},
      {"no_printable_area", noArea, 300, "", "laserjet reports no printable area on Strip"},
  };
  for (const Case& c : cases) {
    std::string error;
    // On failure the geometry converts to false, and the message is written into error.
    EXPECT_FALSE(platform::CupsPageGeometry(c.printer, c.dpi, c.media, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(CupsResolutionText, ListsAndOptions) {
  // The dpis are joined by ", "; an empty list gives an empty string.
  EXPECT_EQ(platform::ResolutionsText({150, 300, 600}), "150, 300, 600");
  EXPECT_EQ(platform::ResolutionsText({}), "");
  // Each option becomes name=value, and the options are separated by single spaces, in the order
  // given.
  EXPECT_EQ(platform::OptionsText({{"StpQuality", "None"}, {"Resolution", "600x600dpi"}}),
            "StpQuality=None Resolution=600x600dpi");
}

TEST(CupsResolutionText, ReadsResolutionNames) {
  struct Case {
    const char* text;
    bool read;
    int x;
    int y;
  };
  // Dots per centimetre are turned into dpi by rounding to the nearest whole number: 47 x 2.54 =
  // 119.38 gives 119, and 94 x 2.54 = 238.76 gives 239. A bare number, a missing number, an
  // unknown unit, zero, a negative value and empty text are refused.
  const Case cases[] = {{"300dpi", true, 300, 300},  {"600x1200dpi", true, 600, 1200},
                        {"118dpcm", true, 300, 300}, {"47x94dpcm", true, 119, 239},
                        {"1200", false, 0, 0},       {"dpi", false, 0, 0},
                        {"300dpx", false, 0, 0},     {"0dpi", false, 0, 0},
                        {"-300dpi", false, 0, 0},    {"", false, 0, 0}};
  for (const Case& c : cases) {
    int x = -1;
    int y = -1;
    EXPECT_EQ(platform::ResolutionOfName(c.text, x, y), c.read) << c.text;
    // x and y are checked only when the name was read, so nothing is expected of them after a
    // refusal.
    if (c.read) {
      EXPECT_EQ(x, c.x) << c.text;
      EXPECT_EQ(y, c.y) << c.text;
    }
  }
}

}  // namespace
