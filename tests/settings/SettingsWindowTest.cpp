/*
 * Tests of the settings window, run in a temp folder that is also the working directory. Each test
 * sets the shared settings' download root, shows, closes or presses buttons on a window, then
 * checks four things: the path field, the root in memory, the FilePathName key in Config.ini, and
 * the folders made. It also checks the messages the recording dialogs caught. The fixture points
 * drives D: and E: at two subfolders through environment variables, so Windows-style roots land
 * inside the temp folder.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <optional>

#include "core/RunLog.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/qt/QtText.h"
#include "prerequisite/PrerequisiteWindow.h"
#include "settings/SettingsWindow.h"
#include "support/Parts.h"
#include "support/ProgramTest.h"
#include "support/RecordingDialogs.h"

using platform::AnsiText;

namespace {

// Drives D: and E: are folders of the test's temp folder, which is also the
// working directory (Config.ini and the log land there).
class SettingsWindowTest : public testsupport::ProgramTest {
 protected:
  // Both folders must exist before the drive variables name them, since a root is usable only when
  // its parent exists (see E:\a\b below).
  void SetUp() override {
    ASSERT_TRUE(platform::CreateDir("d"));
    ASSERT_TRUE(platform::CreateDir("e"));
    environment.Set("FENWIX_DRIVE_D", dir.File("d"));
    environment.Set("FENWIX_DRIVE_E", dir.File("e"));
  }

  // The window shown with a usable root, its own messages forgotten.
  void ShowWithUsableRoot(SettingsWindow& form) {
    // The root is set before show because showing reads it, writes it and makes its download
    // folder; asserting here keeps those side effects out of the messages a test later counts.
    settings.DownloadRoot = "D:\\velmor";
    form.show();
    ASSERT_TRUE(dialogs.messages.empty());
    ASSERT_EQ(StoredRoot(), "D:\\velmor");
  }

  static AnsiString StoredRoot() {
    return platform::GetPrivateProfileString("Configs", "FilePathName", "<none>", "Config.ini");
  }
  // Found by object name, so renaming "pathEdit" in the window breaks every test here.
  static skin::Edit* Field(const SettingsWindow& form) {
    return testsupport::FindPart<skin::Edit>(form, "pathEdit");
  }
  static AnsiString FieldText(const SettingsWindow& form) {
    // Converted back to the program's ANSI string so it compares with settings.DownloadRoot and
    // the profile text byte for byte.
    return platform::FromQString(Field(form)->text());
  }
  static void Type(SettingsWindow& form, const AnsiString& text) {
    Field(form)->setText(platform::ToQString(text));
  }
  static void Press(SettingsWindow& form, const char* button) {
    testsupport::FindPart<skin::Button>(form, button)->click();
  }

  // The size assertion returns from this helper before messages[0] is read when nothing was
  // recorded.
  void ExpectOneMessage(const char* text, const char* caption) {
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, AnsiText(text));
    EXPECT_EQ(dialogs.messages[0].caption, AnsiText(caption));
  }

  testsupport::RecordingDialogs dialogs;
};

// The log file named for the current moment, where the window's write error should appear.
AnsiString TodayLogFile() { return RunLogFileName(platform::Now()); }

// D: maps to dir/d, so "D:\velmor" must produce dir/d/velmor/download; the profile text is checked
// whole, CRLF line ends included.
TEST_F(SettingsWindowTest, ShowingWithAUsableRootWritesItAndMakesTheDownloadFolder) {
  SettingsWindow form(settings, nullptr);
  settings.DownloadRoot = "D:\\velmor";
  form.show();
  EXPECT_EQ(FieldText(form), "D:\\velmor");
  EXPECT_EQ(platform::ReadWholeFile("Config.ini"), "[Configs]\r\nFilePathName=D:\\velmor\r\n");
  EXPECT_TRUE(platform::DirectoryExists(dir.File("d/velmor/download")));
  EXPECT_TRUE(dialogs.messages.empty());
}

// A failed root writes nothing to Config.ini, makes no partial folder and leaves the window open.
TEST_F(SettingsWindowTest, ShowingWithAnUnusableRootOnlyTellsTheUser) {
  SettingsWindow form(settings, nullptr);
  settings.DownloadRoot = "E:\\a\\b";  // E:\a is missing: one level is made at most
  form.show();
  EXPECT_EQ(FieldText(form), "E:\\a\\b");
  ExpectOneMessage("文件目录创建失败,该目录不能使用", "提示");
  EXPECT_FALSE(platform::FileExists("Config.ini"));
  EXPECT_FALSE(platform::DirectoryExists(dir.File("e/a")));
  EXPECT_TRUE(form.isVisible());
}

// Only the exact case "Program Files" is refused: the lowercase folder exists too and is accepted.
TEST_F(SettingsWindowTest, PickedFolderIsRefusedUnderProgramFilesInThatExactCase) {
  ASSERT_TRUE(platform::CreateDir("D:\\Program Files (x86)"));
  ASSERT_TRUE(platform::CreateDir("D:\\program files"));
  struct Case {
    std::optional<AnsiString> pick;
    bool accepted;
  };
  const Case cases[] = {
      {"D:\\Program Files (x86)\\tools", false},
      {"D:\\program files\\tools", true},
      {dir.File("d/host tools"), true},  // what the real picker answers: a host path
      // a name code page 936 lacks, as the picker's host path comes back
      {platform::FromHostPath(dir.File("d/jörg-한글-😀")), true},
      {std::nullopt, false},  // cancelled
  };
  // Each case gets a fresh window on the same settings, and ShowWithUsableRoot resets the root, so
  // an accepted pick does not leak into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pick.value_or("<cancelled>"));
    SettingsWindow form(settings, nullptr);
    ShowWithUsableRoot(form);
    // The recording dialogs hand this queued value to the next folder picker; an empty optional
    // makes the picker return nothing.
    dialogs.folderAnswers.push_back(c.pick);
    Press(form, "changeButton");
    EXPECT_EQ(dialogs.pickerTitles.back(), AnsiText("选择程序存放路径"));
    EXPECT_EQ(dialogs.pickerStartFolders.back(), "D:\\velmor");  // it opens at the download folder
    // For the x86 pick all three places keep "D:\velmor"; for "D:\program files\tools" all three
    // take the pick.
    const AnsiString expectedRoot = c.accepted ? *c.pick : "D:\\velmor";
    EXPECT_EQ(settings.DownloadRoot, expectedRoot);
    EXPECT_EQ(FieldText(form), expectedRoot);
    EXPECT_EQ(StoredRoot(), expectedRoot);
    if (c.accepted) {
      EXPECT_TRUE(dialogs.messages.empty());
      // Checked through the drive mapping and again as a host path, so the name outside code page
      // 936 must survive FromHostPath and ToHostPath.
      EXPECT_TRUE(platform::DirectoryExists(*c.pick + "\\download"));
      EXPECT_TRUE(std::filesystem::is_directory(platform::ToHostPath(*c.pick) + "/download"));
    } else if (c.pick) {
      ExpectOneMessage("该目录不能使用，请选择其他路径", "Orvane");
      // A refused pick makes no folder, not even the picked one.
      EXPECT_FALSE(platform::DirectoryExists(*c.pick));
    } else {
      EXPECT_TRUE(dialogs.messages.empty());
    }
    // Cleared so that the next case's ExpectOneMessage counts only its own message.
    dialogs.messages.clear();
  }
}

// In the first two cases the typed text reaches settings.DownloadRoot even though closing fails;
// in the Program Files case it does not.
TEST_F(SettingsWindowTest, ClosingIsRefusedForUnusableFolders) {
  struct Case {
    const char* typed;
    const char* message;
    const char* caption;
    const char* rootAfter;  // in memory; Config.ini keeps the old root
  };
  const Case cases[] = {
      {"E:\\a\\b", "文件目录创建失败,该目录不能使用,请选择一个可以使用的目录。", "提示", "E:\\a\\b"},
      {"", "文件目录创建失败,该目录不能使用,请选择一个可以使用的目录。", "提示", ""},
      {"D:\\Program Files\\x", "该目录不能使用，请选择其他路径", "Orvane", "D:\\velmor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SettingsWindow form(settings, nullptr);
    ShowWithUsableRoot(form);
    Type(form, c.typed);
    // close() returns false when the window ignores its close event, which is how a refusal shows.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    ExpectOneMessage(c.message, c.caption);
    EXPECT_EQ(settings.DownloadRoot, c.rootAfter);
    EXPECT_EQ(StoredRoot(), "D:\\velmor");
    dialogs.messages.clear();
  }
  // After every case: no E:\a was made for E:\a\b, and no Program Files folder under D:.
  EXPECT_FALSE(platform::DirectoryExists(dir.File("e/a")));
  EXPECT_FALSE(platform::DirectoryExists(dir.File("d/Program Files")));
}

// E:\a\b fails because E:\a is missing and at most one level is made; E:\a then succeeds because
// E: exists, and its download folder follows.
TEST_F(SettingsWindowTest, ClosingWithAUsableFolderStoresItAndHides) {
  SettingsWindow form(settings, nullptr);
  ShowWithUsableRoot(form);
  Type(form, "E:\\a\\b");
  ASSERT_FALSE(form.close());
  dialogs.messages.clear();

  Type(form, "E:\\a");
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(settings.DownloadRoot, "E:\\a");
  EXPECT_EQ(platform::ReadWholeFile("Config.ini"), "[Configs]\r\nFilePathName=E:\\a\r\n");
  EXPECT_TRUE(platform::DirectoryExists(dir.File("e/a/download")));

  // Closing only hid the window, so the same object can be shown again and shows the stored root.
  form.show();  // shown again: the window lives on
  EXPECT_EQ(FieldText(form), "E:\\a");
}

// A directory named Config.ini makes every profile write fail.
TEST_F(SettingsWindowTest, UnwritableConfigFileIsLoggedAndShown) {
  ASSERT_TRUE(platform::CreateDir("Config.ini"));
  SettingsWindow form(settings, nullptr);
  settings.DownloadRoot = "D:\\tools";
  form.show();
  ExpectOneMessage("写配置文件错误，请联系客服", "Orvane");
  const std::string log = platform::ReadWholeFile(TodayLogFile());
  // The log line carries the error's class name and its message, which names the full path of
  // Config.ini.
  EXPECT_NE(log.find(" Log: unit4writefilename" + AnsiText(" 异常类名称:") + "EIniFileException\r\n" +
                     AnsiText("异常信息:") + "Unable to write to " + dir.Path() + "/Config.ini\r\n"),
            std::string::npos)
      << log;
  // The following re-read finds the old (here: the default) root again.
  EXPECT_EQ(settings.DownloadRoot, "D:\\velmor");
  // The save still fails while Config.ini is a directory.
  EXPECT_FALSE(settings.SaveDownloadRoot());
}

// The check button opens a child PrerequisiteWindow that is not modal and stays on top, for the
// runtime install job.
TEST_F(SettingsWindowTest, ManualCheckShowsTheSamePrerequisiteWindowEachTime) {
  SettingsWindow form(settings, nullptr);
  ShowWithUsableRoot(form);
  Press(form, "runtimeCheckButton");
  const auto windows = form.findChildren<PrerequisiteWindow*>();
  ASSERT_EQ(windows.size(), 1);
  PrerequisiteWindow* check = windows[0];
  EXPECT_TRUE(check->isVisible());
  EXPECT_FALSE(check->isModal());
  EXPECT_TRUE(check->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(check->Job(), PrerequisiteJob::InstallRuntime);

  check->hide();  // it closes itself once its check is done
  Press(form, "runtimeCheckButton");
  // A second press shows the same child again instead of making another, so the count stays at
  // one.
  EXPECT_EQ(form.findChildren<PrerequisiteWindow*>().size(), 1);
  EXPECT_TRUE(check->isVisible());
}

// The profile is changed behind the window's back and the field is edited; restoring must neither
// reload the field from the profile nor write the field out.
TEST_F(SettingsWindowTest, RestoringFromMinimisedKeepsWhatTheUserTyped) {
  SettingsWindow form(settings, nullptr);
  ShowWithUsableRoot(form);
  platform::WritePrivateProfileString("Configs", "FilePathName", "D:\\elsewhere", "Config.ini");
  Type(form, "E:\\typed");

  form.showMinimized();
  // Events are processed after each state change so the window handles the minimise before the
  // restore.
  QCoreApplication::processEvents();
  form.showNormal();
  QCoreApplication::processEvents();

  EXPECT_EQ(FieldText(form), "E:\\typed");
  EXPECT_EQ(StoredRoot(), "D:\\elsewhere");  // the profile is not written again
}

}  // namespace
