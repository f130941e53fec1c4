/*
 * Runs a small status window that does one job for each showing. The window is frameless, stays on
 * top, is centred on the screen and shows one status label taken from its frame. A non-spontaneous
 * show prepares the download folder and arms tmr1. Its single tick disarms it and runs the job
 * chosen by RunMode on the GUI thread, pausing with Delay between status texts and closing the
 * dialog at the end. Each status text goes to the label and to StatusObserver. When Fetch
 * downloads with progress, it routes the progress to blkhtp2WorkBegin and blkhtp2Work, which show
 * the received size over the total.
 */
#include "update/Unit1.h"

#include <QKeyEvent>
#include <QShowEvent>

#include "app/Common.h"
#include "app/FileDownload.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProcessList.h"
#include "platform/QtText.h"
#include "platform/Screen.h"
#include "platform/Shell.h"
#include "skin/Style.h"
#include "update/Prerequisite.h"

using platform::AnsiText;

namespace {

AnsiString InstallerFile() { return WorkingDir() + "\\download\\dotnet.exe"; }
AnsiString UpdaterFile() { return WorkingDir() + "\\AutoUpdate.exe"; }

// Only the bytes a to z change, so the bytes of multibyte UTF-8 characters, all 0x80 or higher,
// pass through untouched.
AnsiString UpperAscii(AnsiString text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

AnsiString FileNamePart(const AnsiString& path) {
  // Either separator counts: "C:\dir/x.exe" gives "x.exe", and a path without a separator comes
  // back whole.
  const size_t slash = path.find_last_of("/\\");
  return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

}  // namespace

TForm1::TForm1(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Frame(new skin::FormFrame(this)),
      mlsknclblnclbl1(Frame->StatusLabel()) {
  const QString caption = platform::ToQString(AnsiText("安装检测程序"));
  setWindowTitle(caption);
  setFixedSize(442, 43);
  setFont(skin::FontPt(skin::Tahoma(), 8));
  const platform::ScreenMetrics screen = platform::GetScreenMetrics();
  // Centred on the whole screen, not the work area: on a 1920 x 1080 screen the window lands at
  // ((1920 − 442) / 2, (1080 − 43) / 2) = (739, 518).
  move((screen.width - width()) / 2, (screen.height - height()) / 2);
  mlsknclblnclbl1->setFont(skin::FontPt(skin::Tahoma(), 8));
  // Inset 16 pixels on each side, so the label is 442 − 32 = 410 pixels wide.
  mlsknclblnclbl1->setGeometry(16, 16, width() - 32, 16);
  mlsknclblnclbl1->setText(caption);
  tmr1.SetEnabled(false);
  tmr1.SetInterval(WaitUnit);
  tmr1.OnTimer = [this] { tmr1Timer(); };
}

void TForm1::showmessage1(const AnsiString& text) {
  mlsknclblnclbl1->setText(platform::ToQString(text));
  if (StatusObserver) StatusObserver(this, text);
}

AnsiString TForm1::StatusText() const { return platform::FromQString(mlsknclblnclbl1->text()); }

void TForm1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Every showing by the program runs the job again; a window restored by
  // the window system is not a new request.
  if (!event->spontaneous()) FormShow();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // The window closes itself when its job is done, never by Escape.
  if (event->key() == Qt::Key_Escape) {
    // Ignoring the key passes it on to the parent instead of letting QDialog::keyPressEvent reject
    // the dialog.
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TForm1::FormShow() {
  EnsureFolder(WorkingDir() + "\\download\\");
  // The job starts from the timer one WaitUnit later, after showEvent has returned, not from
  // inside the show.
  tmr1.SetEnabled(true);
}

void TForm1::tmr1Timer() {
  // Disarmed first, so later ticks cannot start the long job with its waits a second time.
  tmr1.SetEnabled(false);
  if (RunMode == 0)
    checksys();
  else if (RunMode == 1)
    DownLoadAutoUpdate();
}

void TForm1::checksys() {
  showmessage1(AnsiText("正在检测.net4.5环境"));
  Delay(2 * WaitUnit);
  if (IsNetFramework45Installed()) {
    showmessage1(AnsiText(".net4.5已安装"));
    Delay(WaitUnit);
    close();
    return;
  }
  showmessage1(AnsiText(".net4.5未安装"));
  Delay(WaitUnit);
  DownLoadDoNet();
  while (FindProcess("dotnet.exe")) Delay(WaitUnit);
  // If the runtime is still missing after the installer ends, the window closes without a further
  // status text.
  if (IsNetFramework45Installed()) {
    showmessage1(AnsiText(".net4.5安装完成"));
    Delay(WaitUnit);
  }
  close();
}

void TForm1::blkhtp2WorkBegin(int64_t count) {
  WorkMax = static_cast<int32_t>(count);
  // Before any data arrives the line reads "0/" followed by the announced size.
  showmessage1("0/" + SizeText(WorkMax));
}

void TForm1::blkhtp2Work(int64_t count) {
  showmessage1(SizeText(static_cast<int32_t>(count)) + "/" + SizeText(WorkMax));
}

void TForm1::Fetch(const AnsiString& url, const AnsiString& target, bool withProgress) {
  if (!withProgress) {
    // Without progress no callbacks are passed, so the status line keeps its last text during the
    // transfer.
    DownloadToFile(url, target, nullptr, nullptr);
    return;
  }
  DownloadToFile(
      url, target, [this](TBlkComponent*, TBlkWorkMode, int64_t count) { blkhtp2WorkBegin(count); },
      [this](TBlkComponent*, TBlkWorkMode, int64_t count) { blkhtp2Work(count); });
}

void TForm1::DownLoadDoNet() {
  try {
    showmessage1(AnsiText("正在下载.net4.5安装包"));
    Delay(WaitUnit);
    Fetch(AppState().DotNetUrl, InstallerFile(), true);
    showmessage1(AnsiText(".net4.5下载完成"));
    Delay(WaitUnit);
    platform::ShowMessageBox(AnsiText(".net4.5下载完成。点击确定后开始安装。"), AnsiText("提示"));
    Delay(1);
  } catch (...) {
    // A failure in any step, including the message box, is logged under this tag and shown, and
    // execution still goes on to start the installer below.
    LogCurrentError("unit1DownLoadDoNet1");
    ShowMessage(AnsiText("网络出错,请联系客服"));
  }

  // An installer left from an earlier run is started as well; a missing one
  // simply does not start.
  try {
    platform::ShellExecute("open", InstallerFile(), "", "", platform::SW_SHOWNORMAL);
  } catch (...) {
    LogCurrentError("unit1DownLoadDoNet2");
    ShowMessage(AnsiText("运行.net安装程序错误，请联系客服"));
  }
}

bool TForm1::FindProcess(const AnsiString& name) {
  try {
    // Compared as the host gives them (UTF-8): only ASCII letters change case,
    // so no process with an odd name can make the walk fail.
    const std::string wanted = UpperAscii(platform::AnsiToUtf8(name));
    // A process matches on any one of three forms: the file name of its executable, its whole
    // executable path, or its process name.
    for (const platform::ProcessEntry& process : platform::ListProcesses()) {
      const std::string path = UpperAscii(process.exePath);
      // A script or a program run under Wine shows its own file name only as
      // the process name.
      if (FileNamePart(path) == wanted || path == wanted || UpperAscii(process.name) == wanted) return true;
    }
    return false;
  } catch (...) {
    LogCurrentError("unit1FindProcess");
    ShowMessage(AnsiText("检测程序是否运行时错误，请联系客服"));
    close();
    return false;
  }
}

void TForm1::DownLoadAutoUpdate() {
  try {
    showmessage1(AnsiText("正在下载自动更新程序"));
    Delay(WaitUnit);
    // The updater is fetched without progress texts.
    Fetch(AppState().UpdaterUrl, UpdaterFile(), false);
    showmessage1(AnsiText("自动更新程序下载完成"));
    Delay(WaitUnit);
  } catch (...) {
    LogCurrentError("unit1DownLoadAutoUpdate");
    ShowMessage(AnsiText("网络出错,请联系客服"));
    close();
  }
  close();
}
