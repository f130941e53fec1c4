#pragma once
// Shared operations without a window: the process-wide application state,
// the settings file and working folders, the run log with the one error
// report format, Delay and SizeText.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CatalogueItem.h"
#include "platform/Clock.h"
#include "platform/Exception.h"


// The process-wide values every part of the program reads and writes.
struct ApplicationState {
  AnsiString DownloadRoot;
  AnsiString VersionUrl;
  AnsiString DotNetUrl;
  AnsiString CatalogueUrl;
  AnsiString UpdaterUrl;
  AnsiString AppName;
  AnsiString TodayMarker;
  AnsiString CatalogueText;
  std::vector<std::unique_ptr<CatalogueItem>> CatalogueItems;  // panels refer to them: kept to the end
  AnsiString CurrentVersion;
  AnsiString LatestVersion;
  bool DownloadBusy = false;
};

ApplicationState& AppState();

// Working-directory locations, taken anew on every call.
AnsiString WorkingDir();
AnsiString ConfigFileName();  // working directory + "\Config.ini"

// Loads Config.ini and the fixed addresses into the application state. A
// failure is logged (logtag::ReadSettings) and shown; it never escapes.
void ReadFileName();

// True when the folder exists or exactly this one level could be created.
// Never raises.
bool EnsureFolder(const AnsiString& path);

// ReadFileName, then makes sure DownloadRoot and its "download" folder exist,
// telling the user "文件目录创建失败" when one cannot be created.
void EnsureDownloadFolder();

// True on the first call of a new day, after writing today's date into
// Config.ini. Raises EIniFileException ("Unable to write to " + path) when
// the file cannot be written.
bool CheckToday();

// Today as yyyymmdd.
AnsiString TodayText();

// The run log of a day: working directory + "\log\RozRunLog<MM>月<DD>日.txt".
AnsiString RunLogFileName(const platform::LocalDateTime& day);

// Appends one line to log\RozRunLog<MM>月<DD>日.txt. A line that cannot be
// written is dropped: nothing escapes from here.
void WriteLog(const AnsiString& message);

// The error-report text: tag, " 异常类名称:", class, CR LF, "异常信息:",
// message, and " Jsonstr:" + CatalogueText when withCatalogue.
AnsiString ErrorReport(const AnsiString& tag, const Exception& error, bool withCatalogue = false);

// WriteLog(ErrorReport(...)).
void LogError(const AnsiString& tag, const Exception& error, bool withCatalogue = false);
// Inside a catch block: logs the error being handled, taken as the program's
// error type, with the tag.
void LogCurrentError(const AnsiString& tag, bool withCatalogue = false);

// The application-wide handler: logs the error with the empty tag and shows
// "系统异常，请联系客服。异常类型：" with the class and message. Never raises.
void ReportUnhandledError(const Exception& error);

// Shows a modal message with the application title as caption.
void ShowMessage(const AnsiString& text);

// Waits ms milliseconds while processing messages (at least once, even for
// 0). Sleeps in the event loop between messages instead of spinning.
void Delay(uint32_t ms);

// A byte count as "%d KB" (up to 1000 KB) or "%.2f MB".
AnsiString SizeText(int32_t bytes);

// The application title shown as the caption of messages.
AnsiString ApplicationTitle();
