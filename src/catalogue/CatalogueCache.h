#pragma once
// The scrambled catalogue cache Config.txt in the working directory.
#include "platform/Exception.h"

// The first line of the cache file; raises when there is no cache.
AnsiString ReadCacheLine();
// The text of a scrambled line; raises on a line that is not hexadecimal.
AnsiString UnscrambleText(const AnsiString& line);
