// printers: the CUPS destinations with their resolutions and printable size.
#include <cups/cups.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/cups/cups_printers.h"

namespace kelvane::cli {
namespace {

void ShowPrinter(const platform::CupsPrinter& p) {
  std::cout << p.name << (p.isDefault ? "  (default)" : "") << "\n";
  if (!p.info.empty() && p.info != p.name) std::cout << "  description: " << p.info << "\n";
  if (!p.makeModel.empty()) std::cout << "  model: " << p.makeModel << "\n";
  if (!p.takesPdf) {
    std::cout << "  raw queue: passes data to the device untouched, cannot print a page\n";
    return;
  }
  if (!p.acceptingJobs) std::cout << "  not accepting jobs\n";
  std::cout << "  resolutions: "
            << (p.resolutions.empty() ? std::string("none reported")
                                      : platform::ResolutionsText(p.resolutions) + " DPI")
            << (p.defaultDpi > 0 ? " (default " + std::to_string(p.defaultDpi) + ")" : "") << "\n";
  if (p.defaultMedia < 0) {
    std::cout << "  paper: none reported\n";
    return;
  }
  const platform::CupsMedia& m = p.media[p.defaultMedia];
  std::cout << "  paper: " << m.name << "\n";
  // The printable size in device pixels at each resolution, as the print log shows it.
  for (int dpi : p.resolutions) {
    std::string error;
    const auto g = platform::CupsPageGeometry(p, dpi, "", error);
    if (!g) continue;
    char inches[64];
    std::snprintf(inches, sizeof inches, "%.2f x %.2f in", g->printableWidth / double(dpi),
                  g->printableHeight / double(dpi));
    std::cout << "  printable at " << dpi << " DPI: " << g->printableWidth << " x "
              << g->printableHeight << " pixels (" << inches << "), offset " << g->offsetX << ", "
              << g->offsetY << "\n";
  }
}

int ListPrinters() {
  std::vector<platform::CupsPrinter> printers;
  std::string error;
  if (!platform::ListCupsPrinters(printers, error)) {
    std::cerr << "kelvane: " << error << "\n";
    return 1;
  }
  if (printers.empty()) {
    std::cout << "no printers on " << cupsServer() << "\n";
    return 0;
  }
  for (const platform::CupsPrinter& p : printers) ShowPrinter(p);
  return 0;
}

}  // namespace

void AddPrintersCommand(CLI::App& app, int& status) {
  auto* command = app.add_subcommand(
      "printers", "List the CUPS printers with their resolutions and printable size");
  command->callback([&status] { status = ListPrinters(); });
}

}  // namespace kelvane::cli
