/*
 * Checks how ToHostPath turns Windows-style paths into host paths. Backslashes become slashes. D:
 * maps to $HOME while FENWIX_DRIVE_D is unset, and E: maps through FENWIX_DRIVE_E. ANSI input
 * comes out as UTF-8.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

using platform::ToHostPath;

TEST(Paths, MapsDrivesAndBackslashes) {
  testsupport::ScopedEnvironment environment;
  environment.Set("HOME", "/home/u");
  // The mapping's trailing slash is not doubled: E:\tools\a.zip gives /mnt/e/tools/a.zip.
  environment.Set("FENWIX_DRIVE_E", "/mnt/e/");
  environment.Unset("FENWIX_DRIVE_D");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"D:\\velmor", "/home/u/velmor"},
      {"d:\\velmor\\download\\", "/home/u/velmor/download/"},
      {"D:", "/home/u"},
      {"D:velmor", "/home/u/velmor"},
      {"E:\\tools\\a.zip", "/mnt/e/tools/a.zip"},
      {"/home/u/tools", "/home/u/tools"},
      {"/tmp/w\\Config.ini", "/tmp/w/Config.ini"},
      {"Res\\icon\\a.jpg", "Res/icon/a.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToHostPath(c.in), c.out) << c.in;
}

TEST(Paths, ChinesePathsAreConvertedToUtf8) {
  EXPECT_EQ(ToHostPath(platform::AnsiText("/tmp/工具\\a")), "/tmp/工具/a");
}

TEST(Paths, CurrentDirIsTheProcessDirectory) {
  testsupport::TempFolder dir;
  // The test expects the mapped CurrentDir to be the temporary folder, so that folder must be the
  // working directory.
  EXPECT_EQ(ToHostPath(platform::CurrentDir() + "\\Config.ini"), dir.Path() + "/Config.ini");
}
