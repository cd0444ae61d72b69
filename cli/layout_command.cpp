// layout new / set / show: making and reading layout files from the command line.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>

#include "app/layout_file.h"
#include "app/print_layout.h"
#include "cli/commands.h"
#include "cli/layout_loading.h"
#include "cli/option_checks.h"
#include "cli/terminal_text.h"
#include "platform/files/file_lock.h"
#include "platform/text/display_text.h"

namespace kelvane::cli {
namespace {

bool Save(PrintLayout& layout, const std::string& path) {
  std::string error;
  if (SaveLayoutFile(layout, path, error)) return true;
  std::cerr << "kelvane: " << Printable(error) << "\n";
  return false;
}

// How long a command waits for another program's lock on the layout (--wait).
double lockWaitSeconds = platform::kLockWaitSeconds;

// Held from reading the layout to replacing it, so that concurrent edits each land. A lock
// another program holds is said at once, and waited for no longer than --wait.
bool LockOrSay(platform::ExclusiveFileLock& lock, const std::string& path) {
  std::string error;
  const auto waiting = [&path] {
    std::cerr << "kelvane: " << Printable(path)
              << ": another program holds it locked; waiting up to " << lockWaitSeconds << " s\n";
  };
  if (lock.Lock(path, lockWaitSeconds, waiting, error)) return true;
  std::cerr << "kelvane: " << Printable(path) << ": " << error << "; nothing was changed\n";
  return false;
}

// --wait SECONDS on a command that saves the layout: a day at most.
void AddWaitOption(CLI::App& command) {
  command
      .add_option("--wait", lockWaitSeconds,
                  "Seconds to wait for another program that holds the layout locked")
      ->check(kFiniteNumber)
      ->check(CLI::NonNegativeNumber)
      ->check(CLI::Validator(
          [](std::string& value) {
            double seconds = 0;
            CLI::detail::lexical_cast(value, seconds);
            return seconds <= platform::kLockWaitLimitSeconds
                       ? std::string()
                       : value + " s is longer than a day (86400 s), the longest wait";
          },
          ""))
      ->capture_default_str();
}

int New(const std::string& path, bool force) {
  platform::ExclusiveFileLock lock;
  if (!LockOrSay(lock, path)) return 1;
  const auto refuse = [&path] {
    std::cerr << "kelvane: " << Printable(path) << ": already exists (--force replaces it)\n";
    return 1;
  };
  std::error_code ec;
  if (!force && std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return refuse();
  // Made only where nothing is, even when another program makes the file meanwhile.
  PrintLayout layout;
  std::string error;
  if (SaveLayoutFile(layout, path, error, force)) return 0;
  if (!force && error == "could not save " + path + ": already exists") return refuse();
  std::cerr << "kelvane: " << Printable(error) << "\n";
  return 1;
}

struct SetOptions {
  std::string file;
  int card = 0;
  std::optional<std::string> top, bottom, text;
  bool print = false, noPrint = false;
};

// A strip name as saving writes it: the absolute path, without the layout's folder when the
// strip lies in it or below it. An empty name clears the field. false, said, when a relative
// name has no current folder to be taken in (it was deleted while we run).
bool StripName(const std::string& path, const std::string& layoutPath, std::string& name) {
  name.clear();
  if (path.empty()) return true;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) {
    std::cerr << "kelvane: " << Printable(path) << ": cannot be made absolute: " << ec.message()
              << "\n";
    return false;
  }
  name = ShortenStripName(absolute.lexically_normal().string(), layoutPath);
  return true;
}

bool Store(char (&field)[kFieldSize], const std::string& value, const char* what) {
  if (SetCardField(field, value)) return true;
  std::cerr << "kelvane: the " << what << " is " << value.size()
            << " bytes; a layout holds at most 255\n";
  return false;
}

// A strip file name as the layout holds it; '\' is refused, since the layout reads it as a
// folder separator (layouts made on Windows write their names with it).
bool StoreStripName(char (&field)[kFieldSize], const std::string& path,
                    const std::string& layoutPath, const char* what) {
  std::string name;
  if (!StripName(path, layoutPath, name)) return false;
  if (name.find('\\') != std::string::npos) {
    std::cerr << "kelvane: the " << what << " " << Printable(name)
              << " contains '\\', which a layout file reads as a folder separator\n";
    return false;
  }
  return Store(field, name, what);
}

int Set(const SetOptions& o) {
  platform::ExclusiveFileLock lock;
  if (!LockOrSay(lock, o.file)) return 1;
  PrintLayout layout;
  if (!LoadLayoutOrSay(o.file, layout)) return 1;
  CardSlot& card = layout.cards[o.card - 1];
  if (o.top && !StoreStripName(card.topFile, *o.top, o.file, "top strip name")) return 1;
  if (o.bottom && !StoreStripName(card.bottomFile, *o.bottom, o.file, "bottom strip name"))
    return 1;
  if (o.text) {
    // Lines are stored CR LF, as the window's text box gives them; characters as the Windows
    // program reads them, in Windows-1252 where they all have a byte there.
    std::string lines;
    for (char c : *o.text) {
      if (c == '\n' && (lines.empty() || lines.back() != '\r')) lines += '\r';
      lines += c;
    }
    const std::string text = platform::StoredText(lines);
    if (!Store(card.cardText, text, "text")) return 1;
    if (platform::WindowsShowsDifferently(text)) {
      const std::string outside = platform::FirstCharacterOutsideWindows1252(text);
      std::cerr << "kelvane: warning: the text of card " << o.card << " is stored as UTF-8"
                << (outside.empty() ? std::string()
                                    : " (\"" + Printable(outside) + "\" has no Windows-1252 byte)")
                << ", which the Windows program shows differently\n";
    }
  }
  if (o.print) card.printFlag = 1;
  if (o.noPrint) card.printFlag = 0;
  // Saving would drop the card, and with it the text or flag just set.
  const bool setsTextOrFlag = (o.text && !o.text->empty()) || o.print || o.noPrint;
  if (setsTextOrFlag && card.topFile[0] == '\0' && card.bottomFile[0] == '\0') {
    std::cerr << "kelvane: card " << o.card
              << " has no strip name, and the layout file keeps only cards with a strip name: "
                 "give --top or --bottom with its text or print flag\n";
    return 1;
  }
  return Save(layout, o.file) ? 0 : 1;
}

std::string Shown(const StripFolder& folder, const char* name) {
  if (name[0] == '\0') return "-";
  const StripFolder::Place place = folder.Locate(name);
  struct stat status {};
  const bool found =
      fstatat(place.folderFd, place.path.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode);
  return Printable(platform::DisplayText(name)) + (found ? "" : " (missing)");
}

int Show(const std::string& path) {
  PrintLayout layout;
  if (!LoadLayoutOrSay(path, layout)) return 1;
  const StripFolder folder(layout);
  std::cout << "Card  Print  Top strip / Bottom strip / Text\n";
  for (int i = 0; i < kCardCount; ++i) {
    const CardSlot& card = layout.cards[i];
    // Read as the window and the page read it; each line break shows as " / ".
    std::string text;
    const std::string utf8 = platform::DisplayText(card.cardText);
    for (size_t at = 0; at < utf8.size(); ++at) {
      if (utf8[at] == '\r' && at + 1 < utf8.size() && utf8[at + 1] == '\n') continue;
      text += utf8[at] == '\n' || utf8[at] == '\r' ? std::string(" / ") : std::string(1, utf8[at]);
    }
    std::cout << std::setw(4) << i + 1 << "  " << std::left << std::setw(5)
              << (card.printFlag ? "yes" : "no") << std::right << "  "
              << Shown(folder, card.topFile) << "\n"
              << std::string(13, ' ') << Shown(folder, card.bottomFile) << "\n"
              << std::string(13, ' ') << (text.empty() ? "-" : "\"" + Printable(text) + "\"")
              << "\n";
  }
  return 0;
}

}  // namespace

void AddLayoutCommand(CLI::App& app, int& status) {
  auto* layout = app.add_subcommand("layout", "Make, change and show layout files (.dcl)");
  layout->require_subcommand(1);

  auto* create = layout->add_subcommand("new", "Write a layout with twelve empty cards");
  static std::string newFile;
  static bool force = false;
  create->add_option("FILE", newFile, "Layout file to write")->required();
  create->add_flag("--force", force, "Replace an existing file");
  AddWaitOption(*create);
  create->callback([&status] { status = New(newFile, force); });

  auto* set = layout->add_subcommand("set", "Change one card of a layout file");
  static SetOptions o;
  set->add_option("FILE", o.file, "Layout file")->required();
  set->add_option("CARD", o.card, "Card number, 1 to 12")
      ->required()
      ->check(kFiniteNumber)
      ->check(CLI::Range(1, 12));
  set->add_option("--top", o.top, "Top strip file (\"\" for none)");
  set->add_option("--bottom", o.bottom, "Bottom strip file (\"\" for none)");
  set->add_option("--text", o.text, "Text printed between the strips; newlines start lines");
  auto* print = set->add_flag("--print", o.print, "Print this card");
  set->add_flag("--no-print", o.noPrint, "Do not print this card")->excludes(print);
  AddWaitOption(*set);
  set->callback([&status] { status = Set(o); });

  auto* show = layout->add_subcommand("show", "List the twelve cards of a layout file");
  static std::string showFile;
  show->add_option("FILE", showFile, "Layout file")->required();
  show->callback([&status] { status = Show(showFile); });
}

}  // namespace kelvane::cli
