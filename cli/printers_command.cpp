// printers: the CUPS destinations with their resolutions and printable size.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/printer_setup.h"
#include "cli/commands.h"
#include "cli/helper_command_table.h"
#include "cli/terminal_text.h"
#include "platform/cups/cups_connection.h"
#include "platform/cups/cups_printers.h"
#include "platform/cups/cups_resolution.h"
#include "platform/print/dot_grid.h"

namespace kelvane::cli {
namespace {

// Says how the printer selects a resolution, for the indented lines under the resolutions; a value
// outside the four cases gives an empty text.
const char* MeansText(platform::ResolutionMeans means) {
  switch (means) {
    case platform::ResolutionMeans::PpdResolution:
      return "PPD Resolution";
    case platform::ResolutionMeans::PpdQuality:
      return "print quality preset";
    case platform::ResolutionMeans::OnlyResolution:
      return "its only resolution";
    case platform::ResolutionMeans::IppResolution:
      return "IPP printer-resolution";
  }
  return "";
}

// Every text here but the numbers comes from the print server (a queue's names, its PPD, the
// state message its device sent): escaped, it cannot retitle or rewrite the terminal.
void ShowResolutions(const platform::CupsPrinter& p) {
  // Empty when the server reports no default, so each resolutions line below then ends without it.
  const std::string defaultText =
      p.defaultText.empty() ? std::string() : " (default " + Printable(p.defaultText) + ")";
  // A printer with no exactly selectable resolution shows only that line and the reason, without
  // the per-resolution lines below.
  if (!p.unselectable.empty()) {
    std::cout << "  resolutions: none that can be selected exactly" << defaultText << ": "
              << Printable(p.unselectable) << "\n";
    return;
  }
  // Such a printer has no fixed list to show, so the per-resolution lines are skipped.
  if (p.rendersAtAnyResolution) {
    std::cout << "  resolutions: any; the printer renders the page at the job's Resolution"
              << defaultText << "\n";
    return;
  }
  std::cout << "  resolutions: "
            << (p.resolutions.empty() ? std::string("none reported")
                                      : platform::ResolutionsText(p.resolutions) + " DPI")
            << defaultText << "\n";
  // One line for each way the printer offers a resolution, with the job options that select it
  // when there are any.
  for (const platform::CupsResolution& r : p.offered) {
    std::cout << "    " << r.dpi << " DPI by " << MeansText(r.means);
    if (!r.options.empty()) std::cout << ": " << Printable(platform::OptionsText(r.options));
    std::cout << "\n";
  }
}

// Prints one printer's block: name, a description only when it differs from the name, model, and
// then state, resolutions and paper only for a queue that takes PDF.
void ShowPrinter(const platform::CupsPrinter& p) {
  std::cout << Printable(p.name) << (p.isDefault ? "  (default)" : "") << "\n";
  if (!p.info.empty() && p.info != p.name)
    std::cout << "  description: " << Printable(p.info) << "\n";
  if (!p.makeModel.empty()) std::cout << "  model: " << Printable(p.makeModel) << "\n";
  if (!p.takesPdf) {
    std::cout << "  " << platform::RawQueueText(p.name) << "\n";
    return;
  }
  std::cout << "  state: " << Printable(platform::QueueStateText(p))
            << (platform::QueueHolds(p) ? " (jobs wait until it is resumed)" : "") << "\n";
  if (!p.acceptingJobs) std::cout << "  not accepting jobs\n";
  ShowResolutions(p);
  // defaultMedia indexes media; a negative value means no default paper, and the block ends there
  // without printable sizes.
  if (p.defaultMedia < 0) {
    std::cout << "  paper: none reported\n";
    return;
  }
  const platform::CupsMedia& m = p.media[p.defaultMedia];
  std::cout << "  paper: " << Printable(m.name) << "\n";
  std::vector<int> shown = p.resolutions;
  // With no fixed list, the sizes are shown at 300, 600 and 1200 DPI, the resolutions the print
  // command accepts.
  if (p.rendersAtAnyResolution || shown.empty()) shown = {300, 600, 1200};
  bool first = true;
  // The printable size in device pixels at each resolution, as the print log shows it.
  for (int dpi : shown) {
    std::string error;
    const auto g = platform::CupsPageGeometry(p, dpi, "", error);
    // A resolution whose geometry cannot be worked out is skipped without a word, so the fit line
    // comes from the first one that has a geometry.
    if (!g) continue;
    char inches[64];
    // Pixels over DPI: a printable width of 4800 pixels at 600 DPI shows as 8.00 in.
    std::snprintf(inches, sizeof inches, "%.2f x %.2f in", g->printableWidth / double(dpi),
                  g->printableHeight / double(dpi));
    // The twelve-card fit is said once, from the first geometry found, before its per-resolution
    // line.
    if (first) {
      std::cout << "  twelve cards " << (TwelveCardsFit(*g) ? "fit" : "do not fit") << " ("
                << inches << " printable; they need " << kTwelveCardsWidthInch << " x "
                << kTwelveCardsHeightInch << " in)\n";
      first = false;
    }
    std::cout << "  printable at " << dpi << " DPI: " << g->printableWidth << " x "
              << g->printableHeight << " pixels (" << inches << "), offset " << g->offsetX << ", "
              << g->offsetY << "\n";
  }
}

int ListPrinters() {
  const platform::CupsCommandLimit limit;
  std::vector<platform::CupsPrinter> printers;
  std::string error;
  // Exit status 1 only when the server cannot be listed; an empty list is reported and still ends
  // with 0.
  if (!platform::ListCupsPrinters(printers, error)) {
    std::cerr << "kelvane: " << Printable(error) << "\n";
    return 1;
  }
  const std::string server = Printable(platform::CupsServerText());
  if (printers.empty()) {
    std::cout << "no printers on " << server << "\n";
    return 0;
  }
  std::cout << "printers on " << server << "\n";
  for (const platform::CupsPrinter& p : printers) ShowPrinter(p);
  return 0;
}

}  // namespace

void AddPrintersCommand(CLI::App& app, int& status) {
  // Name and help text come from the front's table row, so the front lists this command exactly as
  // this program registers it.
  constexpr const HelperCommand& row = HelperCommandRow("printers");
  auto* command = app.add_subcommand(row.name, row.description);
  command->callback([&status] { status = ListPrinters(); });
}

}  // namespace kelvane::cli
