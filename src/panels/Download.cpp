// The item panel's button action: download with retries, save, unpack, and
// starting the unpacked program.

#include "app/Common.h"
#include "app/FileDownload.h"
#include "app/frmLogin.h"
#include "panels/Unit2.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/MessageLoop.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Zip.h"
#include "settings/Unit4.h"

using platform::AnsiText;

namespace {

// An item name is used as a file and folder name under the download root; one
// that could lead elsewhere is never used to build a path.
bool IsSafeItemName(const AnsiString& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == AnsiString::npos;
}

}  // namespace

void TForm2::blkhtp2WorkBegin(int32_t count) {
  WorkMax = count;
  SetCaption(Sizes, "0/" + SizeText(count));
}

void TForm2::blkhtp2Work(int32_t count) {
  SetCaption(Sizes, SizeText(count) + "/" + SizeText(WorkMax));
  if (count == WorkMax) {
    MlSkinButton1->setEnabled(true);
    AppState().DownloadBusy = false;
    KeepEnabled = false;
    Downloading = false;
  }
}

void TForm2::ClearDownloadFlags() {
  AppState().DownloadBusy = false;
  KeepEnabled = false;
  Downloading = false;
}

void TForm2::DownloadArchive(const AnsiString& archive) {
  // Each attempt has its own client and file, so a nested download started
  // from inside this one's pumping never shares them.
  DownloadToFile(
      BaseUrl + ZipName, archive,
      [this](TBlkComponent*, TBlkWorkMode, int64_t count) { blkhtp2WorkBegin(static_cast<int32_t>(count)); },
      [this](TBlkComponent*, TBlkWorkMode, int64_t count) { blkhtp2Work(static_cast<int32_t>(count)); });
}

void TForm2::StartProgram(const AnsiString& root, const AnsiString& name) {
  try {
    const AnsiString program = name == "Tessaline"
                                   ? root + "\\" + name + "\\" + AnsiText("Tessaline商家版.exe")
                                   : root + "\\" + name + "\\" + name + ".exe";
    platform::ShellExecute("open", program, "", "", platform::SW_SHOWNORMAL);
  } catch (...) {
    LogCurrentError("unit2MlSkinButton1Click3");
    ShowMessage(AnsiText("运行程序错误，请联系客服"));
  }
}

void TForm2::MlSkinButton1Click() {
  const AnsiString root = AppState().DownloadRoot;
  const AnsiString name = Caption(sysnamec);
  const bool safeName = IsSafeItemName(name);

  // 1. The item's download folder must exist (one level is made).
  if (safeName && !EnsureFolder(root + "\\download\\" + name)) {
    SetCaption(Sizes, AnsiText("请先设置保存路径"));
    TForm4* settings = new TForm4(nullptr);
    if (TLoginForm* main = MainWindow()) main->SettingsWindow = settings;
    settings->show();
    return;
  }

  // 2. After a download the button starts the program.
  if (Caption(MlSkinButton1) != AnsiText("下载")) {
    StartProgram(root, name);
    return;
  }

  // 3. Download.
  MlSkinButton1->setEnabled(false);
  AppState().DownloadBusy = true;
  KeepEnabled = true;
  Downloading = true;

  const AnsiString archive = root + "\\download\\" + name + ".zip";
  try {
    if (!safeName) throw EFileError("The item name cannot be used as a file name: " + name);
    DownloadArchive(archive);
    SetCaption(Sizes, Caption(Sizes) + AnsiText("下载成功！"));
    SetCaption(MlSkinButton1, AnsiText("打开"));
  } catch (...) {
    LogCurrentError("unit2MlSkinButton1Click1");
    if (RetryCount != 4) {
      Delay(RetryDelay);
      ++RetryCount;
      MlSkinButton1Click();
      return;
    }
    Delay(RetryDelay);
    RetryCount = 0;
    tmr1.SetEnabled(true);  // a fresh version query follows
    SetCaption(Sizes, Caption(Sizes) + AnsiText("下载失败！"));
    Delay(RetryDelay);
    SetCaption(Sizes, AnsiText("请重新下载！"));
    ClearDownloadFlags();
    return;
  }

  // 7. Unpack into the item's own folder. The button reads "打开" already,
  // and a click meanwhile would start a half-written program.
  MlSkinButton1->setEnabled(false);
  Unpacking = true;
  try {
    platform::ExtractZipFile(platform::AnsiToUtf16(archive), platform::AnsiToUtf16(root + "\\" + name),
                             [] { platform::ProcessMessages(); });
    Unpacking = false;
  } catch (...) {
    Unpacking = false;
    LogCurrentError("unit2MlSkinButton1Click4");
    if (RetryCount == 2) {
      tmr1.SetEnabled(true);
      SetCaption(Sizes, Caption(Sizes) + AnsiText("下载失败！"));
      Delay(RetryDelay);
      SetCaption(Sizes, AnsiText("请重新下载！"));
      RetryCount = 0;
      ClearDownloadFlags();
    } else {
      // The button reads "打开" now, so this run starts the program.
      ++RetryCount;
      MlSkinButton1Click();
    }
  }

  // 8. The attempt's client and file are gone already; the action ends.
  MlSkinButton1->setEnabled(true);
  ClearDownloadFlags();
}
