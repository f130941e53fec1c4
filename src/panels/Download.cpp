// The item panel's button action: download with retries, save, unpack, and
// starting the unpacked program.

#include "core/ApplicationState.h"
#include "core/Delay.h"
#include "core/FileDownload.h"
#include "core/LogTags.h"
#include "core/RunLog.h"
#include "core/SizeText.h"
#include "panels/ItemPanel.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/MessageLoop.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Zip.h"
#include "settings/SettingsWindow.h"

using platform::AnsiText;

namespace {

// An item name is used as a file and folder name under the download root; one
// that could lead elsewhere is never used to build a path.
bool IsSafeItemName(const AnsiString& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == AnsiString::npos;
}

}  // namespace

void ItemPanel::OnDownloadBegin(int32_t count) {
  WorkMax = count;
  SetCaption(progressLabel, "0/" + SizeText(count));
}

void ItemPanel::OnDownloadProgress(int32_t count) {
  SetCaption(progressLabel, SizeText(count) + "/" + SizeText(WorkMax));
  if (count == WorkMax) {
    actionButton->setEnabled(true);
    AppState().DownloadBusy = false;
    KeepEnabled = false;
    Downloading = false;
  }
}

void ItemPanel::ClearDownloadFlags() {
  AppState().DownloadBusy = false;
  KeepEnabled = false;
  Downloading = false;
}

void ItemPanel::DownloadArchive(const AnsiString& archive) {
  // Each attempt has its own client and file, so a nested download started
  // from inside this one's pumping never shares them.
  DownloadToFile(
      BaseUrl + ZipName, archive,
      [this](TBlkComponent*, TBlkWorkMode, int64_t count) { OnDownloadBegin(static_cast<int32_t>(count)); },
      [this](TBlkComponent*, TBlkWorkMode, int64_t count) {
        OnDownloadProgress(static_cast<int32_t>(count));
      });
}

void ItemPanel::StartProgram(const AnsiString& root, const AnsiString& name) {
  try {
    const AnsiString folder = root + "\\" + name;
    const AnsiString program =
        name == "Tessaline" ? folder + "\\" + AnsiText("Tessaline商家版.exe") : folder + "\\" + name + ".exe";
    // A tool finds the files unpacked beside it through its working folder.
    const int result = platform::ShellExecute("open", program, "", folder, platform::SW_SHOWNORMAL);
    if (result <= 32 && platform::WineMissingFor(program)) {
      LogError(logtag::ItemStart,
               EOSError("Cannot start " + program + ": it is a Windows program and Wine is not installed"));
      ShowMessage(AnsiText("该工具是Windows程序，需要先安装Wine才能运行，请安装Wine后再打开"));
    }
  } catch (...) {
    LogCurrentError(logtag::ItemStart);
    ShowMessage(AnsiText("运行程序错误，请联系客服"));
  }
}

void ItemPanel::ActionButtonClick() {
  const AnsiString root = AppState().DownloadRoot;
  const AnsiString name = Caption(nameLabel);
  const bool safeName = IsSafeItemName(name);

  // 1. The item's download folder must exist (one level is made).
  if (safeName && !EnsureFolder(root + "\\download\\" + name)) {
    SetCaption(progressLabel, AnsiText("请先设置保存路径"));
    SettingsWindow* settings = new SettingsWindow(nullptr);
    if (OnSettingsWindowOpened) OnSettingsWindowOpened(settings);
    settings->show();
    return;
  }

  // 2. After a download the button starts the program.
  if (Caption(actionButton) != AnsiText("下载")) {
    StartProgram(root, name);
    return;
  }

  // 3. Download.
  actionButton->setEnabled(false);
  AppState().DownloadBusy = true;
  KeepEnabled = true;
  Downloading = true;

  const AnsiString archive = root + "\\download\\" + name + ".zip";
  try {
    if (!safeName) throw EFileError("The item name cannot be used as a file name: " + name);
    DownloadArchive(archive);
    SetCaption(progressLabel, Caption(progressLabel) + AnsiText("下载成功！"));
    SetCaption(actionButton, AnsiText("打开"));
  } catch (...) {
    LogCurrentError(logtag::ItemDownload);
    if (RetryCount != 4) {
      Delay(RetryDelay);
      ++RetryCount;
      ActionButtonClick();
      return;
    }
    Delay(RetryDelay);
    RetryCount = 0;
    versionTimer.SetEnabled(true);  // a fresh version query follows
    SetCaption(progressLabel, Caption(progressLabel) + AnsiText("下载失败！"));
    Delay(RetryDelay);
    SetCaption(progressLabel, AnsiText("请重新下载！"));
    ClearDownloadFlags();
    return;
  }

  // 7. Unpack into the item's own folder. The button reads "打开" already,
  // and a click meanwhile would start a half-written program.
  actionButton->setEnabled(false);
  Unpacking = true;
  try {
    platform::ExtractZipFile(platform::AnsiToUtf16(archive), platform::AnsiToUtf16(root + "\\" + name),
                             [] { platform::ProcessMessages(); });
    Unpacking = false;
  } catch (...) {
    Unpacking = false;
    LogCurrentError(logtag::ItemUnpack);
    if (RetryCount == 2) {
      versionTimer.SetEnabled(true);
      SetCaption(progressLabel, Caption(progressLabel) + AnsiText("下载失败！"));
      Delay(RetryDelay);
      SetCaption(progressLabel, AnsiText("请重新下载！"));
      RetryCount = 0;
      ClearDownloadFlags();
    } else {
      // The button reads "打开" now, so this run starts the program.
      ++RetryCount;
      ActionButtonClick();
    }
  }

  // 8. The attempt's client and file are gone already; the action ends.
  actionButton->setEnabled(true);
  ClearDownloadFlags();
}
