#include "platform/cups/cups_printers.h"

#include <cups/cups.h>
// The PPD interface is marked deprecated but is the only one that gives a queue's printable
// area in exact points and honours its Resolution option.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>
#pragma GCC diagnostic pop
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/cups/cups_connection.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace platform {

namespace {

constexpr const char* kRawMakeModel = "Local Raw Printer";

// "300dpi", "600x600dpi" or "118dpcm"; 0 for a resolution that differs between directions.
int SquareDpiOf(const char* text) {
  int x = 0;
  int y = 0;
  char units[8] = {};
  if (std::sscanf(text, "%dx%d%7s", &x, &y, units) == 3) {
    if (x != y) return 0;
  } else if (std::sscanf(text, "%d%7s", &x, units) != 2) {
    return 0;
  }
  if (std::strcmp(units, "dpi") == 0) return x;
  if (std::strcmp(units, "dpcm") == 0) return static_cast<int>(std::lround(x * 2.54));
  return 0;
}

void AddResolution(CupsPrinter& p, int dpi) {
  if (dpi <= 0 || std::find(p.resolutions.begin(), p.resolutions.end(), dpi) != p.resolutions.end())
    return;
  p.resolutions.push_back(dpi);
  std::sort(p.resolutions.begin(), p.resolutions.end());
}

void ReadPpd(http_t* http, CupsPrinter& p) {
  const char* file = cupsGetPPD2(http, p.name.c_str());
  if (!file) return;  // raw queues and queues driven by IPP attributes have none
  const std::string path = file;
  ppd_file_t* ppd = ppdOpenFile(path.c_str());
  unlink(path.c_str());
  if (!ppd) return;
  p.hasPpd = true;
  ppdMarkDefaults(ppd);
  if (ppd_option_t* option = ppdFindOption(ppd, "Resolution")) {
    for (int i = 0; i < option->num_choices; ++i)
      AddResolution(p, SquareDpiOf(option->choices[i].choice));
    p.defaultDpi = SquareDpiOf(option->defchoice);
  } else if (ppd_attr_t* attr = ppdFindAttr(ppd, "DefaultResolution", nullptr)) {
    p.defaultDpi = SquareDpiOf(attr->value ? attr->value : "");
    AddResolution(p, p.defaultDpi);
  }
  ppd_size_t* marked = ppdPageSize(ppd, nullptr);
  for (int i = 0; i < ppd->num_sizes; ++i) {
    const ppd_size_t& s = ppd->sizes[i];
    if (std::strncmp(s.name, "Custom", 6) == 0 || s.width <= 0 || s.length <= 0) continue;
    if (marked && std::strcmp(marked->name, s.name) == 0)
      p.defaultMedia = static_cast<int>(p.media.size());
    p.media.push_back(
        {s.name, s.width, s.length, s.left, s.bottom, s.width - s.right, s.length - s.top});
  }
  ppdClose(ppd);
}

CupsMedia MediaOf(const cups_size_t& s) {
  // 1/100 mm to points.
  auto pt = [](int v) { return v * 72.0 / 2540.0; };
  return {s.media, pt(s.width), pt(s.length), pt(s.left), pt(s.bottom), pt(s.right), pt(s.top)};
}

void ReadIppAttributes(http_t* http, cups_dest_t* dest, CupsPrinter& p) {
  cups_dinfo_t* info = cupsCopyDestInfo(http, dest);
  if (!info) return;
  if (ipp_attribute_t* a = cupsFindDestSupported(http, dest, info, "printer-resolution")) {
    for (int i = 0; i < ippGetCount(a); ++i) {
      int y = 0;
      ipp_res_t units = IPP_RES_PER_INCH;
      const int x = ippGetResolution(a, i, &y, &units);
      if (x != y) continue;
      AddResolution(p, units == IPP_RES_PER_CM ? static_cast<int>(std::lround(x * 2.54)) : x);
    }
  }
  if (ipp_attribute_t* a = cupsFindDestDefault(http, dest, info, "printer-resolution")) {
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    const int x = ippGetResolution(a, 0, &y, &units);
    if (x == y)
      p.defaultDpi = units == IPP_RES_PER_CM ? static_cast<int>(std::lround(x * 2.54)) : x;
  }
  const int count = cupsGetDestMediaCount(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT);
  for (int i = 0; i < count; ++i) {
    cups_size_t size{};
    if (cupsGetDestMediaByIndex(http, dest, info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
      p.media.push_back(MediaOf(size));
  }
  cups_size_t size{};
  if (cupsGetDestMediaDefault(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
    for (size_t i = 0; i < p.media.size(); ++i)
      if (p.media[i].name == size.media) p.defaultMedia = static_cast<int>(i);
    if (p.defaultMedia < 0) {
      p.defaultMedia = static_cast<int>(p.media.size());
      p.media.push_back(MediaOf(size));
    }
  }
  cupsFreeDestInfo(info);
}

CupsPrinter ReadDest(http_t* http, cups_dest_t* dest) {
  CupsPrinter p;
  p.name = dest->name;
  p.isDefault = dest->is_default != 0;
  auto option = [dest](const char* name) {
    const char* v = cupsGetOption(name, dest->num_options, dest->options);
    return std::string(v ? v : "");
  };
  p.info = option("printer-info");
  p.makeModel = option("printer-make-and-model");
  p.acceptingJobs = option("printer-is-accepting-jobs") != "false";
  ReadPpd(http, p);
  if (!p.hasPpd) ReadIppAttributes(http, dest, p);
  if (p.defaultDpi == 0 && !p.resolutions.empty()) p.defaultDpi = p.resolutions.front();
  if (p.defaultMedia < 0 && !p.media.empty()) p.defaultMedia = 0;
  p.takesPdf = p.makeModel != kRawMakeModel && (p.hasPpd || !p.resolutions.empty());
  return p;
}

// The server's destinations; false when it cannot be reached or refuses.
bool GetDests(http_t* http, cups_dest_t*& dests, int& count, std::string& error) {
  dests = nullptr;
  count = cupsGetDests2(http, &dests);
  if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE &&
      cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    error =
        std::string("cannot list the printers of ") + cupsServer() + ": " + cupsLastErrorString();
    return false;
  }
  return true;
}

}  // namespace

bool ListCupsPrinters(std::vector<CupsPrinter>& printers, std::string& error) {
  printers.clear();
  CupsConnection http;
  if (!http.Open(error)) return false;
  cups_dest_t* dests = nullptr;
  int count = 0;
  if (!GetDests(http.Get(), dests, count, error)) return false;
  for (int i = 0; i < count; ++i) {
    if (dests[i].instance) continue;  // a saved set of options, not a queue of its own
    printers.push_back(ReadDest(http.Get(), &dests[i]));
  }
  cupsFreeDests(count, dests);
  return true;
}

std::optional<CupsPrinter> ReadCupsPrinter(const std::string& name, std::string& error) {
  CupsConnection http;
  if (!http.Open(error)) return std::nullopt;
  cups_dest_t* dests = nullptr;
  int count = 0;
  if (!GetDests(http.Get(), dests, count, error)) return std::nullopt;
  cups_dest_t* dest = cupsGetDest(name.empty() ? nullptr : name.c_str(), nullptr, count, dests);
  std::optional<CupsPrinter> printer;
  if (dest) {
    printer = ReadDest(http.Get(), dest);
  } else {
    error = name.empty() ? std::string("no default printer is set on ") + cupsServer()
                         : "no printer \"" + name + "\" on " + cupsServer();
  }
  cupsFreeDests(count, dests);
  return printer;
}

std::optional<PageGeometry> CupsPageGeometry(const CupsPrinter& printer, int dpi,
                                             const std::string& mediaName, std::string& error) {
  if (dpi <= 0 || (!printer.resolutions.empty() &&
                   std::find(printer.resolutions.begin(), printer.resolutions.end(), dpi) ==
                       printer.resolutions.end())) {
    error =
        printer.name + " does not print at " + std::to_string(dpi) + " DPI (it offers " +
        (printer.resolutions.empty() ? std::string("none") : ResolutionsText(printer.resolutions)) +
        ")";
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
  // Points to pixels; the printable area's edges round inward, never onto the margin.
  constexpr double kSlack = 1e-6;
  const double scale = dpi / 72.0;
  const int paperWidth = static_cast<int>(std::lround(m->width * scale));
  const int paperHeight = static_cast<int>(std::lround(m->height * scale));
  const int left = static_cast<int>(std::ceil(m->left * scale - kSlack));
  const int top = static_cast<int>(std::ceil(m->top * scale - kSlack));
  const int right = static_cast<int>(std::floor((m->width - m->right) * scale + kSlack));
  const int bottom = static_cast<int>(std::floor((m->height - m->bottom) * scale + kSlack));
  auto geometry =
      MakeReportedPageGeometry(dpi, paperWidth, paperHeight, left, top, right - left, bottom - top);
  if (!geometry) error = printer.name + " reports no printable area on " + m->name;
  return geometry;
}

std::string ResolutionsText(const std::vector<int>& resolutions) {
  std::string text;
  for (int dpi : resolutions) text += (text.empty() ? "" : ", ") + std::to_string(dpi);
  return text;
}

}  // namespace platform
