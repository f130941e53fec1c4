/*
 * Holds the one process-wide ApplicationState and fills it from Config.ini in the working
 * directory. EnsureDownloadFolder reloads the settings before creating the folders. CheckToday
 * compares today with the TodayMarker that ReadFileName loaded, so ReadFileName must run before
 * it.
 */
#include "core/ApplicationState.h"

#include <cstdio>

#include "core/Deployment.h"
#include "core/LogTags.h"
#include "core/RunLog.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/qt/Dialogs.h"

using platform::AnsiText;

ApplicationState& AppState() {
  // Allocated once and never deleted, so it stays usable while other statics are destroyed at
  // exit.
  static ApplicationState* state = new ApplicationState;  // lives until the end
  return *state;
}

AnsiString WorkingDir() { return platform::CurrentDir(); }

AnsiString ConfigFileName() { return WorkingDir() + "\\Config.ini"; }
AnsiString UpdaterFileName() { return WorkingDir() + "\\AutoUpdate.exe"; }
AnsiString IconFolder() { return WorkingDir() + "\\Res\\icon"; }

void ReadFileName() {
  ApplicationState& s = AppState();
  try {
    const AnsiString file = ConfigFileName();
    // The default covers a missing key or file; an empty value present in the file is handled on
    // the next line.
    s.DownloadRoot = platform::GetPrivateProfileString("Configs", "FilePathName", "D:\\velmor", file);
    if (s.DownloadRoot.empty()) s.DownloadRoot = "D:\\velmor";
    s.VersionUrl = "https://" + deployment::VersionHost() + "/api/brindlecart/GetVersion?key=";
    s.DotNetUrl = "http://" + deployment::DownloadHost() + "/down/dotnet.exe";
    s.CatalogueUrl = "https://" + deployment::CatalogueHost() + "/api/BrindleCart/GetVelmorSoft";
    s.AppName = platform::GetPrivateProfileString("Configs", "appname", "fenwix", file);
    s.TodayMarker = platform::GetPrivateProfileString("Configs", "today", "20201016", file);
    s.UpdaterUrl = "http://" + deployment::DownloadHost() + "/fenwix/AutoUpdate.exe";
  } catch (...) {
    // True appends the catalogue text to the report; fields assigned before the failure keep their
    // new values.
    LogCurrentError(logtag::ReadSettings, true);
    ShowMessage(AnsiText("读取配置文件错误，请联系客服"));
  }
}

bool EnsureFolder(const AnsiString& path) {
  try {
    if (platform::DirectoryExists(path)) return true;
    return platform::CreateDir(path);
  } catch (...) {
    return false;
  }
}

void EnsureDownloadFolder() {
  ReadFileName();
  const ApplicationState& s = AppState();
  // When the root cannot be made, its "download" folder is not tried, and one message covers both
  // cases.
  if (!EnsureFolder(s.DownloadRoot) || !EnsureFolder(s.DownloadRoot + "\\download"))
    platform::ShowMessageBox(AnsiText("文件目录创建失败"), AnsiText("提示"));
}

AnsiString TodayText() {
  platform::LocalDateTime now = platform::Now();
  char buffer[16];
  // Eight digits plus the terminator fit the 16-byte buffer.
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", now.year, now.month, now.day);
  return buffer;
}

bool CheckToday() {
  const AnsiString today = TodayText();
  if (today == AppState().TodayMarker) return false;
  const AnsiString file = ConfigFileName();
  if (!platform::WritePrivateProfileString("Configs", "today", today, file))
    throw EIniFileException("Unable to write to " + platform::FromHostPath(platform::ToHostPath(file)));
  return true;
}
