/*
 * Runs the window's whole start-up stage with a catalogue service that refuses connections and
 * checks what it leaves behind. That covers the day marked in Config.ini, the list timer still
 * polling, the one report in today's run log when Config.ini cannot be written, and the messages
 * shown. QuietStart supplies a present runtime and an answering version service, and
 * RecordingDialogs collects messages instead of showing them.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/RunLog.h"
#include "core/Settings.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowParts.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/Files.h"
#include "settings/SettingsWindow.h"
#include "support/ProgramTest.h"
#include "support/QuietStart.h"
#include "support/RecordingDialogs.h"
#include "support/RefusingPort.h"
#include "support/WaitFor.h"

using platform::AnsiText;

namespace {

class StartupTest : public testsupport::ProgramTest {
 protected:
  // Nothing answers the catalogue service.
  StartupTest() { environment.Set("FENWIX_CATALOGUE_HOST", catalogueService.HostPort()); }
  testsupport::RefusingPort catalogueService;
  // Returns today's run log as one string, or an empty string when no log has been written yet.
  std::string TodayLog() {
    const AnsiString name = RunLogFileName(platform::Now());
    return platform::FileExists(name) ? platform::ReadWholeFile(name) : std::string();
  }
  testsupport::RecordingDialogs dialogs;
  testsupport::QuietStart quiet;
};

TEST_F(StartupTest, FirstStartMarksTheDayAndKeepsPollingWithoutCatalogue) {
  MainWindow form;
  form.show();
  EXPECT_EQ(form.height(), 620);
  ASSERT_TRUE(testsupport::WaitFor([&] { return form.ListTimer().Enabled(); }));
  EXPECT_FALSE(form.StartupTimer().Enabled());
  // On a first start the file holds only the section and the new day marker.
  EXPECT_EQ(platform::ReadWholeFile("Config.ini"), "[Configs]\r\ntoday=" + TodayText() + "\r\n");
  // After another 500 ms the list timer is still enabled, so a missing catalogue keeps it polling
  // rather than stopping it.
  testsupport::RunEventsFor(std::chrono::milliseconds(500));
  EXPECT_TRUE(form.ListTimer().Enabled());  // still polling for the catalogue
  EXPECT_TRUE(form.ItemPanels().empty());
  EXPECT_FALSE(form.RefreshTimer().Enabled());
  // The version service was asked; the catalogue service is closed.
  EXPECT_EQ(quiet.versionService.Requests().size(), 1u);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, AnsiText("获取下载信息失败"));
}

TEST_F(StartupTest, UnwritableConfigEndsTheStageInTheUnhandledErrorReport) {
  // A folder named Config.ini makes writing the day marker fail.
  ASSERT_TRUE(platform::CreateDir("Config.ini"));
  MainWindow form;
  form.show();
  ASSERT_TRUE(testsupport::WaitFor([&] { return !dialogs.messages.empty(); }));
  const std::string expected = " Log:  " + AnsiText("异常类名称:") + "EIniFileException\r\n" +
                               AnsiText("异常信息:") + "Unable to write to " + dir.Path() + "/Config.ini\r\n";
  std::string log = TodayLog();
  EXPECT_NE(log.find(expected), std::string::npos) << log;
  // Searching again from just past the expected entry finds no second " Log: ", so the failure was
  // reported once.
  EXPECT_EQ(log.find(" Log: ", log.find(expected) + 1), std::string::npos);  // exactly one report
  EXPECT_EQ(dialogs.messages[0].text.rfind(AnsiText("系统异常，请联系客服。异常类型："), 0), 0u);
  EXPECT_FALSE(form.ListTimer().Enabled());  // no list in this run
  EXPECT_FALSE(form.StartupTimer().Enabled());
}

TEST_F(StartupTest, EmptyCatalogueStillChecksTheFolderAndStartsTheRefresher) {
  // The download folder cannot be created under a parent that does not exist.
  environment.Set("FENWIX_DRIVE_D", dir.Path() + "/missing");  // D:\velmor cannot be made
  MainWindow form;
  const testsupport::MainWindowParts parts(form);
  form.ProgramSettings().Load();
  // An empty JSON array is put in directly, with the list timer enabled as the start-up stage
  // would leave it, so BuildListWhenReady builds at once.
  form.ToolCatalogue().Text = "[]";
  form.ListTimer().SetEnabled(true);
  form.BuildListWhenReady();
  EXPECT_FALSE(form.ListTimer().Enabled());
  EXPECT_TRUE(form.ItemPanels().empty());
  // With no panels, the bar's maximum is 5.
  EXPECT_EQ(parts.listScrollBar->Max(), 5);
  EXPECT_TRUE(form.RefreshTimer().Enabled());
  // The list's own message first; the settings window then says its own.
  ASSERT_GE(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, AnsiText("用于保存文件的目录不存在，请先设置该目录。"));
  ASSERT_NE(form.OpenedSettingsWindow(), nullptr);
  EXPECT_TRUE(form.OpenedSettingsWindow()->isVisible());
}

}  // namespace
