#pragma once
// One blocking download into a file, as the item panels and the prerequisite
// window make them.
#include "net/blocking/BlkComponent.h"
#include "platform/Exception.h"

// Fetches url with a fresh blocking client whose work events go to the given
// handlers (either may be empty). The body goes to a temporary file beside
// target, so memory stays flat whatever the size; it is renamed over target
// when the transfer ended normally and removed when it failed, so target
// only ever holds a complete result; temporary files of target that a
// killed run left behind are removed first. Raises what the transfer raises,
// or EFileError when the file cannot be written or renamed.
void DownloadToFile(const AnsiString& url, const AnsiString& target, TBlkWorkBeginEvent onWorkBegin,
                    TBlkWorkEvent onWork);
