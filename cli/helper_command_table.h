// The commands that run in helper programs (helper_commands.h), written once: the front lists
// and starts them from this table, and each helper program names and describes its own commands
// from it, so that `kelvane --help` and a helper's own help say the same. Nothing is run at
// build time to make it: a new helper command is one row here, and its Add...Command in the
// helper program takes its name and description from the row.
#pragma once

#include <string_view>

namespace kelvane::cli {

struct HelperCommand {
  const char* name;
  const char* program;  // the helper program's file name in libexec/kelvane/
  const char* description;
};

inline constexpr HelperCommand kHelperCommands[] = {
    {"print", "kelvane-print",
     "Print every flagged card of a layout on one page: on a CUPS printer (the default one "
     "without --output or --printer), or to a PDF or PNG at the resolution"},
    {"printers", "kelvane-print",
     "List the CUPS printers with their resolutions and printable size"},
    {"scan", "kelvane-scan",
     "Read the strips back from page files and scans (PNG, JPEG, TIFF, PNM/PBM, BMP, PDF): "
     "each strip found is corrected, checked by the card's own checks and written as "
     "IMAGE-NN.raw (or the card binary IMAGE-NN.bin; IMAGE-pP-NN for page P of a file of "
     "several pages)"},
};

// The row of the helper command `name`; a name without a row does not compile.
consteval const HelperCommand& HelperCommandRow(std::string_view name) {
  for (const HelperCommand& command : kHelperCommands)
    if (name == command.name) return command;
  throw "no helper command has this name";
}

}  // namespace kelvane::cli
