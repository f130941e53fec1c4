#include "panels/ItemDownload.h"

#include "core/Delay.h"
#include "core/FileDownload.h"
#include "core/InstalledTools.h"
#include "core/LogTags.h"
#include "core/RunLog.h"
#include "core/SizeText.h"
#include "core/WorkingFiles.h"
#include "panels/ArchiveInstall.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/MessageLoop.h"
#include "platform/qt/Shell.h"

using platform::AnsiText;

namespace {

// An item name is used as a file and folder name under the download root; one
// that could lead elsewhere is never used to build a path.
bool IsSafeItemName(const AnsiString& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == AnsiString::npos;
}

// The program "打开" starts: root\name\name.exe, or the one of the item
// named exactly "Tessaline".
AnsiString ProgramPath(const AnsiString& root, const AnsiString& name) {
  const AnsiString folder = root + "\\" + name;
  return name == "Tessaline" ? folder + "\\" + AnsiText("Tessaline商家版.exe")
                             : folder + "\\" + name + ".exe";
}

}  // namespace

void ItemDownload::VersionKnown(const AnsiString& version) {
  if (state_ == DownloadState::Downloading || state_ == DownloadState::Unpacking) return;
  const AnsiString name = host_.ItemName();
  const std::optional<InstalledTool> installed = FindInstalledTool(host_.RecordKey());
  if (!installed || installed->name != name || !IsSafeItemName(name) ||
      !platform::FileExists(ProgramPath(settings_.DownloadRoot, name))) {
    host_.ShowUpdateOffer("");
    return;
  }
  if (installed->version == version) {
    host_.ShowUpdateOffer("");
    SetState(DownloadState::Ready);
    return;
  }
  host_.ShowUpdateOffer(AnsiText("已安装 ") + installed->version + AnsiText("，可更新到 ") + version);
  if (state_ == DownloadState::Ready) SetState(DownloadState::Idle);
}

void ItemDownload::SetState(DownloadState next) {
  state_ = next;
  host_.ShowState(next);
}

void ItemDownload::OnWorkBegin(int64_t count) {
  workMax_ = count;
  host_.ShowProgress(ProgressStartText(count));
}

void ItemDownload::OnWork(int64_t count) {
  host_.ShowProgress(ProgressText(count, workMax_));
  if (count == workMax_) {
    host_.EnableButton(true);
    ReleaseFlags();
  }
}

void ItemDownload::ReleaseFlags() {
  activity_.SetBusy(false);
  keepEnabled_ = false;
  transferring_ = false;
}

void ItemDownload::Click() {
  // The refresher keeps the button of a running action enabled; a second
  // action of the same item would write the same files.
  if (state_ == DownloadState::Downloading || state_ == DownloadState::Unpacking) return;
  const AnsiString root = settings_.DownloadRoot;
  const AnsiString name = host_.ItemName();
  const bool safeName = IsSafeItemName(name);
  if (!DownloadFolderReady(root, name, safeName)) return;
  if (state_ == DownloadState::Ready) {
    StartProgram(root, name);
    return;
  }
  RunAction(root, name, safeName);
}

bool ItemDownload::DownloadFolderReady(const AnsiString& root, const AnsiString& name, bool safeName) {
  if (!safeName || EnsureFolder(root + "\\download\\" + name)) return true;
  host_.ShowProgress(AnsiText("请先设置保存路径"));
  host_.AskForDownloadFolder();
  return false;
}

void ItemDownload::RunAction(const AnsiString& root, const AnsiString& name, bool safeName) {
  const AnsiString archive = root + "\\download\\" + name + ".zip";
  resume_.Reset();
  lastFailure_.clear();
  host_.ShowFailureReason("");
  for (int attempt = 1;; ++attempt) {
    BeginAttempt();
    Failure failure = Failure::Download;
    if (Fetch(archive, safeName)) {
      if (Install(archive, root, name)) {
        const AnsiString version = host_.ArchiveVersion();
        if (!version.empty()) RecordInstalledTool(host_.RecordKey(), {version, name});
        host_.ShowUpdateOffer("");
        host_.EnableButton(true);
        ReleaseFlags();
        SetState(DownloadState::Ready);
        return;
      }
      failure = Failure::Unpack;
      // Nothing to start: the next attempt downloads again, from the start.
      resume_.Reset();
      SetState(DownloadState::Downloading);
    }
    if (attempt == kAttempts) {
      GiveUp(failure);
      return;
    }
    Delay(RetryDelay);
    // The folder may have gone meanwhile.
    if (!DownloadFolderReady(root, name, safeName)) {
      ReleaseFlags();
      SetState(DownloadState::Failed);
      return;
    }
  }
}

void ItemDownload::BeginAttempt() {
  host_.EnableButton(false);
  activity_.SetBusy(true);
  keepEnabled_ = true;
  transferring_ = true;
  SetState(DownloadState::Downloading);
}

bool ItemDownload::Fetch(const AnsiString& archive, bool safeName) {
  try {
    if (!safeName) throw EFileError("The item name cannot be used as a file name: " + host_.ItemName());
    // Each attempt has its own client and file, so a nested download started
    // from inside this one's pumping never shares them.
    DownloadToFile(
        host_.ArchiveUrl(), archive,
        [this](TBlkComponent*, TBlkWorkMode, int64_t count) { OnWorkBegin(count); },
        [this](TBlkComponent*, TBlkWorkMode, int64_t count) { OnWork(count); }, &resume_);
    host_.ShowProgress(host_.Progress() + AnsiText("下载成功！"));
    return true;
  } catch (...) {
    NoteFailure(logtag::ItemDownload);
    return false;
  }
}

bool ItemDownload::Install(const AnsiString& archive, const AnsiString& root, const AnsiString& name) {
  // The tool's folder is about to change: no click may start it meanwhile.
  host_.EnableButton(false);
  SetState(DownloadState::Unpacking);
  try {
    // Ending the program meanwhile undoes the unpack.
    InstallArchive(archive, root, name, [] {
      platform::ProcessMessages();
      platform::ThrowIfEnding();
    });
    return true;
  } catch (...) {
    NoteFailure(logtag::ItemUnpack);
    return false;
  }
}

void ItemDownload::NoteFailure(const char* tag) {
  try {
    throw;
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    lastFailure_ = e.Message();
  } catch (...) {
    lastFailure_.clear();
  }
  LogCurrentError(tag);
}

void ItemDownload::GiveUp(Failure last) {
  resume_.Reset();
  if (last == Failure::Download) Delay(RetryDelay);
  host_.QueryVersionAgain();
  host_.ShowProgress(host_.Progress() + AnsiText("下载失败！"));
  Delay(RetryDelay);
  host_.ShowProgress(AnsiText("请重新下载！"));
  host_.ShowFailureReason(lastFailure_);
  // The button is left to the version query and the refresher.
  ReleaseFlags();
  SetState(DownloadState::Failed);
}

void ItemDownload::StartProgram(const AnsiString& root, const AnsiString& name) {
  try {
    const AnsiString folder = root + "\\" + name;
    const AnsiString program = ProgramPath(root, name);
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
