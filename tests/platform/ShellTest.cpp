/*
 * Checks ShellExecute, which decides from a file's kind how to start it and returns Windows-style
 * codes, above 32 on success. A URL, a www name or a document goes to xdg-open. A script or native
 * binary with its run bit runs directly, with its parameters split by Windows quoting rules. A
 * *.exe gets its run bit, and a Windows program runs through the wine found on PATH. The fixture
 * installs a recorder that stores each launch instead of starting it, so most tests compare argv;
 * the detached test removes the recorder and runs a real script.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/Files.h"
#include "platform/qt/Shell.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

namespace {

// The bytes are written first and the mode set after, so each file's run bit is exactly what its
// case asks for.
void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  platform::WriteWholeFile(path, bytes);
  ::chmod(path.c_str(), mode);
}

// True when the owner's execute bit is set; a file that does not exist counts as not executable.
bool Executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CreateDir("bin");
    // The recorder keeps each launch and reports SE_OK, so no process is started.
    platform::SetShellRecorder([this](const platform::ShellLaunch& launch) {
      launches.push_back(launch);
      return platform::SE_OK;
    });
  }
  // Setting the recorder back to null makes later launches start real processes.
  void TearDown() override { platform::SetShellRecorder(nullptr); }
  // Runs an "open" and returns the first recorded argv, or an empty list when nothing was
  // launched. A result of 32 or less fails the test.
  std::vector<std::string> Started(const std::string& file, const std::string& parameters = "") {
    launches.clear();
    const int result = platform::ShellExecute("open", file, parameters, "");
    EXPECT_GT(result, 32) << file;
    return launches.empty() ? std::vector<std::string>{} : launches[0].argv;
  }
  testsupport::TempFolder dir;
  testsupport::ScopedEnvironment environment;
  std::vector<platform::ShellLaunch> launches;
};

TEST_F(ShellTest, DecidesBetweenRunningAProgramAndOpeningTheFile) {
  // Relative names resolve against the temporary folder, so the expected argv hold absolute paths.
  const std::string here = dir.Path() + "/";
  WriteFile("run.sh", "#!/bin/sh\n", 0755);
  WriteFile("tool",
            std::string("\x7f"
                        "ELF\x02\x01",
                        6),
            0755);
  WriteFile("setup.exe", "MZ\x90\x00 windows program", 0644);
  WriteFile("native.exe", "#!/bin/sh\n", 0644);
  WriteFile("readme.txt", "hello", 0644);
  WriteFile("bin/wine", "#!/bin/sh\n", 0755);

  EXPECT_EQ(Started("http://home.test/"), (std::vector<std::string>{"xdg-open", "http://home.test/"}));
  EXPECT_EQ(Started("www.home.test"), (std::vector<std::string>{"xdg-open", "www.home.test"}));
  // The parameter text splits into a, b c and d"e: quotes group blanks, and a backslash before a
  // quote keeps the quote.
  EXPECT_EQ(Started("run.sh", "a \"b c\" d\\\"e"),
            (std::vector<std::string>{here + "run.sh", "a", "b c", "d\"e"}));
  EXPECT_EQ(Started(here + "tool"), (std::vector<std::string>{here + "tool"}));
  // A document is opened on its own, and its parameters are dropped.
  EXPECT_EQ(Started("readme.txt", "ignored"), (std::vector<std::string>{"xdg-open", here + "readme.txt"}));
  // A *.exe is a program: it gets its run bit whatever runs it.
  EXPECT_EQ(Started("native.exe", "1.0.0.2"), (std::vector<std::string>{here + "native.exe", "1.0.0.2"}));
  EXPECT_TRUE(Executable("native.exe"));
  // Only the temporary bin folder is on PATH, so the wine found is the script written there.
  environment.Set("PATH", (here + "bin"));
  EXPECT_EQ(Started("setup.exe", "/q"),
            (std::vector<std::string>{here + "bin/wine", here + "setup.exe", "/q"}));
  EXPECT_TRUE(Executable("setup.exe"));
  EXPECT_FALSE(platform::WineMissingFor("setup.exe"));
  // Without wine a Windows program is not started at all (no opener runs it).
  environment.Set("PATH", "/nonexistent");
  launches.clear();
  EXPECT_EQ(platform::ShellExecute("open", "setup.exe", "", ""), platform::SE_ERR_NOASSOC);
  EXPECT_TRUE(launches.empty());
  // Once wine cannot be found, WineMissingFor is true for an existing Windows program. The loop
  // below lists files for which it stays false.
  EXPECT_TRUE(platform::WineMissingFor("setup.exe"));
  EXPECT_TRUE(platform::WineMissingFor(here + "setup.exe"));
  for (const char* file : {"native.exe", "readme.txt", "missing.exe", "bin", "http://home.test/", ""})
    EXPECT_FALSE(platform::WineMissingFor(file)) << file;
  // A Windows drive path is a file, not a URL scheme.
  environment.Set("FENWIX_DRIVE_D", dir.Path());
  // D: maps to the temporary folder, so D:\run.sh is that script rather than a URL with scheme D.
  EXPECT_EQ(Started("D:\\run.sh"), (std::vector<std::string>{here + "run.sh"}));
}

TEST_F(ShellTest, FailuresComeBackAsWindowsCodes) {
  struct Case {
    const char* operation;
    const char* file;
    int code;
  } cases[] = {
      {"open", "missing.exe", platform::SE_ERR_FNF},
      {"open", "no-such-folder/setup.exe", platform::SE_ERR_PNF},
      {"open", "", platform::SE_ERR_FNF},
      {"print", "http://home.test/", platform::SE_ERR_NOASSOC},
  };
  // A missing file gives SE_ERR_FNF, a missing folder SE_ERR_PNF, and an operation other than open
  // SE_ERR_NOASSOC, each without a launch.
  for (const Case& c : cases)
    EXPECT_EQ(platform::ShellExecute(c.operation, c.file, "", ""), c.code) << c.file;
  EXPECT_TRUE(launches.empty());
}

TEST_F(ShellTest, StartsAScriptDetachedAndLeavesNoZombie) {
  platform::SetShellRecorder(nullptr);
  // The script writes its argument and its own pid to a temporary file and then renames it, so the
  // test never reads a half-written marker.
  WriteFile("mark.sh", "#!/bin/sh\necho \"$1 $$\" > marker.tmp && mv marker.tmp marker.txt\n", 0755);
  WriteFile("plain.sh", "#!/bin/sh\n", 0644);  // no run bit and not an .exe
  EXPECT_EQ(platform::ShellExecute("open", "mark.sh", "started", ""), platform::SE_OK);
  ASSERT_TRUE(testsupport::WaitFor([] { return platform::FileExists("marker.txt"); }));
  std::istringstream marker(platform::ReadWholeFile("marker.txt"));
  std::string word;
  int pid = 0;
  marker >> word >> pid;
  EXPECT_EQ(word, "started");
  // A zombie keeps its /proc entry until its parent waits for it.
  const std::string entry = "/proc/" + std::to_string(pid);
  // The /proc entry goes away only after the finished script has been reaped, which shows the
  // launcher leaves no zombie. Five seconds allow for a slow exit.
  EXPECT_TRUE(
      testsupport::WaitFor([&] { return ::access(entry.c_str(), F_OK) != 0; }, std::chrono::seconds(5)));
  // A script without its run bit that is not a *.exe is refused with SE_ERR_ACCESSDENIED.
  EXPECT_EQ(platform::ShellExecute("open", "plain.sh", "", ""), platform::SE_ERR_ACCESSDENIED);
}

TEST(SplitCommandLine, WindowsQuotingRules) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"  a   b ", {"a", "b"}},
      {"\"C:\\Program Files\\x\" y", {"C:\\Program Files\\x", "y"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"\"\"", {""}},
      {"1.0.0.2", {"1.0.0.2"}},
  };
  // In a\\"b c", the two backslashes before the quote become one and the quote opens a group,
  // which gives a\b c.
  for (const Case& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << c.line;
}

}  // namespace
