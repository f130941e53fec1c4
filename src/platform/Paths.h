#pragma once
// Windows-style ANSI paths ("D:\velmor\download") on this host.
// Backslashes become '/', and a leading drive "X:" becomes the folder named by
// FENWIX_DRIVE_X, or the user's home folder when that is not set. A host path
// ("/home/u/tools") passes through unchanged.
#include <string>

#include "platform/AnsiString.h"

namespace platform {

// The host (UTF-8) path for an ANSI program path.
std::string ToHostPath(const AnsiString& path);

// The ANSI program path for a host (UTF-8) path.
AnsiString FromHostPath(const std::string& hostPath);

// The process's current directory, in the ANSI code page, without a trailing
// separator. Taken anew on every call.
AnsiString CurrentDir();

}  // namespace platform
