#pragma once
// An AnsiString is 8-bit text in the ANSI code page (CodePage.h): the form of
// every text the program shows, logs and writes.
#include <string>

using AnsiString = std::string;
