#include "core/FileDownload.h"

#include <memory>
#include <string>

#include "net/blocking/BlkHTTP.h"
#include "net/blocking/BlkStreams.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace {

// A name for the transfer's temporary file that no other transfer uses (a
// nested download may run inside this one's message pumping).
AnsiString TemporaryName(const AnsiString& target) {
  static unsigned counter = 0;
  return target + ".part" + std::to_string(++counter);
}

}  // namespace

void DownloadToFile(const AnsiString& url, const AnsiString& target, TBlkWorkBeginEvent onWorkBegin,
                    TBlkWorkEvent onWork) {
  // A run that was killed left its temporary files; those that a running
  // transfer (nested in this one, or of another instance) claims stay.
  for (const AnsiString& stale : platform::NumberedFilesBeside(target, ".part"))
    platform::DeleteUnclaimedFile(stale);
  platform::FileClaim claim;
  AnsiString temporary = TemporaryName(target);
  while (!claim.CreateNew(temporary)) {
    if (!platform::FileExists(temporary)) throw EFileError("Cannot create file " + temporary);
    temporary = TemporaryName(target);
  }
  // A client per transfer, released when it ends whatever the outcome.
  auto http = std::make_unique<TBlkHTTP>();
  http->OnWorkBegin = std::move(onWorkBegin);
  http->OnWork = std::move(onWork);
  try {
    {
      TBlkFileStream stream(platform::ToHostPath(temporary));
      http->Get(url, stream);
      // Every write is on disk, or its failure raised, before the rename.
      stream.Flush();
    }
    if (!platform::RenameFile(temporary, target)) throw EFileError("Cannot create file " + target);
  } catch (...) {
    platform::DeleteFile(temporary);
    throw;
  }
}
