/*
 * Implements the program's file operations on POSIX calls, turning each program path into a host
 * path with ToHostPath first. The read and write helpers retry on EINTR, close the descriptor
 * before raising, and raise EFileError with the strerror text. FileClaim and DeleteUnclaimedFile
 * work together through flock: a claim keeps an exclusive lock on its own descriptor, and deletion
 * first tries that lock on a fresh opening. ReadFileInside judges the opened descriptor itself,
 * not the path, for type, size and location.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/Exception.h"
#include "platform/Paths.h"

namespace platform {

namespace {

// The error number is passed in because callers may close the descriptor first, which can change
// errno; the message reads like "Cannot read x.txt: Input/output error".
[[noreturn]] void RaiseFileError(const char* what, const AnsiString& path, int error) {
  throw EFileError(AnsiString(what) + " " + path + ": " + std::strerror(error));
}

// Loops because write may take only part of the buffer; EINTR retries without advancing.
void WriteAll(int fd, const std::string& bytes, const AnsiString& path) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      RaiseFileError("Cannot write", path, error);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

void WriteWithFlags(const AnsiString& path, const std::string& bytes, int flags) {
  // O_WRONLY and O_CLOEXEC are always added; the 0644 mode applies only when O_CREAT makes a new
  // file.
  int fd = ::open(ToHostPath(path).c_str(), flags | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) RaiseFileError("Cannot open file", path, errno);
  WriteAll(fd, bytes, path);
  // A failing close is reported as a write failure, since write errors can be deferred until
  // close.
  if (::close(fd) != 0) RaiseFileError("Cannot write", path, errno);
}

}  // namespace

bool FileExists(const AnsiString& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file counts as a file.
  return ::stat(ToHostPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const AnsiString& path) {
  struct stat st {};
  return ::stat(ToHostPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const AnsiString& path) { return ::mkdir(ToHostPath(path).c_str(), 0755) == 0; }

bool DeleteFile(const AnsiString& path) { return ::unlink(ToHostPath(path).c_str()) == 0; }

bool RenameFile(const AnsiString& from, const AnsiString& to) {
  return ::rename(ToHostPath(from).c_str(), ToHostPath(to).c_str()) == 0;
}

int64_t FileSize(const AnsiString& path) {
  struct stat st {};
  if (::stat(ToHostPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::vector<AnsiString> NumberedEntriesBeside(
    const AnsiString& path, const std::string& suffix,
    const std::function<bool(const std::filesystem::directory_entry&)>& wanted) {
  // Split on the host path: a double-byte character may hold a backslash byte.
  const std::filesystem::path host(ToHostPath(path));
  // With "x.zip" and ".part" the prefix is "x.zip.part"; a name matches only when it is longer
  // than that, starts with it and has nothing but digits after it.
  const std::string prefix = host.filename().string() + suffix;
  std::filesystem::path folder = host.parent_path();
  // A bare file name has no parent, so the current folder is searched.
  if (folder.empty()) folder = ".";
  std::vector<AnsiString> found;
  std::error_code error;
  // Any iteration error ends the loop quietly and returns what was found so far, so this query
  // never raises.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.find_first_not_of("0123456789", prefix.size()) == std::string::npos && wanted(*it))
      found.push_back(FromHostPath(it->path().string()));
  }
  return found;
}

std::vector<AnsiString> NumberedFilesBeside(const AnsiString& path, const std::string& suffix) {
  return NumberedEntriesBeside(path, suffix, [](const std::filesystem::directory_entry& entry) {
    std::error_code error;
    // is_directory follows links, so a link to a folder is left out; on an error it yields false
    // and the entry is kept.
    return !entry.is_directory(error);
  });
}

FileClaim::~FileClaim() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileClaim::CreateNew(const AnsiString& path) {
  // Closing the earlier descriptor releases that claim's lock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(ToHostPath(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  // Nobody else can hold the lock of a file made just now.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  return true;
}

bool DeleteUnclaimedFile(const AnsiString& path) {
  const std::string host = ToHostPath(path);
  // A lock of its own is refused while a claim holds the file, also one of
  // this process (the locks belong to each opening of the file).
  int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  const bool removed = ::unlink(host.c_str()) == 0;
  // The lock is held through the unlink and released only by this close.
  if (fd >= 0) ::close(fd);
  return removed;
}

std::string ReadWholeFile(const AnsiString& path) {
  int fd = ::open(ToHostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseFileError("Cannot open file", path, errno);
  std::string bytes;
  struct stat st {};
  // Reserving the reported size saves regrowth; for anything but a regular file the string just
  // grows.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      RaiseFileError("Cannot read", path, error);
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string ReadFileInside(const AnsiString& path, const AnsiString& folder, size_t maxBytes) {
  // Opened first and judged by what was opened, so nothing can be swapped in
  // between; a FIFO opens at once without a writer and is then refused.
  const int fd = ::open(ToHostPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) RaiseFileError("Cannot open file", path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) RaiseFileError("Cannot read", path, errno);
  if (!S_ISREG(st.st_mode)) throw EFileRefused(path + " is not a regular file");
  if (static_cast<uint64_t>(st.st_size) > maxBytes)
    throw EFileRefused(path + " is larger than " + std::to_string(maxBytes) + " bytes");
  std::error_code error;
  const std::filesystem::path opened =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  std::filesystem::path inside = std::filesystem::weakly_canonical(ToHostPath(folder), error);
  // A folder given with a trailing separator canonicalizes with an empty last component, which
  // would never match.
  if (inside.filename().empty()) inside = inside.parent_path();
  // With folder /a/b, /a/b/c.txt passes; /a/b itself fails because rest is at the end; /a/bc/x
  // fails because "bc" differs from "b".
  const auto [end, rest] = std::mismatch(inside.begin(), inside.end(), opened.begin(), opened.end());
  if (opened.empty() || inside.empty() || end != inside.end() || rest == opened.end())
    throw EFileRefused(path + " lies outside " + folder);
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  // A file that grew since fstat is read only as far as the cap.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseFileError("Cannot read", path, errno);
    }
    got += static_cast<size_t>(n);
  }
  // A file that shrank since fstat is trimmed to what was actually read.
  bytes.resize(got);
  return bytes;
}

void WriteWholeFile(const AnsiString& path, const std::string& bytes) {
  // O_TRUNC replaces any old contents; AppendToFile's O_APPEND adds after them instead.
  WriteWithFlags(path, bytes, O_CREAT | O_TRUNC);
}

void AppendToFile(const AnsiString& path, const std::string& bytes) {
  WriteWithFlags(path, bytes, O_CREAT | O_APPEND);
}

}  // namespace platform
