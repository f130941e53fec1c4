#include "prerequisite/PrerequisiteWindow.h"

#include <QKeyEvent>
#include <QShowEvent>

#include "core/Delay.h"
#include "core/FileDownload.h"
#include "core/LogTags.h"
#include "core/RunLog.h"
#include "core/SizeText.h"
#include "core/WorkingFiles.h"
#include "platform/AsciiText.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/MessageLoop.h"
#include "platform/Paths.h"
#include "platform/ProcessList.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Shell.h"
#include "prerequisite/Prerequisite.h"
#include "skin/Style.h"

using platform::AnsiText;

namespace {

AnsiString InstallerFile() { return WorkingDir() + "\\download\\dotnet.exe"; }

AnsiString FileNamePart(const AnsiString& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

}  // namespace

PrerequisiteWindow::PrerequisiteWindow(PrerequisiteJob job, const Settings& settings, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      job_(job),
      settings_(settings),
      frame_(skin::Named(new skin::FormFrame(this), "frame")),
      statusLabel_(skin::Named(frame_->StatusLabel(), "statusLabel")) {
  const QString caption = platform::ToQString(AnsiText("安装检测程序"));
  setWindowTitle(caption);
  setFixedSize(442, 43);
  setFont(skin::FontPt(skin::Tahoma(), 8));
  const platform::ScreenMetrics screen = platform::GetScreenMetrics();
  move((screen.width - width()) / 2, (screen.height - height()) / 2);
  statusLabel_->setFont(skin::FontPt(skin::Tahoma(), 8));
  statusLabel_->setGeometry(16, 16, width() - 32, 16);
  statusLabel_->setText(caption);
  jobTimer_.SetEnabled(false);
  jobTimer_.SetInterval(WaitUnit);
  jobTimer_.OnTimer = [this] { RunJob(); };
}

void PrerequisiteWindow::ShowStatus(const AnsiString& text) {
  statusLabel_->setText(platform::ToQString(text));
  if (StatusObserver) StatusObserver(this, text);
}

void PrerequisiteWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Every showing by the program runs the job again; a window restored by
  // the window system is not a new request.
  if (!event->spontaneous()) ArmJob();
}

void PrerequisiteWindow::keyPressEvent(QKeyEvent* event) {
  // The window closes itself when its job is done, never by Escape.
  if (event->key() == Qt::Key_Escape) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

void PrerequisiteWindow::ArmJob() {
  EnsureFolder(WorkingDir() + "\\download\\");
  jobTimer_.SetEnabled(true);
}

void PrerequisiteWindow::RunJob() {
  jobTimer_.SetEnabled(false);
  if (job_ == PrerequisiteJob::InstallRuntime)
    InstallRuntimeIfMissing();
  else if (job_ == PrerequisiteJob::FetchUpdater)
    DownloadUpdater();
}

void PrerequisiteWindow::InstallRuntimeIfMissing() {
  ShowStatus(AnsiText("正在检测.net4.5环境"));
  Delay(2 * WaitUnit);
  if (IsNetFramework45Installed()) {
    ShowStatus(AnsiText(".net4.5已安装"));
    Delay(WaitUnit);
    close();
    return;
  }
  ShowStatus(AnsiText(".net4.5未安装"));
  Delay(WaitUnit);
  DownloadAndStartInstaller();
  while (IsProcessRunning("dotnet.exe")) Delay(WaitUnit);
  // An installer run under Wine has written the key into the server's memory;
  // the file shows it once the server has saved it.
  if (WaitForNetFramework45(40 * WaitUnit)) {
    ShowStatus(AnsiText(".net4.5安装完成"));
    Delay(WaitUnit);
  }
  close();
}

void PrerequisiteWindow::ShowDownloadStart(int64_t size) {
  announcedSize_ = size;
  ShowStatus(ProgressStartText(announcedSize_));
}

void PrerequisiteWindow::ShowDownloadProgress(int64_t count) {
  ShowStatus(ProgressText(count, announcedSize_));
}

void PrerequisiteWindow::Fetch(const AnsiString& url, const AnsiString& target, bool withProgress) {
  if (!withProgress) {
    DownloadToFile(url, target, nullptr, nullptr);
    return;
  }
  DownloadToFile(
      url, target, [this](TBlkComponent*, TBlkWorkMode, int64_t size) { ShowDownloadStart(size); },
      [this](TBlkComponent*, TBlkWorkMode, int64_t count) { ShowDownloadProgress(count); });
}

void PrerequisiteWindow::DownloadAndStartInstaller() {
  try {
    ShowStatus(AnsiText("正在下载.net4.5安装包"));
    Delay(WaitUnit);
    Fetch(settings_.DotNetUrl, InstallerFile(), true);
    ShowStatus(AnsiText(".net4.5下载完成"));
    Delay(WaitUnit);
    platform::ShowMessageBox(AnsiText(".net4.5下载完成。点击确定后开始安装。"), AnsiText("提示"));
    Delay(1);
  } catch (...) {
    LogCurrentError(logtag::RuntimeDownload);
    ShowMessage(AnsiText("网络出错,请联系客服"));
  }

  // Asked to end meanwhile (the box was closed for it): nothing is started.
  if (platform::Ending()) return;
  // An installer left from an earlier run is started as well; a missing one
  // simply does not start.
  try {
    platform::ShellExecute("open", InstallerFile(), "", "", platform::SW_SHOWNORMAL);
  } catch (...) {
    LogCurrentError(logtag::RuntimeInstallerStart);
    ShowMessage(AnsiText("运行.net安装程序错误，请联系客服"));
  }
}

bool PrerequisiteWindow::IsProcessRunning(const AnsiString& name) {
  try {
    // Compared as the host gives them (UTF-8): only ASCII letters change case,
    // so no process with an odd name can make the walk fail.
    const std::string wanted = platform::UpperCase(platform::AnsiToUtf8(name));
    for (const platform::ProcessEntry& process : platform::ListProcesses()) {
      const std::string path = platform::UpperCase(process.exePath);
      // A script or a program run under Wine shows its own file name only as
      // the process name.
      if (FileNamePart(path) == wanted || path == wanted || platform::UpperCase(process.name) == wanted)
        return true;
      // Until Wine has loaded a program (a second or more, longer while it
      // makes its prefix) its loader's command line names the program.
      if (FileNamePart(path).rfind("WINE", 0) == 0 || platform::UpperCase(process.name).rfind("WINE", 0) == 0)
        for (size_t i = 1; i < process.arguments.size(); ++i)
          if (FileNamePart(platform::UpperCase(process.arguments[i])) == wanted) return true;
    }
    return false;
  } catch (...) {
    LogCurrentError(logtag::ProcessList);
    ShowMessage(AnsiText("检测程序是否运行时错误，请联系客服"));
    close();
    return false;
  }
}

void PrerequisiteWindow::DownloadUpdater() {
  try {
    ShowStatus(AnsiText("正在下载自动更新程序"));
    Delay(WaitUnit);
    Fetch(settings_.UpdaterUrl, UpdaterFileName(), false);
    ShowStatus(AnsiText("自动更新程序下载完成"));
    Delay(WaitUnit);
  } catch (...) {
    LogCurrentError(logtag::UpdaterDownload);
    ShowMessage(AnsiText("网络出错,请联系客服"));
    close();
  }
  close();
}
