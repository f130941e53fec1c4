/*
 * Gathers the operations that need no window: the process-wide state and its settings, the day
 * check, Delay, SizeText and the run log. Every error report goes through the log: LogCurrentError
 * and ReportUnhandledError build their text with ErrorReport and write it with WriteLog.
 */
#include "core/Common.h"
#include "core/LogTags.h"

#include <cmath>
#include <cstdio>

#include "core/Deployment.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/MessageLoop.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

using platform::AnsiText;

ApplicationState& AppState() {
  // Never deleted, so it outlives other statics at exit.
  static ApplicationState* state = new ApplicationState;  // lives until the end
  return *state;
}

AnsiString WorkingDir() { return platform::CurrentDir(); }

AnsiString ConfigFileName() { return WorkingDir() + "\\Config.ini"; }

AnsiString ApplicationTitle() { return "Orvane"; }

void ShowMessage(const AnsiString& text) { platform::ShowMessageBox(text, ApplicationTitle()); }

void ReadFileName() {
  ApplicationState& s = AppState();
  try {
    const AnsiString file = ConfigFileName();
    s.DownloadRoot = platform::GetPrivateProfileString("Configs", "FilePathName", "D:\\velmor", file);
    if (s.DownloadRoot.empty()) s.DownloadRoot = "D:\\velmor";
    s.VersionUrl = "https://" + deployment::VersionHost() + "/api/brindlecart/GetVersion?key=";
    s.DotNetUrl = "http://" + deployment::DownloadHost() + "/down/dotnet.exe";
    s.CatalogueUrl = "https://" + deployment::CatalogueHost() + "/api/BrindleCart/GetVelmorSoft";
    s.AppName = platform::GetPrivateProfileString("Configs", "appname", "fenwix", file);
    s.TodayMarker = platform::GetPrivateProfileString("Configs", "today", "20201016", file);
    s.UpdaterUrl = "http://" + deployment::DownloadHost() + "/fenwix/AutoUpdate.exe";
  } catch (...) {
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
  if (!EnsureFolder(s.DownloadRoot) || !EnsureFolder(s.DownloadRoot + "\\download"))
    platform::ShowMessageBox(AnsiText("文件目录创建失败"), AnsiText("提示"));
}

AnsiString TodayText() {
  platform::LocalDateTime now = platform::Now();
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", now.year, now.month, now.day);
  return buffer;
}

bool CheckToday() {
  const AnsiString today = TodayText();
  // The marker comes from ReadFileName, which must have run; an equal text means today was already
  // recorded.
  if (today == AppState().TodayMarker) return false;
  const AnsiString file = ConfigFileName();
  if (!platform::WritePrivateProfileString("Configs", "today", today, file))
    throw EIniFileException("Unable to write to " + platform::FromHostPath(platform::ToHostPath(file)));
  return true;
}

AnsiString RunLogFileName(const platform::LocalDateTime& day) {
  char month[8], date[8];
  std::snprintf(month, sizeof month, "%02d", day.month);
  std::snprintf(date, sizeof date, "%02d", day.day);
  // Month 3 and day 7 give working directory + "\log\RozRunLog03月07日.txt", one file per month and
  // day.
  return WorkingDir() + "\\log\\RozRunLog" + month + AnsiText("月") + date + AnsiText("日") + ".txt";
}

void WriteLog(const AnsiString& message) {
  try {
    const platform::LocalDateTime now = platform::Now();
    const AnsiString file = RunLogFileName(now);
    // The folder and an empty file are made first so AppendToFile has a file on the first line of
    // a day; EnsureFolder's result is ignored, and a failing write is caught below.
    if (!platform::FileExists(file)) {
      EnsureFolder(WorkingDir() + "\\log");
      platform::WriteWholeFile(file, std::string());
    }
    platform::AppendToFile(file, platform::DateTimeText(now) + " Log: " + message + "\r\n");
  } catch (...) {
    // The log is the last resort for reporting; a line that cannot be written
    // is dropped rather than ending or looping the program.
  }
}

AnsiString ErrorReport(const AnsiString& tag, const Exception& error, bool withCatalogue) {
  AnsiString report = tag + AnsiText(" 异常类名称:") + error.ClassName() + "\r\n" +
                      AnsiText("异常信息:") + error.Message();
  // The catalogue text is read from AppState when the report is built, not taken from the error.
  if (withCatalogue) report += " Jsonstr:" + AppState().CatalogueText;
  return report;
}

void LogError(const AnsiString& tag, const Exception& error, bool withCatalogue) {
  WriteLog(ErrorReport(tag, error, withCatalogue));
}

void LogCurrentError(const AnsiString& tag, bool withCatalogue) {
  try {
    // Rethrows the exception in flight as the program's Exception type, so one catch can read its
    // class name and message.
    platform::RethrowAsException(std::current_exception());
  } catch (const Exception& e) {
    LogError(tag, e, withCatalogue);
  }
}

void ReportUnhandledError(const Exception& error) {
  // Logging comes first, so the report is kept even when the message box fails.
  LogError("", error);
  try {
    ShowMessage(AnsiText("系统异常，请联系客服。异常类型：") + error.ClassName() + "\r\n" +
                AnsiText(" 异常信息：") + error.Message());
  } catch (...) {
    // Showing the message failed; the report is in the log.
  }
}

void Delay(uint32_t ms) {
  const uint32_t start = platform::GetTickCount();
  for (;;) {
    // Unsigned subtraction survives a tick-counter wrap: a start of 0xFFFFFF00 and a current count
    // of 0x00000010 give 272 ms.
    const uint32_t elapsed = platform::GetTickCount() - start;  // modulo 2^32
    if (elapsed >= ms) {
      // Also reached for ms 0, so every call pumps messages at least once.
      platform::ProcessMessages();
      return;
    }
    // Never waits longer than the time still left; the loop then measures again.
    platform::WaitForMessages(ms - elapsed);
  }
}

AnsiString SizeText(int32_t bytes) {
  // nearbyint rounds halves to the even neighbour in the default mode.
  const double kb = std::nearbyint(static_cast<double>(bytes) / 1024.0);
  char buffer[32];
  // 1536 bytes is 1.5 KB, rounded to 2 KB, and 2560 bytes is 2.5 KB, also rounded to 2. 1,048,576
  // bytes gives 1024 KB and prints "1.00 MB", computed from the rounded KB.
  if (kb <= 1000)
    std::snprintf(buffer, sizeof buffer, "%d KB", static_cast<int>(kb));
  else
    std::snprintf(buffer, sizeof buffer, "%.2f MB", kb / 1024.0);
  return buffer;
}
