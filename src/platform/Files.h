#pragma once
// Files and folders by ANSI program path (see Paths.h). Reading and writing
// whole files raise EFileError with a message naming the path; the queries
// never raise.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/AnsiString.h"

namespace platform {

bool FileExists(const AnsiString& path);       // a regular file is there
bool DirectoryExists(const AnsiString& path);  // a folder is there
// Creates exactly this folder (its parent must exist). False on any failure.
bool CreateDir(const AnsiString& path);
// Removes a file; false when it could not be removed.
bool DeleteFile(const AnsiString& path);
// Renames a file, replacing the target; false on failure.
bool RenameFile(const AnsiString& from, const AnsiString& to);
// Size of a file in bytes, or -1.
int64_t FileSize(const AnsiString& path);

// Program paths of the files beside path (in its folder) whose names are
// path's own name, then suffix, then a decimal number: "x.zip" with ".part"
// finds x.zip.part1 and x.zip.part17, not x.zip.part or x.zip.part1a.
std::vector<AnsiString> NumberedFilesBeside(const AnsiString& path, const std::string& suffix);
// The same for any kind of entry that `wanted` accepts (NumberedFilesBeside
// takes what is no folder; staging folders take real folders, not links).
std::vector<AnsiString> NumberedEntriesBeside(
    const AnsiString& path, const std::string& suffix,
    const std::function<bool(const std::filesystem::directory_entry&)>& wanted);

// A file this process made for its own use. It is locked while the claim
// lives; the lock ends with the claim or with the process, however that
// ends, so a file left behind can be told from one in use.
class FileClaim {
 public:
  FileClaim() = default;
  ~FileClaim();
  FileClaim(const FileClaim&) = delete;
  FileClaim& operator=(const FileClaim&) = delete;

  // Creates the file, which must not exist yet, and claims it (an earlier
  // claim of this object ends). False when it exists or cannot be made.
  bool CreateNew(const AnsiString& path);

 private:
  int fd_ = -1;
};

// Removes a file unless a claim of any process holds it; false when it stays.
bool DeleteUnclaimedFile(const AnsiString& path);

// Raise EFileError on failure.
std::string ReadWholeFile(const AnsiString& path);

// Reads a file that names from outside (a catalogue) point at: only a regular
// file that lies inside `folder` once links and ".." are resolved, of at most
// maxBytes. Never waits on a FIFO or device. Raises EFileRefused when the
// file is there but is no such file, EFileError when it cannot be opened or
// read.
std::string ReadFileInside(const AnsiString& path, const AnsiString& folder, size_t maxBytes);
void WriteWholeFile(const AnsiString& path, const std::string& bytes);
void AppendToFile(const AnsiString& path, const std::string& bytes);

}  // namespace platform
