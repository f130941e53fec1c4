#include "settings/SettingsWindow.h"

#include <QCloseEvent>
#include <QPointer>
#include <QShowEvent>
#include <optional>

#include "core/RunLog.h"
#include "core/WorkingFiles.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Screen.h"
#include "prerequisite/PrerequisiteWindow.h"
#include "skin/Style.h"

using platform::AnsiText;

namespace {

QString Text(const char* utf8) { return platform::ToQString(AnsiText(utf8)); }

// Downloads under Program Files would need elevation; the test is on the
// exact text, as the folder names appear there.
bool IsUnderProgramFiles(const AnsiString& path) { return path.find("Program Files") != AnsiString::npos; }

void ShowFolderUnusable() { ShowMessage(AnsiText("该目录不能使用，请选择其他路径")); }

// The one prerequisite window of the manual check, shared by every settings
// window (the main window's and those the panels open), so a second press
// anywhere shows the same check rather than starting another; QPointer
// forgets it should its owner ever go away.
QPointer<PrerequisiteWindow> prerequisiteWindow;

}  // namespace

SettingsWindow::SettingsWindow(Settings& settings, QWidget* owner)
    : QWidget(owner, Qt::Tool), settings_(settings) {
  setWindowTitle(Text("设置"));
  setFixedSize(370, 200);
  setFont(skin::FontPt(skin::Tahoma(), 8));
  skin::SetColours(this, skin::colour::Window, skin::colour::Text);
  setAutoFillBackground(true);
  const platform::ScreenMetrics screen = platform::GetScreenMetrics();
  move((screen.width - width()) / 2, (screen.height - height()) / 2);

  const QFont labelFont = skin::FontPt(skin::YaHeiLight(), 11);
  const QFont buttonFont = skin::Font(skin::YaHei(), 12);
  titleLabel_ =
      skin::Named(new skin::Label(this, labelFont, skin::colour::Text, Text("下载设置")), "titleLabel");
  titleLabel_->setGeometry(16, 16, 60, 20);
  titleLine_ = skin::Named(new skin::Line(this, skin::colour::Silver), "titleLine");
  titleLine_->setGeometry(88, 26, 252, 2);
  pathCaption_ =
      skin::Named(new skin::Label(this, labelFont, skin::colour::TextDim, Text("将下载的程序存放到的路径：")),
                  "pathCaption");
  pathCaption_->setGeometry(35, 48, 195, 20);
  pathEdit_ = skin::Named(new skin::Edit(this, skin::Font(skin::YaHei(), 12)), "pathEdit");
  pathEdit_->setGeometry(35, 72, 256, 26);
  changeButton_ = skin::Named(new skin::Button(this, Text("更改...")), "changeButton");
  changeButton_->setFont(buttonFont);
  changeButton_->setGeometry(297, 72, 49, 27);
  changeButton_->OnClick = [this] { ChooseFolder(); };
  runtimeCaption_ = skin::Named(new skin::Label(this, labelFont, skin::colour::Text, Text(".net4.5检测")),
                                "runtimeCaption");
  runtimeCaption_->setGeometry(18, 112, 77, 20);
  runtimeLine_ = skin::Named(new skin::Line(this, skin::colour::Silver), "runtimeLine");
  runtimeLine_->setGeometry(102, 122, 235, 2);
  runtimeCheckButton_ =
      skin::Named(new skin::Button(this, Text("手动检测.net4.5是否安装")), "runtimeCheckButton");
  runtimeCheckButton_->setFont(buttonFont);
  runtimeCheckButton_->setGeometry(88, 148, 167, 27);
  runtimeCheckButton_->OnClick = [this] { ShowRuntimeCheck(); };
}

void SettingsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window restored from minimised by the window system keeps what the
  // user typed; only a showing by the program fills the field anew.
  if (!event->spontaneous()) platform::InvokeGuarded([this] { ShowDownloadRoot(); });
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
  // A handler that failed (reported by the guard) does not keep the window.
  bool canClose = true;
  platform::InvokeGuarded([&] { canClose = AcceptTypedRoot(); });
  if (!canClose) {
    event->ignore();
    return;
  }
  event->accept();  // closing hides the window; it lives on
}

void SettingsWindow::ShowDownloadRoot() {
  pathEdit_->setText(platform::ToQString(settings_.DownloadRoot));
  if (EnsureFolder(settings_.DownloadRoot)) {
    settings_.SaveDownloadRoot();
    settings_.EnsureDownloadFolder();
  } else {
    platform::ShowMessageBox(AnsiText("文件目录创建失败,该目录不能使用"), AnsiText("提示"));
  }
}

void SettingsWindow::ChooseFolder() {
  const std::optional<AnsiString> chosen =
      platform::BrowseForFolder(AnsiText("选择程序存放路径"), settings_.DownloadRoot);
  if (!chosen) return;
  if (IsUnderProgramFiles(*chosen)) {
    ShowFolderUnusable();
    return;
  }
  settings_.DownloadRoot = *chosen;
  pathEdit_->setText(platform::ToQString(settings_.DownloadRoot));
  settings_.SaveDownloadRoot();
  settings_.EnsureDownloadFolder();
}

void SettingsWindow::ShowRuntimeCheck() {
  if (!prerequisiteWindow)
    prerequisiteWindow = new PrerequisiteWindow(PrerequisiteJob::InstallRuntime, settings_, this);
  PrerequisiteWindow* window = prerequisiteWindow;
  // Changing the flags of a visible window hides it, so only when needed.
  if (!window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  window->show();
}

bool SettingsWindow::AcceptTypedRoot() {
  const AnsiString typed = platform::FromQString(pathEdit_->text());
  if (IsUnderProgramFiles(typed)) {
    ShowFolderUnusable();
    return false;
  }
  settings_.DownloadRoot = typed;
  if (!EnsureFolder(settings_.DownloadRoot)) {
    platform::ShowMessageBox(AnsiText("文件目录创建失败,该目录不能使用,请选择一个可以使用的目录。"),
                             AnsiText("提示"));
    return false;
  }
  settings_.SaveDownloadRoot();
  settings_.EnsureDownloadFolder();
  return true;
}
