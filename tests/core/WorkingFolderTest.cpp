/*
 * Tests how the per-user working folder is picked from XDG_DATA_HOME and HOME, and how
 * InstalledWorkingFolder prepares that folder for an installed tree. Each table case sets or
 * unsets both variables through a ScopedEnvironment made anew for that iteration. The
 * InstalledTree fixture builds usr/bin and usr/share/fenwix/Res, with one picture, inside the test
 * folder, and points XDG_DATA_HOME at data inside it, so the folder expected back is data/fenwix.
 * The later tests check that a Res link to the artwork is made, that the user's own Res is kept,
 * that a stale link is replaced, and that Res is left absent when there is no artwork.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/WorkingFolder.h"
#include "support/ProgramTest.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

TEST(WorkingFolder, PerUserFolderFollowsTheEnvironment) {
  struct Case {
    const char* xdgDataHome;  // nullptr: unset
    const char* home;
    fs::path expected;
  };
  // An absolute XDG_DATA_HOME wins and gets fenwix appended. When it is unset, empty or relative,
  // the folder comes from HOME as .local/share/fenwix. With no usable value at all, for example
  // HOME=relative and no XDG_DATA_HOME, the result is an empty path.
  const Case cases[] = {
      {"/data", "/home/u", "/data/fenwix"},
      {nullptr, "/home/u", "/home/u/.local/share/fenwix"},
      {"", "/home/u", "/home/u/.local/share/fenwix"},
      {"relative/data", "/home/u", "/home/u/.local/share/fenwix"},
      {"/data", nullptr, "/data/fenwix"},
      {nullptr, nullptr, ""},
      {nullptr, "relative", ""},
  };
  for (const Case& c : cases) {
    testsupport::ScopedEnvironment environment;
    // A nullptr unsets the variable instead of setting it empty, so the unset case and the empty
    // case are both tested.
    c.xdgDataHome ? environment.Set("XDG_DATA_HOME", c.xdgDataHome) : environment.Unset("XDG_DATA_HOME");
    c.home ? environment.Set("HOME", c.home) : environment.Unset("HOME");
    EXPECT_EQ(PerUserWorkingFolder(), c.expected)
        << "XDG_DATA_HOME=" << (c.xdgDataHome ? c.xdgDataHome : "(unset)")
        << " HOME=" << (c.home ? c.home : "(unset)");
  }
}

// An installed tree: bin/ with share/fenwix/Res beside it.
class InstalledTree : public testsupport::ProgramTest {
 protected:
  void SetUp() override {
    fs::create_directories(dir.Path() + "/usr/bin");
    fs::create_directories(artwork);
    std::ofstream(artwork / "bjt1.jpg") << "picture";
    environment.Set("XDG_DATA_HOME", dir.Path() + "/data");
  }
  const fs::path artwork = dir.Path() + "/usr/share/fenwix/Res";
  // The folder that XDG_DATA_HOME=<dir>/data, set in SetUp, must produce.
  const fs::path perUser = dir.Path() + "/data/fenwix";
};

TEST_F(InstalledTree, FirstStartMakesTheFolderWithTheInstalledArtwork) {
  // The loop runs twice. The second start meets the folder and link already made and must give the
  // same result.
  for (int start = 0; start < 2; ++start) {
    ASSERT_EQ(InstalledWorkingFolder(dir.Path() + "/usr/bin"), perUser) << "start " << start;
    ASSERT_TRUE(fs::is_symlink(perUser / "Res"));
    EXPECT_TRUE(fs::equivalent(perUser / "Res", artwork));
    std::string picture;
    std::ifstream(perUser / "Res/bjt1.jpg") >> picture;
    EXPECT_EQ(picture, "picture");
  }
}

// A real Res directory stays as it is: it is not turned into a link and gets no copy of the
// picture. A link to a path that does not exist is replaced by one to the current artwork.
TEST_F(InstalledTree, ResOfTheUsersOwnIsKeptAndAStaleLinkReplaced) {
  fs::create_directories(perUser / "Res");
  ASSERT_EQ(InstalledWorkingFolder(dir.Path() + "/usr/bin"), perUser);
  EXPECT_FALSE(fs::is_symlink(perUser / "Res"));
  EXPECT_FALSE(fs::exists(perUser / "Res/bjt1.jpg"));

  fs::remove(perUser / "Res");
  fs::create_directory_symlink(dir.Path() + "/old/share/fenwix/Res", perUser / "Res");
  ASSERT_EQ(InstalledWorkingFolder(dir.Path() + "/usr/bin"), perUser);
  EXPECT_TRUE(fs::is_symlink(perUser / "Res"));
  EXPECT_TRUE(fs::equivalent(perUser / "Res", artwork));
}

TEST_F(InstalledTree, NoArtworkLeavesResMissingAndAnUnmakeableFolderGivesNone) {
  fs::remove_all(dir.Path() + "/usr/share");
  ASSERT_EQ(InstalledWorkingFolder(dir.Path() + "/usr/bin"), perUser);
  // symlink_status is used so that a dangling link would also count as present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(perUser / "Res")));

  std::ofstream(dir.Path() + "/file") << "x";
  // XDG_DATA_HOME now names a regular file, so data/fenwix cannot be made under it and the result
  // is an empty path.
  environment.Set("XDG_DATA_HOME", dir.Path() + "/file");
  EXPECT_EQ(InstalledWorkingFolder(dir.Path() + "/usr/bin"), fs::path());
}

}  // namespace
