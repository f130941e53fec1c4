#pragma once
// Folders filled on the side and then moved over another folder, so that
// the other one is never seen half replaced. Program paths (see Paths.h).
#include <functional>
#include <string>
#include <vector>

#include "platform/AnsiString.h"

namespace platform {

// A folder this process made for its own use. It is locked while the claim
// lives; the lock ends with the claim or with the process, however that
// ends, so a folder left behind can be told from one in use.
class FolderClaim {
 public:
  FolderClaim() = default;
  ~FolderClaim();
  FolderClaim(const FolderClaim&) = delete;
  FolderClaim& operator=(const FolderClaim&) = delete;

  // Creates the folder, which must not exist yet (its parent must), and
  // claims it (an earlier claim of this object ends). False when it exists
  // or cannot be made.
  bool CreateNew(const AnsiString& path);

 private:
  int fd_ = -1;
};

// Program paths of the folders (not links) beside path whose names are
// path's own name, then suffix, then a decimal number.
std::vector<AnsiString> NumberedFoldersBeside(const AnsiString& path, const std::string& suffix);

// Removes a folder with everything in it unless a claim of any process holds
// it; links inside are removed, never followed. False when it stays.
bool DeleteUnclaimedFolder(const AnsiString& path);

// Removes a folder with everything in it, links removed and never followed.
// True when nothing of it is left (also when there was nothing).
bool DeleteFolderTree(const AnsiString& path);

// Moves what source holds into target by renames on one file system: an
// entry of source replaces the entry of that name in target (a file, a link,
// or a folder that source holds a file of that name for), a folder of both
// is merged the same way, and whatever target holds beyond stays. Each
// replacement is one atomic exchange where the file system offers it
// (otherwise three renames), so an entry of target is always either the old
// or the new one. When target does not exist, source is renamed to it.
// Afterwards source holds the entries of target that were replaced (the
// caller removes them), or is gone. pump, when given, runs between entries;
// an error it raises stops the move like a failed rename. On failure every
// entry moved so far is put back, so target and source are as they were,
// and EFileError is raised (a failure to put one back is named in it).
void MoveFolderOver(const AnsiString& source, const AnsiString& target,
                    const std::function<void()>& pump = {});

}  // namespace platform
