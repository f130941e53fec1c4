#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "core/ApplicationState.h"
#include "core/SizeText.h"
#include "mainwindow/MainWindow.h"
#include "panels/ItemPanel.h"
#include "panels/Refresher.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/Files.h"
#include "platform/MessageLoop.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Timer.h"
#include "settings/SettingsWindow.h"
#include "support/FileSizeLimit.h"
#include "support/ProgramTest.h"
#include "support/RecordingDialogs.h"
#include "support/ScriptedServer.h"
#include "support/WaitFor.h"

using platform::AnsiText;
using namespace testsupport;

namespace {

std::string ZipHolding(const std::vector<std::pair<std::string, std::string>>& entries,
                       const std::string& path) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [entry, content] : entries) {
    zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
    zip_int64_t index = zip_file_add(z, entry.c_str(), src, ZIP_FL_ENC_UTF_8);
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>((S_IFREG | 0755) << 16));
  }
  zip_close(z);
  return platform::ReadWholeFile(path);
}

std::string ZipHolding(const std::string& entry, const std::string& content, const std::string& path) {
  return ZipHolding({{entry, content}}, path);
}

class DownloadTest : public testsupport::ProgramTest {
 protected:
  void SetUp() override {
    ReadFileName();
    AppState().DownloadRoot = "D:\\root";
    ASSERT_TRUE(platform::CreateDir("root"));
    ASSERT_TRUE(platform::CreateDir("root\\download"));
    ItemPanel::RetryDelay = 20;
    panel.actionButton->setEnabled(true);
    ItemPanel::SetCaption(panel.nameLabel, "tool");
    panel.BaseUrl = server.Url("/soft/tool/");
    panel.ZipName = "10.zip";
  }
  void TearDown() override {
    platform::SetShellRecorder(nullptr);
    ItemPanel::RetryDelay = 1000;
  }
  std::string Log() {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path() + "/log"))
      all += platform::ReadWholeFile(platform::FromHostPath(entry.path().string()));
    return all;
  }
  RecordingDialogs dialogs;
  ScriptedServer server;
  ItemPanel panel;
};

TEST_F(DownloadTest, SavesUnpacksAndThenStartsTheProgram) {
  const std::string script = "#!/bin/sh\necho started > \"$PWD/marker.txt\"\n";
  const std::string zip = ZipHolding("tool.exe", script, dir.File("source.zip"));
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse(zip)), step::Close()});

  panel.ActionButtonClick();

  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].rfind("GET /soft/tool/10.zip HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(platform::ReadWholeFile("root/download/tool.zip"), zip);
  EXPECT_EQ(platform::ReadWholeFile("root/tool/tool.exe"), script);
  EXPECT_EQ(ItemPanel::Caption(panel.actionButton), AnsiText("打开"));
  const int32_t size = static_cast<int32_t>(zip.size());
  EXPECT_EQ(ItemPanel::Caption(panel.progressLabel),
            SizeText(size) + "/" + SizeText(size) + AnsiText("下载成功！"));
  EXPECT_TRUE(panel.actionButton->isEnabled());
  EXPECT_FALSE(AppState().DownloadBusy || panel.KeepEnabled || panel.Downloading);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("root/download")),
                          std::filesystem::directory_iterator()),
            2);  // tool/ and tool.zip: no temporary file left

  panel.ActionButtonClick();  // "打开": the real program runs, in its own folder
  EXPECT_TRUE(WaitFor([&] { return platform::FileExists("root/tool/marker.txt"); }));
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(DownloadTest, WindowsProgramRunsUnderWineOrTellsThatWineIsMissing) {
  std::vector<platform::ShellLaunch> launches;
  platform::SetShellRecorder([&](const platform::ShellLaunch& l) {
    launches.push_back(l);
    return platform::SE_OK;
  });
  ASSERT_TRUE(platform::CreateDir("root\\tool"));
  platform::WriteWholeFile("root\\tool\\tool.exe", std::string("MZ\x90\0windows", 10));
  ItemPanel::SetCaption(panel.actionButton, AnsiText("打开"));
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  ASSERT_TRUE(platform::CreateDir("bin"));
  platform::WriteWholeFile("bin/wine", "#!/bin/sh\n");
  ::chmod("bin/wine", 0755);

  setenv("PATH", (dir.Path() + "/bin").c_str(), 1);
  panel.ActionButtonClick();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].argv,
            (std::vector<std::string>{dir.Path() + "/bin/wine", dir.Path() + "/root/tool/tool.exe"}));
  EXPECT_EQ(launches[0].directory, dir.Path() + "/root/tool");
  EXPECT_TRUE(dialogs.messages.empty());

  setenv("PATH", "/nonexistent", 1);
  panel.ActionButtonClick();
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(launches.size(), 1u);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text,
            AnsiText("该工具是Windows程序，需要先安装Wine才能运行，请安装Wine后再打开"));
  const std::string log = Log();
  EXPECT_NE(log.find("unit2MlSkinButton1Click3"), std::string::npos) << log;
  EXPECT_NE(log.find("tool.exe: it is a Windows program and Wine is not installed"), std::string::npos)
      << log;
}

