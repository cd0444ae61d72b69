// Which README F1 opens: the one installed beside the running program, or, for a program run
// from its build tree, the README of the sources it was built from.
#pragma once

#include <filesystem>
#include <string>

namespace kelvane {

struct ReadmePlaces {
  // The installed README's folder relative to the installed program's folder
  // ("../share/doc/kelvane").
  std::filesystem::path installedFolder;
  std::filesystem::path buildTree;     // the build tree, whose programs are not installed
  std::filesystem::path sourceReadme;  // the README of the sources built there
};

// The README for a program in programFolder: the installed one when it is there, else the
// sources' README for a program inside the build tree; "" when neither applies or exists.
std::string HelpReadme(const std::filesystem::path& programFolder, const ReadmePlaces& places);

// The places this program was built for, and the running program's folder ("" when it cannot
// be read).
ReadmePlaces BuiltReadmePlaces();
std::filesystem::path RunningProgramFolder();

}  // namespace kelvane
