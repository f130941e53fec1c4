#pragma once
// Files and folders by ANSI program path (see Paths.h). Reading and writing
// whole files raise EFileError with a message naming the path; the queries
// never raise.
#include <cstdint>
#include <string>

using AnsiString = std::string;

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

// Raise EFileError on failure.
std::string ReadWholeFile(const AnsiString& path);
void WriteWholeFile(const AnsiString& path, const std::string& bytes);
void AppendToFile(const AnsiString& path, const std::string& bytes);

}  // namespace platform
