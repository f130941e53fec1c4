#pragma once
// URL splitting and the naming of received documents. Texts are single-byte;
// none of these routines fails.
#include <string>

#include "platform/AnsiString.h"

namespace net {

// Splits url into its six parts (each empty when absent; Port exactly as
// written). Path is read first: it is the base against which a url starting
// with "./" or "../" is resolved.
void SplitUrl(const AnsiString& url, AnsiString& proto, AnsiString& user, AnsiString& password,
              AnsiString& host, AnsiString& port, AnsiString& path);

// The default port rule: an empty port is "443" for https, else "80".
AnsiString DefaultPort(const AnsiString& proto, const AnsiString& port);

// The name used on disk for a request path (or a whole URL): the last segment
// after '/' or '\' without the query, at most 255 characters. Callers store
// replies under this name, so it is never a path: an empty segment, "." or
// "..", a drive form such as "C:x", or a segment holding a control byte gives
// the default "document.htm".
AnsiString DeriveDocumentName(const AnsiString& requestPath);

// An HTML reply stored under a name without extension, or ending in ".exe",
// gets the extension "htm"; any other content type keeps the name.
AnsiString AdjustDocumentName(const AnsiString& documentName, const AnsiString& contentType);

// Replaces the text after the last '.' of name by ext, or appends "." + ext.
// Separators and control bytes in ext are dropped, and a change that would
// turn the name into "." or ".." leaves it as it was, so a plain name stays a
// plain name.
void ReplaceExtension(AnsiString& name, const AnsiString& ext);

// The part of path up to and including the last '/' or ':' before the first
// '?'; empty when there is none.
AnsiString UrlDirectory(const AnsiString& path);

}  // namespace net
