#pragma once
// Unpacking zip archives (in place of the external unpacking library).
#include <functional>
#include <string>

#include "platform/Exception.h"

FENWIX_DECLARE_EXCEPTION(EZipError, Exception);

namespace platform {

// Unpacks the archive at archivePath into targetFolder (program paths in
// UTF-16, Windows style), creating the folder and any missing parents and
// replacing files already there. Unix run bits stored in the archive are
// kept. An archive holding an entry whose path would land outside the target
// (absolute, "..", a drive letter) is refused before anything is written.
// pump, when given, runs between entries and between blocks of large ones so
// the windows stay responsive. Raises EZipError on any failure.
void ExtractZipFile(const std::u16string& archivePath, const std::u16string& targetFolder,
                    const std::function<void()>& pump = {});

}  // namespace platform
