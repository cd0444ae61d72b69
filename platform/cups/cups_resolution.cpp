#include "platform/cups/cups_resolution.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/print/dot_grid.h"

namespace platform {

CupsJobResolution SelectCupsResolution(const CupsPrinter& printer, int composeDpi) {
  CupsJobResolution job;
  job.composeDpi = composeDpi;
  if (composeDpi <= 0) {
    job.problem = "no resolution was asked for";
    return job;
  }
  if (!printer.unselectable.empty()) {
    job.problem = printer.name + " cannot be set to an exact resolution: " + printer.unselectable;
    return job;
  }
  const std::string asked = std::to_string(composeDpi) + "dpi";
  if (printer.rendersAtAnyResolution) {
    // The PDF-to-PostScript filter renders at the job's Resolution, 300 without one.
    job.deviceDpi = composeDpi;
    job.exact = true;
    job.options = {{"Resolution", asked}};
    return job;
  }
  // Ascending: the first whole multiple is the smallest.
  for (const CupsResolution& r : printer.offered) {
    if (!LandsOnWholeDots(r.dpi, composeDpi)) continue;
    job.deviceDpi = r.dpi;
    job.exact = true;
    job.options = r.options;
    return job;
  }
  const CupsResolution* fallback = nullptr;
  for (const CupsResolution& r : printer.offered)
    if (r.dpi == printer.defaultDpi || !fallback) fallback = &r;
  if (!fallback) {
    job.problem = printer.name + " reports no resolution";
    return job;
  }
  job.deviceDpi = fallback->dpi;
  job.options = fallback->options;
  job.problem = NotWholeDotsText(printer.name, fallback->dpi, composeDpi,
                                 ResolutionsText(printer.resolutions));
  return job;
}

int DpiOfChosenOptions(const CupsPrinter& printer, const std::vector<CupsOption>& chosen) {
  auto valueOf = [&chosen](const std::string& name) -> const std::string* {
    for (const CupsOption& o : chosen)
      if (o.name == name) return &o.value;
    return nullptr;
  };
  // A PPD choice prints at the resolution of its code, whatever the job then sends for it.
  for (const CupsOption& o : chosen)
    for (const auto& [option, dpi] : printer.choiceDpi)
      if (option == o) return dpi;
  // A dialog's choice selects a resolution when it names what selecting it sends.
  for (const CupsResolution& r : printer.offered) {
    bool all = !r.options.empty();
    for (const CupsOption& o : r.options) {
      const std::string* v = valueOf(o.name);
      all = all && v && *v == o.value;
    }
    if (all) return r.dpi;
  }
  // IPP print-quality (3 draft, 4 normal, 5 high) on a queue with cupsPrintQuality presets.
  if (const std::string* q = valueOf("print-quality")) {
    const char* preset = *q == "3" ? "Draft" : *q == "4" ? "Normal" : *q == "5" ? "High" : "";
    for (const CupsResolution& r : printer.offered)
      for (const CupsOption& o : r.options)
        if (o.name == "cupsPrintQuality" && o.value == preset) return r.dpi;
  }
  // A number is taken as it is by a queue that renders at any resolution.
  for (const char* name : {"Resolution", "printer-resolution"}) {
    if (const std::string* v = valueOf(name)) {
      int x = 0;
      int y = 0;
      if (ResolutionOfName(v->c_str(), x, y) && x == y &&
          (printer.rendersAtAnyResolution ||
           std::find(printer.resolutions.begin(), printer.resolutions.end(), x) !=
               printer.resolutions.end()))
        return x;
    }
  }
  return 0;
}

std::optional<PageGeometry> CupsPageGeometry(const CupsPrinter& printer, int dpi,
                                             const std::string& mediaName, std::string& error) {
  if (dpi <= 0) {
    error = printer.name + " cannot print at " + std::to_string(dpi) + " DPI";
    return std::nullopt;
  }
  const CupsMedia* m = nullptr;
  if (mediaName.empty()) {
    if (printer.defaultMedia >= 0) m = &printer.media[printer.defaultMedia];
  } else {
    for (const CupsMedia& each : printer.media)
      if (each.name == mediaName) m = &each;
  }
  if (!m) {
    error = printer.name +
            (mediaName.empty() ? " reports no paper size" : " has no paper \"" + mediaName + "\"");
    return std::nullopt;
  }
  // Points to pixels: the sheet and the printable area's edges round inward, never onto the
  // margin or off the paper.
  constexpr double kSlack = 1e-6;
  const double scale = dpi / 72.0;
  const int paperWidth = static_cast<int>(std::floor(m->width * scale + kSlack));
  const int paperHeight = static_cast<int>(std::floor(m->height * scale + kSlack));
  const int left = static_cast<int>(std::ceil(m->left * scale - kSlack));
  const int top = static_cast<int>(std::ceil(m->top * scale - kSlack));
  int width =
      std::min(paperWidth, static_cast<int>(std::floor((m->width - m->right) * scale + kSlack))) -
      left;
  int height = std::min(paperHeight,
                        static_cast<int>(std::floor((m->height - m->bottom) * scale + kSlack))) -
               top;
  if (printer.rastersImageableArea) {
    // The driver's raster is the imageable area in whole dots from its corner: the page is
    // placed there, even between two sheet pixels, and is as large as that raster.
    width = static_cast<int>(std::floor((m->width - m->left - m->right) * scale + kSlack));
    height = static_cast<int>(std::floor((m->height - m->top - m->bottom) * scale + kSlack));
  }
  auto geometry = MakeReportedPageGeometry(dpi, paperWidth, paperHeight, left, top, width, height);
  if (!geometry) {
    error = printer.name + " reports no printable area on " + m->name;
    return geometry;
  }
  if (printer.rastersImageableArea) {
    geometry->offsetXPoints = m->left;
    geometry->offsetYPoints = m->top;
  }
  geometry->paperWidthPoints = m->width;
  geometry->paperHeightPoints = m->height;
  return geometry;
}

int DefaultComposeDpi(const CupsPrinter& printer) {
  auto exact = [&printer](int dpi) { return dpi > 0 && SelectCupsResolution(printer, dpi).exact; };
  if (exact(printer.defaultDpi)) return printer.defaultDpi;
  for (int dpi : {300, 600, 1200})
    if (exact(dpi)) return dpi;
  if (printer.defaultDpi > 0) return printer.defaultDpi;
  return printer.resolutions.empty() ? 300 : printer.resolutions.front();
}

CupsJobResolution ResolutionForChoice(const CupsPrinter& printer, int choiceDpi,
                                      const std::vector<CupsOption>& options) {
  const int chosen = DpiOfChosenOptions(printer, options);
  int dpi = choiceDpi > 0 ? choiceDpi : chosen;
  if (dpi <= 0) dpi = DefaultComposeDpi(printer);
  // A page at another resolution than the one the dialog chose keeps that choice when each
  // page pixel lands on whole dots of it.
  if (chosen > dpi && LandsOnWholeDots(chosen, dpi)) {
    CupsJobResolution atChosen = SelectCupsResolution(printer, chosen);
    if (atChosen.exact && atChosen.deviceDpi == chosen) {
      atChosen.composeDpi = dpi;
      return atChosen;
    }
  }
  return SelectCupsResolution(printer, dpi);
}

std::string ResolutionsText(const std::vector<int>& resolutions) {
  std::string text;
  for (int dpi : resolutions) text += (text.empty() ? "" : ", ") + std::to_string(dpi);
  return text;
}

std::string OptionsText(const std::vector<CupsOption>& options) {
  std::string text;
  for (const CupsOption& o : options) text += (text.empty() ? "" : " ") + o.name + "=" + o.value;
  return text;
}

bool ResolutionOfName(const char* text, int& x, int& y) {
  char units[8] = {};
  x = y = 0;
  if (std::sscanf(text, "%dx%d%7s", &x, &y, units) != 3) {
    if (std::sscanf(text, "%d%7s", &x, units) != 2) return false;
    y = x;
  }
  if (std::strcmp(units, "dpcm") == 0) {
    x = static_cast<int>(std::lround(x * 2.54));
    y = static_cast<int>(std::lround(y * 2.54));
  } else if (std::strcmp(units, "dpi") != 0) {
    return false;
  }
  return x > 0 && y > 0;
}

}  // namespace platform