TEST_F(DownloadTest, ButtonStaysDisabledWhileTheArchiveIsUnpacked) {
  const std::string zip =
      ZipHolding({{"tool.exe", "#!/bin/sh\n"}, {"data.bin", std::string(100000, 'd')}, {"more.bin", "more"}},
                 dir.File("source.zip"));
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse(zip)), step::Close()});
  // A message that posts itself again runs at every pump of the unpack; the
  // refresher ticks there too.
  std::vector<bool> enabledWhileOpen;
  bool sampling = true;
  std::unique_ptr<platform::MessageWindow> sampler;
  sampler = std::make_unique<platform::MessageWindow>([&](uint32_t, uintptr_t, intptr_t) {
    RefreshButtons({&panel});
    if (ItemPanel::Caption(panel.actionButton) == AnsiText("打开"))
      enabledWhileOpen.push_back(panel.actionButton->isEnabled());
    if (sampling) sampler->Post(1);
  });
  sampler->Post(1);
  panel.ActionButtonClick();
  sampling = false;
  ASSERT_FALSE(enabledWhileOpen.empty());  // the unpack pumped
  EXPECT_EQ(std::count(enabledWhileOpen.begin(), enabledWhileOpen.end(), true), 0);
  EXPECT_TRUE(platform::FileExists("root/tool/more.bin"));
  EXPECT_TRUE(panel.actionButton->isEnabled());
  EXPECT_FALSE(panel.Unpacking);
}

TEST_F(DownloadTest, ProgressLabelsAndTheTessalineProgram) {
  std::vector<platform::ShellLaunch> launches;
  platform::SetShellRecorder([&](const platform::ShellLaunch& l) {
    launches.push_back(l);
    return platform::SE_OK;
  });
  ItemPanel::SetCaption(panel.nameLabel, "Tessaline");
  // The program is already there from an earlier unpack.
  ASSERT_TRUE(platform::CreateDir("root\\Tessaline"));
  platform::WriteWholeFile("root\\Tessaline\\" + AnsiText("Tessaline商家版.exe"), "#!/bin/sh\n");
  std::vector<std::string> labels;
  server.SetScript({step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n"),
                    step::SendPattern(1048576), step::Close()});
  panel.ActionButtonClick();
  // Not a zip: the unpack fails once, and the second run starts the program.
  EXPECT_EQ(ItemPanel::Caption(panel.progressLabel), "1.00 MB/1.00 MB" + AnsiText("下载成功！"));
  EXPECT_EQ(platform::FileSize("root/download/Tessaline.zip"), 1048576);
  EXPECT_NE(Log().find("unit2MlSkinButton1Click4"), std::string::npos);
  EXPECT_EQ(panel.RetryCount, 1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].argv[0], dir.Path() + "/root/Tessaline/Tessaline商家版.exe");
  EXPECT_FALSE(AppState().DownloadBusy);
}

TEST_F(DownloadTest, LabelCountsUpWhileTheWindowsStayAlive) {
  // 200 KB in 20 slices 15 ms apart; a window timer samples the label meanwhile.
  server.SetScript({step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nContent-Length: 204800\r\n\r\n"),
                    step::SendSlowly(std::string(204800, 'x'), 10240, 15), step::Close()});
  std::vector<std::string> seen;
  platform::Timer sampler;
  sampler.SetInterval(5);
  sampler.OnTimer = [&] {
    std::string label = ItemPanel::Caption(panel.progressLabel);
    if (seen.empty() || seen.back() != label) seen.push_back(label);
  };
  panel.ActionButtonClick();
  sampler.SetEnabled(false);
  EXPECT_GE(seen.size(), 4u);  // several counts on the way were on screen
  EXPECT_NE(std::find_if(seen.begin(), seen.end(),
                         [](const std::string& l) {
                           return l != "0/200 KB" && l.find("KB/200 KB") != std::string::npos &&
                                  l.rfind("200 KB/", 0) != 0;
                         }),
            seen.end());  // a count between the two ends
}

