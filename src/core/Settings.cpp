/*
 * Reads and writes the Configs section of Config.ini in the working folder through the profile
 * functions, and builds the fixed service addresses from the deployment hosts. Load fills every
 * value, with a default for each missing key; SaveDownloadRoot and MarkToday each write a single
 * key; EnsureDownloadFolder reloads before making folders. The catalogue text is held by
 * reference, so a failed Load reports the owner's text as it is at that moment.
 */
#include "core/Settings.h"

#include <cstdio>

#include "core/Deployment.h"
#include "core/LogTags.h"
#include "core/RunLog.h"
#include "core/WorkingFiles.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/qt/Dialogs.h"

using platform::AnsiText;

namespace {

EIniFileException CannotWrite(const AnsiString& file) {
  return EIniFileException("Unable to write to " + platform::FromHostPath(platform::ToHostPath(file)));
}

}  // namespace

Settings::Settings(const AnsiString& catalogueText) : catalogueText_(catalogueText) {}

void Settings::Load() {
  try {
    const AnsiString file = ConfigFileName();
    DownloadRoot = platform::GetPrivateProfileString("Configs", "FilePathName", "D:\\velmor", file);
    // A FilePathName key that is present but empty also falls back to D:\velmor, not only a
    // missing one.
    if (DownloadRoot.empty()) DownloadRoot = "D:\\velmor";
    VersionUrl = "https://" + deployment::VersionHost() + "/api/brindlecart/GetVersion?key=";
    DotNetUrl = "http://" + deployment::DownloadHost() + "/down/dotnet.exe";
    CatalogueUrl = "https://" + deployment::CatalogueHost() + "/api/BrindleCart/GetVelmorSoft";
    AppName = platform::GetPrivateProfileString("Configs", "appname", "fenwix", file);
    TodayMarker = platform::GetPrivateProfileString("Configs", "today", "20201016", file);
    UpdaterUrl = "http://" + deployment::DownloadHost() + "/fenwix/AutoUpdate.exe";
  } catch (...) {
    // Values assigned before the throw stay. An EAbort is not logged by LogCurrentError, yet the
    // message below is still shown.
    LogCurrentError(logtag::ReadSettings, catalogueText_);
    ShowMessage(AnsiText("读取配置文件错误，请联系客服"));
  }
}

bool Settings::SaveDownloadRoot() const {
  try {
    const AnsiString file = ConfigFileName();
    // A false return is turned into an exception, so this one catch both logs and shows it.
    if (!platform::WritePrivateProfileString("Configs", "FilePathName", DownloadRoot, file))
      throw CannotWrite(file);
    return true;
  } catch (const Exception& e) {
    LogError(logtag::WriteDownloadFolder, e);
    ShowMessage(AnsiText("写配置文件错误，请联系客服"));
    return false;
  }
}

void Settings::EnsureDownloadFolder() {
  Load();
  // EnsureFolder makes one level only, so a root whose parent is missing fails, and the download
  // folder is then not tried.
  if (!EnsureFolder(DownloadRoot) || !EnsureFolder(DownloadRoot + "\\download"))
    platform::ShowMessageBox(AnsiText("文件目录创建失败"), AnsiText("提示"));
}

AnsiString TodayText() {
  platform::LocalDateTime now = platform::Now();
  char buffer[16];
  // For 16 October 2020 this gives "20201016", the same form as TodayMarker's default.
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", now.year, now.month, now.day);
  return buffer;
}

bool Settings::MarkToday() const {
  const AnsiString today = TodayText();
  // TodayMarker is not changed here, so a second call on the same day without a Load in between
  // writes again and returns true again.
  if (today == TodayMarker) return false;
  const AnsiString file = ConfigFileName();
  if (!platform::WritePrivateProfileString("Configs", "today", today, file)) throw CannotWrite(file);
  return true;
}
