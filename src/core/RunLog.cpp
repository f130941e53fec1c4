#include "core/RunLog.h"

#include <cstdio>

#include "core/ApplicationState.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/qt/Dialogs.h"

using platform::AnsiText;

AnsiString ApplicationTitle() { return "Orvane"; }

void ShowMessage(const AnsiString& text) { platform::ShowMessageBox(text, ApplicationTitle()); }

AnsiString RunLogFileName(const platform::LocalDateTime& day) {
  char month[8], date[8];
  std::snprintf(month, sizeof month, "%02d", day.month);
  std::snprintf(date, sizeof date, "%02d", day.day);
  return WorkingDir() + "\\log\\RozRunLog" + month + AnsiText("月") + date + AnsiText("日") + ".txt";
}

void WriteLog(const AnsiString& message) {
  try {
    const platform::LocalDateTime now = platform::Now();
    const AnsiString file = RunLogFileName(now);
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
  AnsiString report =
      tag + AnsiText(" 异常类名称:") + error.ClassName() + "\r\n" + AnsiText("异常信息:") + error.Message();
  if (withCatalogue) report += " Jsonstr:" + AppState().CatalogueText;
  return report;
}

void LogError(const AnsiString& tag, const Exception& error, bool withCatalogue) {
  WriteLog(ErrorReport(tag, error, withCatalogue));
}

void LogCurrentError(const AnsiString& tag, bool withCatalogue) {
  try {
    platform::RethrowAsException(std::current_exception());
  } catch (const EAbort&) {
    // The program is ending, which is no error of this handler.
  } catch (const Exception& e) {
    LogError(tag, e, withCatalogue);
  }
}

void ReportUnhandledError(const Exception& error) {
  LogError("", error);
  try {
    ShowMessage(AnsiText("系统异常，请联系客服。异常类型：") + error.ClassName() + "\r\n" +
                AnsiText(" 异常信息：") + error.Message());
  } catch (...) {
    // Showing the message failed; the report is in the log.
  }
}
