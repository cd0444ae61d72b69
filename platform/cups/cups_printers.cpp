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
#include "platform/cups/cups_resolution.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace platform {

namespace {

constexpr const char* kRawMakeModel = "Local Raw Printer";

// The HWResolution a PPD choice's PostScript code sets ("<</HWResolution[600 600]>>
// setpagedevice"); false when the code sets none.
bool HwResolutionOfCode(const char* code, int& x, int& y) {
  const char* at = code ? std::strstr(code, "/HWResolution") : nullptr;
  if (!at) return false;
  double fx = 0;
  double fy = 0;
  if (std::sscanf(at + 13, " [ %lf %lf ]", &fx, &fy) != 2 || fx <= 0 || fy <= 0) return false;
  x = static_cast<int>(std::lround(fx));
  y = static_cast<int>(std::lround(fy));
  return true;
}

// What a choice really prints at: the HWResolution of its code, else what its name says.
bool ResolutionOfChoice(const ppd_choice_t& c, int& x, int& y) {
  return HwResolutionOfCode(c.code, x, y) || ResolutionOfName(c.choice, x, y);
}

std::string ResolutionText(int x, int y) {
  return x == y ? std::to_string(x) : std::to_string(x) + "x" + std::to_string(y);
}

// Adds one way of getting dpi; a dpi already offered keeps its first means unless the new
// choice's name says that dpi and the old one's does not ("600dpi" beats "1200dpi/FastRes
// 1200", whose code prints at 600).
void Offer(CupsPrinter& p, CupsResolution r, bool namedForIt) {
  for (CupsResolution& each : p.offered) {
    if (each.dpi != r.dpi) continue;
    if (namedForIt) {
      int x = 0;
      int y = 0;
      const bool oldNamed = !each.options.empty() &&
                            ResolutionOfName(each.options.back().value.c_str(), x, y) && x == r.dpi;
      if (!oldNamed) each = std::move(r);
    }
    return;
  }
  p.offered.push_back(std::move(r));
  std::sort(p.offered.begin(), p.offered.end(),
            [](const CupsResolution& a, const CupsResolution& b) { return a.dpi < b.dpi; });
}

// Every square choice of option as a way to select its resolution; the non-square ones are
// listed in `others` for the reason a queue gets refused.
void OfferChoices(CupsPrinter& p, ppd_option_t* option, ResolutionMeans means,
                  const std::vector<CupsOption>& before, std::string& others,
                  const char* skip = "") {
  for (int i = 0; i < option->num_choices; ++i) {
    const ppd_choice_t& c = option->choices[i];
    if (std::strcmp(c.choice, skip) == 0) continue;
    int x = 0;
    int y = 0;
    if (!ResolutionOfChoice(c, x, y)) continue;
    if (x != y) {
      others += (others.empty() ? "" : ", ") + ResolutionText(x, y);
      continue;
    }
    p.choiceDpi.push_back({{option->keyword, c.choice}, x});
    int nx = 0;
    int ny = 0;
    const bool named = ResolutionOfName(c.choice, nx, ny) && nx == x && ny == y;
    CupsResolution r{x, means, before};
    r.options.push_back({option->keyword, c.choice});
    Offer(p, std::move(r), named);
  }
}

// The default choice's resolution as the listing shows it, and as defaultDpi when square.
void SetDefault(CupsPrinter& p, int x, int y) {
  p.defaultText = ResolutionText(x, y);
  p.defaultDpi = x == y ? x : 0;
}

const ppd_choice_t* DefaultChoice(ppd_option_t* option) {
  for (int i = 0; i < option->num_choices; ++i)
    if (std::strcmp(option->choices[i].choice, option->defchoice) == 0) return &option->choices[i];
  return nullptr;
}

void ReadPpdResolutions(ppd_file_t* ppd, CupsPrinter& p) {
  ppd_option_t* resolution = ppdFindOption(ppd, "Resolution");
  if (!resolution) resolution = ppdFindOption(ppd, "JCLResolution");
  ppd_option_t* quality = ppdFindOption(ppd, "cupsPrintQuality");
  ppd_option_t* stpQuality = ppdFindOption(ppd, "StpQuality");
  std::string others;
  int x = 0;
  int y = 0;
  if (stpQuality) {
    // Gutenprint renders at its quality preset's resolution; under manual control (None) it
    // takes the Resolution asked but spreads a 1-bit page's ink (measured on the HP LaserJet
    // 1320 driver). Each preset's code names the resolution it prints at.
    OfferChoices(p, stpQuality, ResolutionMeans::PpdQuality, {}, others, "None");
    if (p.offered.empty())
      p.unselectable =
          "its driver prints at the resolution of its print quality preset (StpQuality), which "
          "the PPD does not tell; choose a driver with a Resolution option";
    if (const ppd_choice_t* q = DefaultChoice(stpQuality); q && ResolutionOfChoice(*q, x, y)) {
      SetDefault(p, x, y);
      if (std::strcmp(q->choice, "None") != 0)
        p.defaultText += std::string(" by preset ") + q->text;
    }
  } else if (resolution) {
    OfferChoices(p, resolution, ResolutionMeans::PpdResolution, {}, others);
    if (const ppd_choice_t* r = DefaultChoice(resolution); r && ResolutionOfChoice(*r, x, y))
      SetDefault(p, x, y);
  } else if (quality) {
    // Driverless queues: each print quality sets its own HWResolution.
    OfferChoices(p, quality, ResolutionMeans::PpdQuality, {}, others);
    if (const ppd_choice_t* q = DefaultChoice(quality); q && ResolutionOfChoice(*q, x, y))
      SetDefault(p, x, y);
  } else {
    ppd_attr_t* attr = ppdFindAttr(ppd, "DefaultResolution", nullptr);
    const bool known = attr && attr->value && ResolutionOfName(attr->value, x, y);
    if (known) SetDefault(p, x, y);
    if (ppd->num_filters == 0) {
      // A PostScript printer: the filter chain hands it PostScript rendered from the PDF at
      // the Resolution the job names.
      p.rendersAtAnyResolution = true;
      if (!known) p.defaultText = "300";
      return;
    }
    if (known && x == y) {
      p.offered.push_back({x, ResolutionMeans::OnlyResolution, {}});
    } else if (known) {
      others = ResolutionText(x, y);
    }
  }
  if (p.offered.empty() && p.unselectable.empty())
    p.unselectable = "it offers no resolution with equal dots across and down" +
                     (others.empty() ? std::string() : " (" + others + " DPI)");
}

void ReadPpd(http_t* http, CupsPrinter& p) {
  const char* file = cupsGetPPD2(http, p.name.c_str());
  if (!file) return;  // raw queues and queues driven by IPP attributes have none
  const std::string path = file;
  ppd_file_t* ppd = ppdOpenFile(path.c_str());
  unlink(path.c_str());
  if (!ppd) return;
  p.hasPpd = true;
  for (int i = 0; i < ppd->num_filters; ++i)
    if (std::strstr(ppd->filters[i], "application/vnd.cups-raster")) p.rastersImageableArea = true;
  ppdMarkDefaults(ppd);
  ReadPpdResolutions(ppd, p);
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

int DpiOfIpp(ipp_attribute_t* a, int i, int& y) {
  ipp_res_t units = IPP_RES_PER_INCH;
  int x = ippGetResolution(a, i, &y, &units);
  if (units == IPP_RES_PER_CM) {
    x = static_cast<int>(std::lround(x * 2.54));
    y = static_cast<int>(std::lround(y * 2.54));
  }
  return x;
}

void ReadIppAttributes(http_t* http, cups_dest_t* dest, CupsPrinter& p) {
  cups_dinfo_t* info = cupsCopyDestInfo(http, dest);
  if (!info) return;
  if (ipp_attribute_t* a = cupsFindDestSupported(http, dest, info, "print-color-mode"))
    for (int i = 0; i < ippGetCount(a); ++i)
      if (const char* v = ippGetString(a, i, nullptr); v && std::strcmp(v, "monochrome") == 0)
        p.offersMonochrome = true;
  if (p.hasPpd) {
    cupsFreeDestInfo(info);
    return;
  }
  if (ipp_attribute_t* a = cupsFindDestSupported(http, dest, info, "printer-resolution")) {
    for (int i = 0; i < ippGetCount(a); ++i) {
      int y = 0;
      const int x = DpiOfIpp(a, i, y);
      if (x != y) continue;
      const std::string value = std::to_string(x) + "dpi";
      Offer(p, {x, ResolutionMeans::IppResolution, {{"printer-resolution", value}}}, true);
    }
  }
  if (ipp_attribute_t* a = cupsFindDestDefault(http, dest, info, "printer-resolution")) {
    int y = 0;
    const int x = DpiOfIpp(a, 0, y);
    SetDefault(p, x, y);
  }
  if (p.offered.empty() && p.defaultDpi > 0)
    p.offered.push_back({p.defaultDpi, ResolutionMeans::OnlyResolution, {}});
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

// printer-state, its message and reasons, asked of the queue itself: the destination list
// does not carry the message.
void ReadState(http_t* http, CupsPrinter& p) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", p.name.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  static const char* const kWanted[] = {"printer-state", "printer-state-message",
                                        "printer-state-reasons"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                kWanted);
  ipp_t* response = cupsDoRequest(http, request, "/");
  if (!response) return;
  if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM)) {
    const int state = ippGetInteger(a, 0);
    p.state = state == IPP_PSTATE_STOPPED      ? CupsQueueState::Stopped
              : state == IPP_PSTATE_PROCESSING ? CupsQueueState::Processing
                                               : CupsQueueState::Idle;
  }
  if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
    p.stateMessage = ippGetString(a, 0, nullptr);
  if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD)) {
    for (int i = 0; i < ippGetCount(a); ++i) {
      const std::string reason = ippGetString(a, i, nullptr);
      if (reason == "none") continue;
      p.stateReasons += (p.stateReasons.empty() ? "" : ", ") + reason;
      if (reason.rfind("offline", 0) == 0) p.offline = true;
    }
  }
  ippDelete(response);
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
  ReadIppAttributes(http, dest, p);
  ReadState(http, p);
  for (const CupsResolution& r : p.offered) p.resolutions.push_back(r.dpi);
  if (p.defaultDpi == 0 && p.defaultText.empty() && !p.offered.empty())
    SetDefault(p, p.offered.front().dpi, p.offered.front().dpi);
  if (p.defaultMedia < 0 && !p.media.empty()) p.defaultMedia = 0;
  p.takesPdf =
      p.makeModel != kRawMakeModel && (p.hasPpd || !p.offered.empty() || p.rendersAtAnyResolution);
  return p;
}

