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
// kept. Entry names marked UTF-8 are UTF-8 (one that is not makes the archive
// damaged); any other name is in the ANSI code page, as Chinese Windows
// archivers store them; the unpacked files get the host (UTF-8) names of the
// decoded texts. An archive holding an entry whose decoded path would land
// outside the target (absolute, "..", a drive letter, a NUL) is refused
// before anything is written. An entry holding more data than its header
// declares is damaged, and no more than the declared size is written.
// pump, when given, runs between entries and between blocks of large ones so
// the windows stay responsive. Raises EZipError on any failure; an empty file
// is no archive.
void ExtractZipFile(const std::u16string& archivePath, const std::u16string& targetFolder,
                    const std::function<void()>& pump = {});

}  // namespace platform
