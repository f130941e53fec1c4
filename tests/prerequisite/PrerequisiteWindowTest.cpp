/*
 * Drives PrerequisiteWindow through its jobs against the fixture's fake process list, shell
 * recorder, prefix registry file and scripted loopback server, then compares the ordered list of
 * status texts, message boxes, launches and process checks. In the runtime job, a present .NET 4.5
 * key ends the job at once. A missing key leads to a download, a message, the installer's start,
 * and process polling until the installer is gone. The updater job downloads only. Process
 * matching and the registry check are also tested directly, and some tests use real processes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "prerequisite/Prerequisite.h"
#include "prerequisite/PrerequisiteFixture.h"
#include "settings/SettingsWindow.h"
#include "support/Parts.h"
#include "support/WaitFor.h"

using namespace testsupport;
using namespace prerequisitetest;

// posix_spawn needs the environment array, which the POSIX headers need not declare.
extern char** environ;

namespace {

// 1572864 bytes is 1.5 MiB, which the window shows as "1.50 MB" and reports as AnnouncedSize.
const std::string kHeaders = "HTTP/1.1 200 OK\r\nContent-Length: 1572864\r\n\r\n";

// Shows the window without waiting and runs the loop until its job closed it.
void RunShown(PrerequisiteWindow& window) {
  // show() starts the job, and WaitFor keeps the event loop running until the job hides the
  // window.
  window.show();
  ASSERT_TRUE(window.isVisible());
  ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
}

// With the key already present, the window makes no connection and no process check, and it waits
// about two wait units between its two texts.
TEST_F(PrerequisiteTest, RuntimePresentShowsTheTwoTextsWithoutNetworkAndRunsAgainOnEveryShow) {
  AddRuntimeKey();
  settings.DotNetUrl = server.Url("/down/dotnet.exe");
  PrerequisiteWindow window(PrerequisiteJob::InstallRuntime, settings, nullptr);
  RunShown(window);

  const std::vector<std::string> once{"status " + AnsiText("正在检测.net4.5环境"),
                                      "status " + AnsiText(".net4.5已安装")};
  EXPECT_EQ(events, once);
  ASSERT_EQ(statusTimes.size(), 2u);
  // The tick count counts whole milliseconds: allow for its rounding.
  EXPECT_GE(statusTimes[1] - statusTimes[0], std::chrono::milliseconds(2 * kUnit - 5));
  // The download folder is created even though nothing is fetched.
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/download"));

  // Hidden by its job, the same window runs the job again when shown again.
  RunShown(window);
  // The second run adds the same two texts again.
  EXPECT_EQ(events.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(events.begin() + 2, events.end()), once);
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(processChecks, 0);
  EXPECT_FALSE(window.JobPending());
}

TEST_F(PrerequisiteTest, RuntimeMissingDownloadsStartsAndWaitsForTheInstaller) {
  // A shell line padded to exactly the 1572864 bytes that kHeaders announces.
  const std::string body = std::string("#!/bin/sh\n") + std::string(1572864 - 10, '#');
  // The pause after 512 KB lets the progress show that point.
  server.SetScript({step::ReadRequest(), step::Send(kHeaders), step::Send(body.substr(0, 524288)),
                    step::Pause(150), step::Send(body.substr(524288)), step::Close()});
  settings.DotNetUrl = server.Url("/down/dotnet.exe");
  // The first three checks still list the installer. The fourth finds it gone and, because
  // installerAddsKey is set, writes the key first, so four "ps" events come before the final
  // status.
  dotnetRunsFor = 3;
  installerAddsKey = true;
  PrerequisiteWindow window(PrerequisiteJob::InstallRuntime, settings, nullptr);
  RunShown(window);

  const std::vector<std::string> expected{
      "status " + AnsiText("正在检测.net4.5环境"),
      "status " + AnsiText(".net4.5未安装"),
      "status " + AnsiText("正在下载.net4.5安装包"),
      "status " + AnsiText(".net4.5下载完成"),
      "message " + AnsiText("提示") + "|" + AnsiText(".net4.5下载完成。点击确定后开始安装。"),
      "launch " + InstallerPath(),
      "ps",
      "ps",
      "ps",
      "ps",
      "status " + AnsiText(".net4.5安装完成"),
  };
  EXPECT_EQ(EventsWithoutProgress(), expected);

  std::vector<std::string> progress;
  for (const std::string& e : events)
    if (e.rfind("status ", 0) == 0 && e.find('/') != std::string::npos) progress.push_back(e.substr(7));
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), "0/1.50 MB");
  // The 524288 bytes sent before the 150 ms pause appear as 512 KB.
  EXPECT_NE(std::find(progress.begin(), progress.end(), "512 KB/1.50 MB"), progress.end());
  EXPECT_EQ(progress.back(), "1.50 MB/1.50 MB");
  EXPECT_EQ(window.AnnouncedSize(), 1572864);

  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].rfind("GET /down/dotnet.exe HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(platform::ReadWholeFile(platform::FromHostPath(InstallerPath())), body);
  EXPECT_EQ(PartFiles(dir.Path() + "/download"), 0);
  ASSERT_EQ(launches.size(), 1u);
  // The installer is started with no arguments and no working folder.
  EXPECT_EQ(launches[0].argv.size(), 1u);  // no parameters
  EXPECT_TRUE(launches[0].directory.empty());
  EXPECT_EQ(Log(), "");
}

TEST_F(PrerequisiteTest, RealInstallerRunsAndIsWaitedForUntilItHasAddedTheKey) {
  // Started for real and found in the real process list by its name.
  platform::SetShellRecorder(nullptr);
  platform::SetProcessListSeam(nullptr);
  // After 0.4 s the script appends the key line. Each eight-backslash run in the C++ literal
  // becomes four in the shell's single quotes, which printf turns into two, the same escaping
  // AddRuntimeKey writes.
  const std::string installer =
      "#!/bin/sh\n"
      "sleep 0.4\n"
      "printf '[Software\\\\\\\\Microsoft\\\\\\\\NET Framework Setup\\\\\\\\NDP\\\\\\\\v4\\\\\\\\Full] "
      "1\\n' >> \"$WINEPREFIX/system.reg\"\n";
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse(installer)), step::Close()});
  settings.DotNetUrl = server.Url("/down/dotnet.exe");
  PrerequisiteWindow window(PrerequisiteJob::InstallRuntime, settings, nullptr);
  const auto started = std::chrono::steady_clock::now();
  RunShown(window);

  // The window finishes only after the script has exited, so at least its 0.4 s sleep has passed.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
  EXPECT_EQ(events.back(), "status " + AnsiText(".net4.5安装完成"));
  EXPECT_TRUE(IsNetFramework45Installed());
  EXPECT_EQ(dialogs.messages.size(), 1u);  // only the "download done" box
}

TEST_F(PrerequisiteTest, FailedDownloadKeepsTheEarlierInstallerStartsItAndClosesWithoutTheRuntime) {
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse("gone", "404 Not Found")), step::Close()});
  settings.DotNetUrl = server.Url("/down/dotnet.exe");
  ASSERT_TRUE(std::filesystem::create_directory(dir.Path() + "/download"));
  const std::string earlier = "#!/bin/sh\nexit 0\n";
  // An installer from an earlier run, which the failed download must neither remove nor overwrite.
  platform::WriteWholeFile(platform::FromHostPath(InstallerPath()), earlier);
  PrerequisiteWindow window(PrerequisiteJob::InstallRuntime, settings, nullptr);
  RunShown(window);

  // No installer is in the fake list and the key never appears, so one process check ends the wait
  // and no installed status follows.
  const std::vector<std::string> expected{
      "status " + AnsiText("正在检测.net4.5环境"),
      "status " + AnsiText(".net4.5未安装"),
      "status " + AnsiText("正在下载.net4.5安装包"),
      "message Orvane|" + AnsiText("网络出错,请联系客服"),
      "launch " + InstallerPath(),
      "ps",
  };
  EXPECT_EQ(EventsWithoutProgress(), expected);
  EXPECT_EQ(platform::ReadWholeFile(platform::FromHostPath(InstallerPath())), earlier);
  EXPECT_EQ(PartFiles(dir.Path() + "/download"), 0);
  const std::string log = Log();
  // The log entry carries the location name, the exception class and its message;
  // unit1DownLoadDoNet2 is never reached.
  EXPECT_NE(log.find(" Log: unit1DownLoadDoNet1" + AnsiText(" 异常类名称:") +
                     "EBlkHTTPProtocolException\r\n" + AnsiText("异常信息:")),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("unit1DownLoadDoNet2"), std::string::npos);
}

TEST_F(PrerequisiteTest, WithoutAnyInstallerTheStartFailsSilently) {
  RefusingPort refusing;
  settings.DotNetUrl = refusing.Url("/down/dotnet.exe");
  PrerequisiteWindow window(PrerequisiteJob::InstallRuntime, settings, nullptr);
  RunShown(window);
  // With no installer on disk there is nothing to start, and no second dialog reports that.
  EXPECT_TRUE(launches.empty());
  ASSERT_EQ(dialogs.messages.size(), 1u);  // only the network message
  EXPECT_EQ(dialogs.messages[0].text, AnsiText("网络出错,请联系客服"));
  EXPECT_NE(Log().find("unit1DownLoadDoNet1"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(InstallerPath()));
}

TEST_F(PrerequisiteTest, ModalUpdaterFetchWritesTheUpdaterWithoutProgress) {
  const std::string updater = std::string("MZ") + std::string(300000, '\x01');
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse(updater)), step::Close()});
  settings.UpdaterUrl = server.Url("/fenwix/AutoUpdate.exe");
  settings.DotNetUrl = server.Url("/down/dotnet.exe");
  // The status observer records whether the window was modal while it showed a text.
  RunPrerequisiteWindow(PrerequisiteJob::FetchUpdater,
                        settings);  // returns once the job has closed the window

  EXPECT_TRUE(modalStatus);
  const std::vector<std::string> expected{"status " + AnsiText("正在下载自动更新程序"),
                                          "status " + AnsiText("自动更新程序下载完成")};
  // Exactly two texts: the updater download shows no progress, and only one request is made even
  // though DotNetUrl is set.
  EXPECT_EQ(events, expected);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].rfind("GET /fenwix/AutoUpdate.exe HTTP/1.1\r\n", 0), 0u);
  // The updater is written under a relative name in the test's working folder, with no .part file
  // left behind.
  EXPECT_EQ(platform::ReadWholeFile("AutoUpdate.exe"), updater);
  EXPECT_EQ(PartFiles(dir.Path()), 0);
}

TEST_F(PrerequisiteTest, UpdaterFetchWithTheHostUnreachableWritesNothing) {
  RefusingPort closed;
  settings.UpdaterUrl = closed.Url("/fenwix/AutoUpdate.exe");
  PrerequisiteWindow window(PrerequisiteJob::FetchUpdater, settings, nullptr);
  RunShown(window);

  const std::vector<std::string> expected{"status " + AnsiText("正在下载自动更新程序"),
                                          "message Orvane|" + AnsiText("网络出错,请联系客服")};
  EXPECT_EQ(events, expected);
  EXPECT_FALSE(platform::FileExists("AutoUpdate.exe"));
  EXPECT_EQ(PartFiles(dir.Path()), 0);
  EXPECT_NE(Log().find(" Log: unit1DownLoadAutoUpdate" + AnsiText(" 异常类名称:")), std::string::npos);
}

TEST_F(PrerequisiteTest, SettingsWindowManualCheckRunsTheSameWindowEachTime) {
  AddRuntimeKey();
  settings.DownloadRoot = "D:\\velmor";
  SettingsWindow settingsWindow(settings, nullptr);
  settingsWindow.show();
  for (int press = 1; press <= 2; ++press) {
    // Each press must reuse the single PrerequisiteWindow child, shown non-modal, and add exactly
    // the two texts of a present runtime.
    FindPart<skin::Button>(settingsWindow, "runtimeCheckButton")->click();
    const auto windows = settingsWindow.findChildren<PrerequisiteWindow*>();
    ASSERT_EQ(windows.size(), 1);
    ASSERT_TRUE(windows[0]->isVisible());
    EXPECT_FALSE(windows[0]->isModal());
    ASSERT_TRUE(WaitFor([&] { return !windows[0]->isVisible(); }));
    EXPECT_EQ(events.size(), 2u * press);
    EXPECT_EQ(events.back(), "status " + AnsiText(".net4.5已安装"));
  }
  EXPECT_TRUE(settingsWindow.isVisible());
}

TEST_F(PrerequisiteTest, UnknownJobDoesNothing) {
  PrerequisiteWindow window(static_cast<PrerequisiteJob>(2), settings,
                            nullptr);  // a job the window does not know
  window.show();
  // The job ends without acting; five wait units later the window is still shown and nothing has
  // been recorded.
  ASSERT_TRUE(WaitFor([&] { return !window.JobPending(); }));
  RunEventsFor(std::chrono::milliseconds(5 * kUnit));
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(events.empty());
}

// A process matches when its name, or the last part of its executable path, equals the wanted name
// in any ASCII case. For a process named wine or wine64, its arguments are checked too, with
// backslash also a separator.
TEST_F(PrerequisiteTest, ProcessIsFoundByTheExecutableOrProcessNameInAnyAsciiCase) {
  struct Case {
    platform::ProcessEntry process;
    bool found;
  } cases[] = {
      {{7, "/opt/setup/DotNet.EXE", ""}, true},
      {{7, "dotnet.exe", ""}, true},                                 // the whole path
      {{7, "/usr/lib/wine/wine64-preloader", "dotnet.exe"}, true},   // a Wine program
      {{7, "/bin/sh", "DOTNET.EXE"}, true},                          // a script
      {{7, "/opt/\xd0\x94\xd0\xbe\xd1\x82/dotnet.exe", "x"}, true},  // any characters before
      {{7, "/opt/mydotnet.exe", "mydotnet.exe"}, false},
      {{7, "/opt/dotnet.exe/setup", "setup"}, false},
      {{7, "/opt/dotnet.exe.old", "dotnet.exe.old"}, false},
      {{7, "/opt/dotnet", "dotnet"}, false},
      {{7, "", ""}, false},
      // Wine's loader while it starts the program: its script, then the loader itself.
      {{7, "/usr/bin/dash", "wine", {"/bin/sh", "/usr/bin/wine", "/d/download/DotNet.exe"}}, true},
      {{7, "/usr/lib/wine/wine64", "wine64", {"/usr/lib/wine/wine64", "C:\\x\\dotnet.exe"}}, true},
      {{7, "/usr/lib/wine/wine64", "wine64", {"/usr/lib/wine/wine64", "setup.exe", "dotnet.exe.log"}}, false},
      {{7, "/usr/bin/vim", "vim", {"vim", "dotnet.exe"}}, false},  // only Wine's loader counts
  };
  PrerequisiteWindow window(PrerequisiteJob::InstallRuntime, settings, nullptr);
  for (const Case& c : cases) {
    // The seam is replaced for each case, so every check sees init plus just that one process.
    platform::SetProcessListSeam([&] {
      return std::vector<platform::ProcessEntry>{{1, "/sbin/init", "init"}, c.process};
    });
    EXPECT_EQ(window.IsProcessRunning("dotnet.exe"), c.found) << c.process.exePath << " / " << c.process.name;
  }
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(PrerequisiteTest, ProcessCheckSeesARealProgramNamedDotnetExe) {
  platform::SetProcessListSeam(nullptr);
  // A name of this test's own, so programs of tests running beside it do not count.
  const std::string name = "DotNet-" + std::to_string(::getpid()) + ".EXE";
  const std::string program = dir.File(name);
  std::filesystem::copy_file("/bin/sleep", program);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  PrerequisiteWindow window(PrerequisiteJob::InstallRuntime, settings, nullptr);
  // Differs from the spawned file's name only in letter case.
  const AnsiString wanted = "dotnet-" + std::to_string(::getpid()) + ".exe";
  const bool found = window.IsProcessRunning(wanted);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(found);
  // The child was killed and reaped before this check, so it must no longer be found.
  EXPECT_FALSE(window.IsProcessRunning(wanted));
}

TEST_F(PrerequisiteTest, UnreadableProcessListIsReportedAndClosesTheWindow) {
  // The listing throws EOSError, and the check must turn it into false, a message box, a log entry
  // and a hidden window.
  platform::SetProcessListSeam([]() -> std::vector<platform::ProcessEntry> {
    throw EOSError("Cannot list processes: Permission denied");
  });
  PrerequisiteWindow window(static_cast<PrerequisiteJob>(2), settings,
                            nullptr);  // a job the window does not know
  // The unknown job leaves the window open, so only the failed check can hide it.
  window.show();
  EXPECT_FALSE(window.IsProcessRunning("dotnet.exe"));
  EXPECT_FALSE(window.isVisible());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, AnsiText("检测程序是否运行时错误，请联系客服"));
  EXPECT_NE(Log().find(" Log: unit1FindProcess" + AnsiText(" 异常类名称:") + "EOSError\r\n" +
                       AnsiText("异常信息:") + "Cannot list processes: Permission denied"),
            std::string::npos);
}

// Only the v4 Full key counts. A Client key alone is not enough, and a missing system.reg reads as
// not installed, without any dialog.
TEST_F(PrerequisiteTest, RuntimeKeyFromThePrefix) {
  EXPECT_FALSE(IsNetFramework45Installed());  // no system.reg
  WriteRegistry("[Software\\\\Microsoft\\\\NET Framework Setup\\\\NDP\\\\v4\\\\Client] 1\n");
  EXPECT_FALSE(IsNetFramework45Installed());
  AddRuntimeKey();
  EXPECT_TRUE(IsNetFramework45Installed());
  EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
