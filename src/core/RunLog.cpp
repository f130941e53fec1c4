#include "core/RunLog.h"

#include <cstdio>

#include "core/WorkingFiles.h"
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

AnsiString ErrorReport(const AnsiString& tag, const Exception& error) {
  return tag + AnsiText(" 异常类名称:") + error.ClassName() + "\r\n" + AnsiText("异常信息:") +
         error.Message();
}

AnsiString ErrorReport(const AnsiString& tag, const Exception& error, const AnsiString& catalogueText) {
  return ErrorReport(tag, error) + " Jsonstr:" + catalogueText;
}

void LogError(const AnsiString& tag, const Exception& error) { WriteLog(ErrorReport(tag, error)); }

void LogError(const AnsiString& tag, const Exception& error, const AnsiString& catalogueText) {
  WriteLog(ErrorReport(tag, error, catalogueText));
}

namespace {

// Inside a catch block: the error being handled as the program's error
// type, or none when the program is ending (EAbort), which is no error.
template <typename Log>
void LogHandledError(const Log& log) {
  try {
    platform::RethrowAsException(std::current_exception());
  } catch (const EAbort&) {
  } catch (const Exception& e) {
    log(e);
  }
}

}  // namespace

void LogCurrentError(const AnsiString& tag) {
  LogHandledError([&](const Exception& e) { LogError(tag, e); });
}

void LogCurrentError(const AnsiString& tag, const AnsiString& catalogueText) {
  LogHandledError([&](const Exception& e) { LogError(tag, e, catalogueText); });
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