// The server's destinations; false when it cannot be reached, refuses or does not answer.
bool GetDests(CupsConnection& http, cups_dest_t*& dests, int& count, std::string& error) {
  dests = nullptr;
  count = cupsGetDests2(http.Get(), &dests);
  if (http.TimedOut()) {
    error = http.LastError();
    cupsFreeDests(count, dests);
    return false;
  }
  // A CUPS server answers in IPP (its "not found" is a server without queues) and refuses in
  // HTTP only for want of access; a web server's HTTP error ("404 Not Found", "405 Method Not
  // Allowed") says that what answered is no print server.
  const http_status_t status = httpGetStatus(http.Get());
  const bool notCups = (status >= HTTP_STATUS_BAD_REQUEST && status < HTTP_STATUS_SERVER_ERROR &&
                        status != HTTP_STATUS_UNAUTHORIZED && status != HTTP_STATUS_FORBIDDEN &&
                        status != HTTP_STATUS_UPGRADE_REQUIRED) ||
                       status == HTTP_STATUS_NOT_IMPLEMENTED;
  if (count == 0 && notCups) {
    const std::string answer =
        "HTTP " + std::to_string(static_cast<int>(status)) + " " + httpStatus(status);
    error = CupsServerText() +
            " is not a CUPS print server: it answered the printer listing with " + answer;
    return false;
  }
  if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE &&
      cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    error = "cannot list the printers of " + CupsServerText() + ": " + http.LastError();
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
  if (!GetDests(http, dests, count, error)) return false;
  for (int i = 0; i < count && !http.TimedOut(); ++i) {
    if (dests[i].instance) continue;  // a saved set of options, not a queue of its own
    printers.push_back(ReadDest(http.Get(), &dests[i]));
  }
  cupsFreeDests(count, dests);
  // A server that stopped answering midway: what it said of its queues is not to be trusted.
  if (http.TimedOut()) {
    printers.clear();
    error = http.LastError();
    return false;
  }
  return true;
}

