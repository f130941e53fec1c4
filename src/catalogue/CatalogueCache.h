#pragma once
// The scrambled catalogue cache Config.txt in the working directory: one line
// of hexadecimal digits, two per byte of the catalogue text (in the ANSI code
// page), each byte XORed with its position modulo 8.
#include "platform/Exception.h"

// The cache file's program path: working directory + "\Config.txt".
AnsiString CacheFileName();

// The scrambled form of text: two uppercase hexadecimal digits per byte.
AnsiString ScrambleText(const AnsiString& text);
// The text of a scrambled line (digits in either case; a last single
// character is ignored). Raises EConvertError on a pair that is not
// hexadecimal.
AnsiString UnscrambleText(const AnsiString& line);

// Makes Config.txt an empty file. Raises EFileError when it cannot be
// deleted or created.
void ResetCacheFile();
// Appends text and CR LF to Config.txt, which must exist. Raises EFileError.
void AppendCacheLine(const AnsiString& text);
// The first line of Config.txt (empty for an empty file). Raises EFileError
// when the file is missing or unreadable.
AnsiString ReadCacheLine();
