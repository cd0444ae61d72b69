// Which README F1 opens, on trees laid out as an install and a build leave them.
#include "app/help_readme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "# Kelvane\n";
}

TEST(HelpReadme, TheInstalledOneElseTheSourcesOnlyFromTheBuildTree) {
  kelvane_test::TempDir dir;
  const fs::path root = dir.path();
  const fs::path usr = root / "usr";
  const fs::path bare = root / "bare";  // installed without its documents
  const fs::path build = root / "build";
  const fs::path sources = root / "src" / "README.md";
  Touch(usr / "share/doc/kelvane/README.md");
  fs::create_directories(usr / "bin");
  fs::create_directories(bare / "bin");
  fs::create_directories(build / "cli");
  fs::create_directories(build / "tests/app");
  Touch(sources);
  // An install into a folder of the build tree, as `cmake --install` into a work folder.
  Touch(build / "stage/usr/share/doc/kelvane/README.md");
  fs::create_directories(build / "stage/usr/bin");
  fs::create_symlink(usr / "bin", root / "linked-bin");

  const ReadmePlaces places{"../share/doc/kelvane", build, sources};
  struct Case {
    const char* name;
    fs::path program;
    std::string readme;
  };
  const std::string installed = fs::canonical(usr / "share/doc/kelvane/README.md").string();
  const Case cases[] = {
      {"installed", usr / "bin", installed},
      {"installed, through a link", root / "linked-bin", installed},
      {"built", build / "cli", sources.string()},
      {"a test program of the build", build / "tests/app", sources.string()},
      {"staged inside the build tree", build / "stage/usr/bin",
       fs::canonical(build / "stage/usr/share/doc/kelvane/README.md").string()},
      {"installed without it: never the sources'", bare / "bin", ""},
      {"unknown", fs::path(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HelpReadme(c.program, places), c.readme) << c.name;

  // Without the sources any more, a built program has none either.
  fs::remove(sources);
  EXPECT_EQ(HelpReadme(build / "cli", places), "");
}

// The compiled-in places: the README where the install puts it (share/doc/kelvane beside
// bin), and this build and its sources.
TEST(HelpReadme, BuiltPlacesAreThisBuildAndTheInstalledDocuments) {
  const ReadmePlaces places = BuiltReadmePlaces();
  EXPECT_EQ((fs::path("/prefix/bin") / places.installedFolder).lexically_normal(),
            fs::path("/prefix/share/doc/kelvane"));
  EXPECT_TRUE(fs::equivalent(places.buildTree, KELVANE_BINARY_DIR));
  EXPECT_TRUE(fs::equivalent(places.sourceReadme, fs::path(KELVANE_SOURCE_DIR) / "README.md"));
  // This test runs from the build tree, so F1 opens the sources' README here.
  EXPECT_EQ(HelpReadme(RunningProgramFolder(), places), places.sourceReadme.string());
}

}  // namespace
}  // namespace kelvane
