/*
 * Picks the README that F1 opens. The installed one, found relative to the program's folder, wins.
 * Otherwise the sources' README is used only when the program runs from inside the build tree.
 * Build-time macros supply the places, and the running folder comes from /proc/self/exe.
 */
#include "app/help_readme.h"

#include <system_error>

#include "app/path_names.h"

namespace kelvane {
namespace {

// Whether path lies inside folder, both taken with their links followed.
bool Inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  const std::filesystem::path f = std::filesystem::weakly_canonical(folder, ec);
  if (ec || f.empty()) return false;
  const std::filesystem::path relative = p.lexically_relative(f);
  // For example, /b/app inside /b gives "app" and so true; /c against /b gives "../c" and so
  // false; a folder against itself gives "." and so true.
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::string HelpReadme(const std::filesystem::path& programFolder, const ReadmePlaces& places) {
  // Without a known program folder, no README is offered.
  if (programFolder.empty()) return "";
  // The program's folder may be reached through a link: ".." is the link target's parent.
  std::error_code ec;
  const std::filesystem::path installed =
      std::filesystem::weakly_canonical(programFolder / places.installedFolder / "README.md", ec);
  if (!ec && IsFile(installed.string())) return installed.string();
  if (!places.buildTree.empty() && Inside(programFolder, places.buildTree) &&
      IsFile(places.sourceReadme.string()))
    return places.sourceReadme.string();
  return "";
}

ReadmePlaces BuiltReadmePlaces() {
  ReadmePlaces places;
#ifdef KELVANE_INSTALLED_README_FOLDER
  places.installedFolder = KELVANE_INSTALLED_README_FOLDER;
#endif
#ifdef KELVANE_BUILD_TREE
  places.buildTree = KELVANE_BUILD_TREE;
#endif
#ifdef KELVANE_SOURCE_README
  places.sourceReadme = KELVANE_SOURCE_README;
#endif
  return places;
}

std::filesystem::path RunningProgramFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Gives an empty path when the link cannot be read.
  return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace kelvane
