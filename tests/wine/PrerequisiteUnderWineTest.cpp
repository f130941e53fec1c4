// The prerequisite window against a real Wine prefix: our Windows installer,
// served like the vendor's, starts under Wine, is found running by its name,
// and its key is seen although Wine writes registry changes to system.reg
// only when the prefix's server saves them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "prerequisite/Prerequisite.h"
#include "prerequisite/PrerequisiteFixture.h"
#include "support/WaitFor.h"

using namespace testsupport;
using namespace prerequisitetest;

namespace {

// Runs a shell command with a deadline; its exit code (124 at the deadline).
int RunFor(const std::string& command, int seconds) {
  const int status = std::system(("timeout " + std::to_string(seconds) + " " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PrerequisiteUnderWine : public PrerequisiteTest {
 protected:
  void SetUp() override {
    PrerequisiteTest::SetUp();  // WINEPREFIX: an empty folder of this test
    ASSERT_EQ(RunFor("sh -c 'command -v wine && command -v wineserver' >/dev/null", 10), 0)
        << "Wine is not installed (scripts/setup installs it)";
    platform::SetShellRecorder(nullptr);
    platform::SetProcessListSeam(nullptr);
    environment.Set("WINEDLLOVERRIDES", "mscoree,mshtml=");  // no Mono or Gecko prompts
    environment.Set("WINEDEBUG", "-all");
    environment.Set("FENWIX_DEMO_INSTALL_SECONDS", "1");
    // Wine's server keeps its socket folder under TMPDIR: inside this test's folder.
    ASSERT_TRUE(std::filesystem::create_directory(dir.Path() + "/tmp"));
    environment.Set("TMPDIR", dir.Path() + "/tmp");
    // The prefix's first start; the window's own waits come after it.
    ASSERT_EQ(RunFor("wineboot -i >/dev/null 2>&1", 240), 0) << "wineboot -i failed";
    ASSERT_EQ(RunFor("wineserver -w", 60), 0);
    // A unit long enough for the server's few seconds after the installer.
    PrerequisiteWindow::WaitUnit = 250;
  }
  void TearDown() override {
    RunFor("wineserver -k", 20);  // this test's prefix only
    RunFor("wineserver -w", 20);
    PrerequisiteTest::TearDown();
  }
};

TEST_F(PrerequisiteUnderWine, WindowsInstallerRunsAndItsKeyIsSeenOnceItHasEnded) {
  ASSERT_FALSE(IsNetFramework45Installed());
  const std::string installer = platform::ReadWholeFile(platform::FromHostPath(FENWIX_WINDOWS_INSTALLER));
  ASSERT_EQ(installer.rfind("MZ", 0), 0u);
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse(installer)), step::Close()});
  settings.DotNetUrl = server.Url("/down/dotnet.exe");
  PrerequisiteWindow window(PrerequisiteJob::InstallRuntime, settings, nullptr);
  window.show();
  ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }, std::chrono::seconds(120)));

  EXPECT_EQ(platform::ReadWholeFile(platform::FromHostPath(InstallerPath())), installer);
  EXPECT_EQ(events.back(), "status " + AnsiText(".net4.5安装完成")) << ::testing::PrintToString(events);
  EXPECT_TRUE(IsNetFramework45Installed());
  EXPECT_EQ(dialogs.messages.size(), 1u);  // only the "download done" box
  EXPECT_EQ(Log(), "");
}

}  // namespace