std::optional<CupsPrinter> ReadCupsPrinter(const std::string& name, std::string& error) {
  CupsConnection http;
  if (!http.Open(error)) return std::nullopt;
  cups_dest_t* dests = nullptr;
  int count = 0;
  if (!GetDests(http, dests, count, error)) return std::nullopt;
  cups_dest_t* dest = cupsGetDest(name.empty() ? nullptr : name.c_str(), nullptr, count, dests);
  std::optional<CupsPrinter> printer;
  if (dest) {
    printer = ReadDest(http.Get(), dest);
  } else {
    error = name.empty() ? "no default printer is set on " + CupsServerText()
                         : "no printer \"" + name + "\" on " + CupsServerText();
  }
  cupsFreeDests(count, dests);
  if (http.TimedOut()) {
    error = http.LastError();
    return std::nullopt;
  }
  return printer;
}

std::string QueueStateText(const CupsPrinter& printer) {
  std::string text = printer.state == CupsQueueState::Stopped      ? "stopped"
                     : printer.state == CupsQueueState::Processing ? "printing"
                                                                   : "idle";
  if (printer.offline) text = "offline (" + text + ")";
  if (!printer.stateReasons.empty()) text += ", " + printer.stateReasons;
  if (!printer.stateMessage.empty()) text += ": " + printer.stateMessage;
  return text;
}

}  // namespace platform