TEST_F(DownloadTest, FiveFailedAttemptsThenGiveUp) {
  server.SetScript(
      {step::ReadRequest(), step::Send(HttpResponse("oops", "500 Internal Server Error")), step::Close()});
  panel.versionTimer.SetEnabled(false);
  panel.ActionButtonClick();
  EXPECT_EQ(server.Requests().size(), 5u);
  EXPECT_EQ(ItemPanel::Caption(panel.progressLabel), AnsiText("请重新下载！"));
  EXPECT_EQ(panel.RetryCount, 0);
  EXPECT_TRUE(panel.versionTimer.Enabled());  // a fresh version query
  EXPECT_FALSE(AppState().DownloadBusy || panel.KeepEnabled || panel.Downloading);
  EXPECT_FALSE(platform::FileExists("root/download/tool.zip"));
  std::string log = Log();
  size_t reports = 0;
  for (size_t pos = 0; (pos = log.find("unit2MlSkinButton1Click1", pos)) != std::string::npos; ++pos)
    ++reports;
  EXPECT_EQ(reports, 5u);
  EXPECT_NE(log.find("HTTP/1.1 500 Internal Server Error"), std::string::npos);
}

TEST_F(DownloadTest, FailingFileWritesAreAFailedDownload) {
  // In a child whose files stop at 64 KiB, as on a full disk.
  platform::WriteWholeFile("root\\download\\tool.zip", "older archive");
  server.SetScript(
      {step::ReadRequest(), step::Send(HttpResponse(std::string(256 * 1024, 'z'))), step::Close()});
  panel.versionTimer.SetEnabled(false);
  const std::string result = RunWithFileSizeLimit(64 * 1024, [&] {
    panel.ActionButtonClick();
    return ItemPanel::Caption(panel.progressLabel) + "|" + ItemPanel::Caption(panel.actionButton) + "|" +
           std::to_string(panel.RetryCount) + (panel.versionTimer.Enabled() ? "|query" : "|no query");
  });
  EXPECT_EQ(result, AnsiText("请重新下载！") + "|" + AnsiText("下载") + "|0|query");
  EXPECT_EQ(server.Requests().size(), 5u);
  EXPECT_EQ(platform::ReadWholeFile("root/download/tool.zip"), "older archive");
  EXPECT_FALSE(platform::DirectoryExists("root/tool"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("root/download")),
                          std::filesystem::directory_iterator()),
            2);  // tool/ and tool.zip: no temporary file left
}

TEST_F(DownloadTest, AnItemNameLeadingElsewhereIsNeverUsedForPaths) {
  for (const char* name : {"..", "..\\evil", "a/b", "C:x"}) {
    ItemPanel::SetCaption(panel.nameLabel, name);
    panel.ActionButtonClick();
    EXPECT_EQ(ItemPanel::Caption(panel.progressLabel), AnsiText("请重新下载！")) << name;
  }
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_FALSE(platform::DirectoryExists("evil"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("root/download")),
                          std::filesystem::directory_iterator()),
            0);
}

TEST_F(DownloadTest, MissingRootOpensTheSettingsWindowWithoutARequest) {
  AppState().DownloadRoot = "D:\\missing\\root";
  std::unique_ptr<SettingsWindow> opened;
  panel.OnSettingsWindowOpened = [&](SettingsWindow* window) { opened.reset(window); };
  panel.ActionButtonClick();
  EXPECT_EQ(ItemPanel::Caption(panel.progressLabel), AnsiText("请先设置保存路径"));
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->isVisible());
  EXPECT_EQ(server.Connections(), 0);
}

TEST(Refresher, EnablesAndDisablesByTheFlags) {
  AppState() = ApplicationState{};
  std::vector<std::unique_ptr<ItemPanel>> owned;
  std::vector<ItemPanel*> panels;
  for (int i = 0; i < 4; ++i) {
    owned.push_back(std::make_unique<ItemPanel>());
    panels.push_back(owned.back().get());
  }
  RefreshButtons(panels);  // no download: everything enabled
  for (ItemPanel* p : panels) EXPECT_TRUE(p->actionButton->isEnabled());

  AppState().DownloadBusy = true;
  panels[2]->KeepEnabled = panels[2]->Downloading = true;
  panels[2]->actionButton->setEnabled(false);
  panels[3]->Downloading = true;  // a nested download's panel keeps its state
  panels[3]->actionButton->setEnabled(false);
  RefreshButtons(panels);
  EXPECT_FALSE(panels[0]->actionButton->isEnabled());
  EXPECT_FALSE(panels[1]->actionButton->isEnabled());
  EXPECT_TRUE(panels[2]->actionButton->isEnabled());
  EXPECT_FALSE(panels[3]->actionButton->isEnabled());
  RefreshButtons({});
}

}  // namespace
