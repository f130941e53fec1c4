#pragma once
// Where a service's reply may be stored in the working directory: never on a
// name the program keeps or starts there, nor on another running request's.
// The names of running requests are kept for the whole process, since the
// requests of every window share the one working folder.
#include "platform/AnsiString.h"

// What a URL or a redirect may name a reply in the working directory. Where
// `name` would replace or reach something the program keeps or starts there
// (Config.ini, Config.txt, AutoUpdate.exe and its temporary files, the log,
// Res and download folders, the program itself, any folder or link), or
// another service's reply while that request runs, or is no plain file name,
// the reply is stored as "document.htm" instead. Names are compared as
// Windows compares them: ASCII case ignored, trailing dots and spaces
// dropped. `usualName`: the name the request's own URL gives, which is
// always allowed where it is no path and owns nothing.
AnsiString OwnReplyFileName(const AnsiString& name, const AnsiString& usualName);

// A request's usual reply name (the one its URL gives) while it runs, so
// that other requests' replies keep off it; claimed once per request and
// released when it has ended.
void ClaimReplyName(const AnsiString& usualName);
void ReleaseReplyName(const AnsiString& usualName);
