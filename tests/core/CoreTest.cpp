/*
 * Checks the program's core helpers: settings read from Config.ini and environment variables with
 * the daily marker written back, folder creation with its message to the user, the daily run log
 * and its error report format, the message-pumping Delay and the size text. Each test runs in
 * ProgramTest's folder, whose path prefixes the files named relative here, with dialogs recorded
 * so files, log and messages can be inspected.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/Delay.h"
#include "core/RunLog.h"
#include "core/Settings.h"
#include "core/SizeText.h"
#include "core/WorkingFiles.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/MessageLoop.h"
#include "platform/Timer.h"
#include "support/ProgramTest.h"
#include "support/RecordingDialogs.h"

using platform::AnsiText;

namespace {

class CoreTest : public testsupport::ProgramTest {
 protected:
  testsupport::RecordingDialogs dialogs;
};

// The log file name for the current date, as WriteLog uses it.
AnsiString TodayLogFile() { return RunLogFileName(platform::Now()); }

TEST_F(CoreTest, SettingsDefaultWithoutConfigFile) {
  settings.Load();
  const Settings& s = settings;
  // Without Config.ini every setting takes its built-in default and no message is shown.
  EXPECT_EQ(s.DownloadRoot, "D:\\velmor");
  EXPECT_EQ(s.AppName, "fenwix");
  EXPECT_EQ(s.TodayMarker, "20201016");
  EXPECT_EQ(s.CatalogueUrl.substr(0, 8), "https://");
  EXPECT_NE(s.CatalogueUrl.find("/api/BrindleCart/GetVelmorSoft"), std::string::npos);
  EXPECT_NE(s.VersionUrl.find("/api/brindlecart/GetVersion?key="), std::string::npos);
  EXPECT_EQ(s.DotNetUrl.substr(0, 7), "http://");
  EXPECT_NE(s.UpdaterUrl.find("/fenwix/AutoUpdate.exe"), std::string::npos);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(CoreTest, SettingsTakeTheFileAndTheHostVariables) {
  platform::WriteWholeFile("Config.ini", "[Configs]\r\nFilePathName=\r\nappname=tool\r\ntoday=20260101\r\n");
  environment.Set("FENWIX_CATALOGUE_HOST", "127.0.0.1:8443");
  settings.Load();
  // The key is present but empty, which counts as absent.
  EXPECT_EQ(settings.DownloadRoot, "D:\\velmor");  // an empty value gives the default
  EXPECT_EQ(settings.AppName, "tool");
  EXPECT_EQ(settings.TodayMarker, "20260101");
  // The host variable replaces the host and port of the https catalogue URL, keeping its path.
  EXPECT_EQ(settings.CatalogueUrl, "https://127.0.0.1:8443/api/BrindleCart/GetVelmorSoft");
}

TEST_F(CoreTest, MarkTodayWritesTheDateOncePerDay) {
  settings.Load();
  // The loaded marker differs from today's date, so the date is written and true returned; the
  // file then holds only this one key.
  ASSERT_TRUE(settings.MarkToday());
  EXPECT_EQ(platform::ReadWholeFile("Config.ini"), "[Configs]\r\ntoday=" + TodayText() + "\r\n");
  // Without a new Load the stale marker still differs from today, so the call writes again.
  EXPECT_TRUE(settings.MarkToday());  // the marker in memory keeps its old value
  settings.Load();
  // After a reload the marker is today's, so nothing is written.
  EXPECT_FALSE(settings.MarkToday());
}

TEST_F(CoreTest, MarkTodayRaisesWhenConfigCannotBeWritten) {
  // A folder in the file's place makes the write fail.
  ASSERT_TRUE(platform::CreateDir("Config.ini"));
  settings.Load();
  try {
    settings.MarkToday();
    FAIL() << "no error";
  } catch (const EIniFileException& e) {
    // The message names the full path, joined with a forward slash.
    EXPECT_EQ(e.Message(), "Unable to write to " + dir.Path() + "/Config.ini");
  }
}

TEST_F(CoreTest, EnsureFolderCreatesOneLevelOnly) {
  EXPECT_TRUE(EnsureFolder("a"));
  // An existing folder counts as success, and a second level works once its parent exists.
  EXPECT_TRUE(EnsureFolder("a"));
  EXPECT_TRUE(EnsureFolder("a\\b"));
  // Only the last level is created, so a missing parent fails.
  EXPECT_FALSE(EnsureFolder("x\\y"));
}

TEST_F(CoreTest, EnsureDownloadFolderTellsWhenItCannotCreate) {
  // Maps drive C to the temporary folder, so the configured paths land inside it.
  environment.Set("FENWIX_DRIVE_C", dir.Path());
  platform::WriteWholeFile("Config.ini", "[Configs]\r\nFilePathName=C:\\a\\b\r\n");
  // The parent a does not exist, so the folder cannot be made and one message with its caption is
  // shown.
  settings.EnsureDownloadFolder();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, AnsiText("文件目录创建失败"));
  EXPECT_EQ(dialogs.messages[0].caption, AnsiText("提示"));

  platform::WriteWholeFile("Config.ini", "[Configs]\r\nFilePathName=C:\\root\r\n");
  // The file changed with no new Load, yet this call uses the new path: no new message, and the
  // download folder under root exists.
  settings.EnsureDownloadFolder();
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(platform::DirectoryExists("root\\download"));
}

TEST_F(CoreTest, WriteLogCreatesTheDailyFileAndAppends) {
  // The name carries month and day as two digits each, in the log folder under the working folder.
  EXPECT_EQ(RunLogFileName({2026, 3, 7, 9, 5, 0, 6}),
            WorkingDir() + AnsiText("\\log\\RozRunLog03月07日.txt"));
  WriteLog("first");
  // A message holding CR LF is written as it is, followed by CR LF.
  WriteLog("second\r\nline");
  std::string log = platform::ReadWholeFile(TodayLogFile());
  size_t first = log.find(" Log: first\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find(" Log: second\r\nline\r\n", first), std::string::npos);
  // Each entry starts with the current four-digit year.
  EXPECT_EQ(log.substr(0, 4), std::to_string(platform::Now().year));
}

TEST_F(CoreTest, WriteLogDropsTheLineWhenTheLogCannotBeWritten) {
  platform::WriteWholeFile("log", "a file where the folder should be");
  // With a file in place of the log folder the line is lost, and no exception escapes.
  WriteLog("lost");  // must not raise
  EXPECT_EQ(platform::ReadWholeFile("log"), "a file where the folder should be");
}

TEST_F(CoreTest, ErrorReportFormat) {
  EFileError error("disk full");
  // Tag, blank, class-name label, class name, CR LF, message label and message, then " Jsonstr:"
  // and the text when one is given.
  EXPECT_EQ(ErrorReport("commonReadFileName", error, "{\"a\":1}"),
            "commonReadFileName" + AnsiText(" 异常类名称:") + "EFileError\r\n" + AnsiText("异常信息:") +
                "disk full Jsonstr:{\"a\":1}");
  EXPECT_EQ(ErrorReport("tag", error),
            "tag" + AnsiText(" 异常类名称:") + "EFileError\r\n" + AnsiText("异常信息:") + "disk full");
}

TEST_F(CoreTest, UnhandledErrorIsLoggedAndShown) {
  // Logged with an empty tag, hence two blanks after "Log:", and shown in one dialog with its own
  // caption.
  ReportUnhandledError(Exception("M"));
  std::string log = platform::ReadWholeFile(TodayLogFile());
  EXPECT_NE(log.find(" Log:  " + AnsiText("异常类名称:") + "Exception\r\n" + AnsiText("异常信息:") + "M\r\n"),
            std::string::npos);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text,
            AnsiText("系统异常，请联系客服。异常类型：") + "Exception\r\n" + AnsiText(" 异常信息：") + "M");
  EXPECT_EQ(dialogs.messages[0].caption, "Orvane");
}

TEST_F(CoreTest, DelayRunsMessagesAndReturnsAfterItsTime) {
  int ran = 0;
  platform::MessageWindow window([&](uint32_t, uintptr_t, intptr_t) { ++ran; });
  window.Post(1025);
  // Posted messages are handled even when the wait is zero.
  Delay(0);  // processes once even for 0
  EXPECT_EQ(ran, 1);

  platform::Timer timer;
  int ticks = 0;
  timer.SetInterval(10);
  timer.OnTimer = [&] { ++ticks; };
  uint32_t start = platform::GetTickCount();
  Delay(120);
  uint32_t elapsed = platform::GetTickCount() - start;
  EXPECT_GE(elapsed, 120u);
  // A timer of 10 ms over a wait of 120 ms must fire at least three times, so Delay pumps timers
  // while it waits.
  EXPECT_GE(ticks, 3);  // timers fire inside the wait
}

TEST(SizeText, KilobytesAndMegabytes) {
  // 1536 bytes are 1.5 KB, rounded up to 2, and 2560 are 2.5 KB, rounded down to 2. Up to 1000 KB
  // the text stays in KB; 1025024 bytes are 1001 KB, so they show as 1025024 / 1048576 = 0.9775,
  // written 0.98 MB.
  struct Case {
    int32_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 KB"},          {1536, "2 KB"},       {2560, "2 KB"},  // halves go to the even neighbour
      {1024000, "1000 KB"}, {1025024, "0.98 MB"}, {1048576, "1.00 MB"}, {104857600, "100.00 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

}  // namespace
