#pragma once
// Shared set-up of the prerequisite window tests: a temporary working folder
// and Wine prefix, a fake process list, recorded dialogs, shell launches and
// status texts, all in one ordered event list, and a loopback server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProcessList.h"
#include "platform/qt/Shell.h"
#include "prerequisite/PrerequisiteWindow.h"
#include "support/ProgramTest.h"
#include "support/RecordingDialogs.h"
#include "support/RefusingPort.h"
#include "support/ScriptedServer.h"

namespace prerequisitetest {

using platform::AnsiText;

// Message boxes go into the shared event list as "message <caption>|<text>".
class EventDialogs : public testsupport::RecordingDialogs {
 public:
  explicit EventDialogs(std::vector<std::string>& events) : events_(events) {}
  void MessageBox(const std::string& text, const std::string& caption) override {
    RecordingDialogs::MessageBox(text, caption);
    events_.push_back("message " + caption + "|" + text);
  }

 private:
  std::vector<std::string>& events_;
};

class PrerequisiteTest : public testsupport::ProgramTest {
 protected:
  static constexpr uint32_t kUnit = 20;

  void SetUp() override {
    PrerequisiteWindow::WaitUnit = kUnit;
    environment.Set("WINEPREFIX", dir.Path() + "/prefix");
    ASSERT_TRUE(std::filesystem::create_directory(dir.Path() + "/prefix"));
    platform::SetProcessListSeam([this] {
      ++processChecks;
      events.push_back("ps");
      if (processChecks == dotnetRunsFor + 1 && installerAddsKey) AddRuntimeKey();
      std::vector<platform::ProcessEntry> list{{1, "/usr/lib/systemd/systemd", "systemd"}};
      if (processChecks <= dotnetRunsFor)
        list.push_back({4242, "/usr/lib/wine/wine64-preloader", "DOTNET.EXE"});
      return list;
    });
    platform::SetShellRecorder([this](const platform::ShellLaunch& launch) {
      launches.push_back(launch);
      events.push_back("launch " + launch.argv.at(0));
      return platform::SE_OK;
    });
    PrerequisiteWindow::StatusObserver = [this](PrerequisiteWindow* window, const AnsiString& text) {
      events.push_back("status " + text);
      statusTimes.push_back(std::chrono::steady_clock::now());
      modalStatus = modalStatus || window->isModal();
    };
  }
  void TearDown() override {
    PrerequisiteWindow::StatusObserver = nullptr;
    PrerequisiteWindow::WaitUnit = 1000;
    platform::SetShellRecorder(nullptr);
    platform::SetProcessListSeam(nullptr);
  }

  void WriteRegistry(const std::string& sections) {
    platform::WriteWholeFile(platform::FromHostPath(dir.Path() + "/prefix/system.reg"),
                             "WINE REGISTRY Version 2\n\n" + sections);
  }
  void AddRuntimeKey() {
    WriteRegistry(
        "[Software\\\\Microsoft\\\\NET Framework Setup\\\\NDP\\\\v4\\\\Full] "
        "1700000000\n\"Release\"=dword:00060636\n");
  }

  std::string Log() const {
    std::string all;
    if (!std::filesystem::exists(dir.Path() + "/log")) return all;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path() + "/log"))
      all += platform::ReadWholeFile(platform::FromHostPath(entry.path().string()));
    return all;
  }
  // Files in a folder whose names contain ".part" (left-over transfers).
  static int PartFiles(const std::string& folder) {
    int n = 0;
    if (!std::filesystem::exists(folder)) return n;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      n += entry.path().filename().string().find(".part") != std::string::npos;
    return n;
  }
  // The events without progress texts ("x/y"), which have a test of their own.
  std::vector<std::string> EventsWithoutProgress() const {
    std::vector<std::string> kept;
    for (const std::string& e : events)
      if (!(e.rfind("status ", 0) == 0 && e.find('/') != std::string::npos)) kept.push_back(e);
    return kept;
  }
  std::string InstallerPath() const { return dir.Path() + "/download/dotnet.exe"; }

  std::vector<std::string> events;
  EventDialogs dialogs{events};
  testsupport::ScriptedServer server;
  std::vector<platform::ShellLaunch> launches;
  std::vector<std::chrono::steady_clock::time_point> statusTimes;
  bool modalStatus = false;
  int processChecks = 0;
  int dotnetRunsFor = 0;          // checks that still see the installer running
  bool installerAddsKey = false;  // the key appears once the installer has gone
};

}  // namespace prerequisitetest
