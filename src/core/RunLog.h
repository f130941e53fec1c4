#pragma once
// The daily run log with the one error-report format, the application-wide
// error handler and the program's message boxes. The run log is one file a
// day in the working folder, written from every part of the program and
// from the application-wide handler, which has nothing to be handed: so it
// is reached by name, not passed in.
#include "platform/Clock.h"
#include "platform/Exception.h"

// The run log of a day: working directory + "\log\RozRunLog<MM>月<DD>日.txt".
AnsiString RunLogFileName(const platform::LocalDateTime& day);

// Appends one line to log\RozRunLog<MM>月<DD>日.txt. A line that cannot be
// written is dropped: nothing escapes from here.
void WriteLog(const AnsiString& message);

// The error-report text: tag, " 异常类名称:", class, CR LF, "异常信息:",
// message; the reports of the catalogue's readers and of the settings' load
// add " Jsonstr:" and the whole catalogue text.
AnsiString ErrorReport(const AnsiString& tag, const Exception& error);
AnsiString ErrorReport(const AnsiString& tag, const Exception& error, const AnsiString& catalogueText);

// WriteLog(ErrorReport(...)).
void LogError(const AnsiString& tag, const Exception& error);
void LogError(const AnsiString& tag, const Exception& error, const AnsiString& catalogueText);
// Inside a catch block: logs the error being handled, taken as the program's
// error type, with the tag. EAbort (the program is ending) is not logged.
void LogCurrentError(const AnsiString& tag);
void LogCurrentError(const AnsiString& tag, const AnsiString& catalogueText);

// The application-wide handler: logs the error with the empty tag and shows
// "系统异常，请联系客服。异常类型：" with the class and message. Never raises.
void ReportUnhandledError(const Exception& error);

// Shows a modal message with the application title as caption.
void ShowMessage(const AnsiString& text);

// The application title shown as the caption of messages.
AnsiString ApplicationTitle();
