#include "platform/StagingFolder.h"

#include <dirent.h>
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
#include "platform/Files.h"
#include "platform/Paths.h"

namespace platform {

namespace {

// What one step of a move did, so that it can be undone: the entry at
// relative was renamed into target, or exchanged with target's entry.
struct MoveStep {
  bool exchanged;
  std::string relative;
};

[[noreturn]] void RaiseMoveError(const char* what, const std::string& hostPath, int error) {
  throw EFileError(AnsiString(what) + " " + FromHostPath(hostPath) + ": " + std::strerror(error));
}

// The names in a folder, sorted so that moves go in a stable order.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) RaiseMoveError("Cannot read folder", folder, errno);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

class FolderMove {
 public:
  FolderMove(std::string source, std::string target, const std::function<void()>& pump)
      : source_(std::move(source)), target_(std::move(target)), pump_(pump) {}

  void Run() {
    spare_ = SpareName();
    try {
      MoveLevel("");
    } catch (...) {
      const std::string failedBack = Undo();
      if (!failedBack.empty()) {
        try {
          throw;
        } catch (const Exception& e) {
          throw EFileError(e.Message() + "; could not put back " + FromHostPath(failedBack));
        } catch (...) {
          throw EFileError("Moving " + FromHostPath(source_) + " stopped; could not put back " +
                           FromHostPath(failedBack));
        }
      }
      throw;
    }
  }

 private:
  std::string SourceOf(const std::string& relative) const { return source_ + "/" + relative; }
  std::string TargetOf(const std::string& relative) const { return target_ + "/" + relative; }

  // A name inside source that no entry uses, for exchanging by three renames.
  std::string SpareName() const {
    struct stat st {};
    for (unsigned n = 1;; ++n) {
      std::string name = source_ + "/.swap-spare-" + std::to_string(n);
      if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
    }
  }

  // Exchanges two entries: in one step where the file system can, else by
  // three renames through the spare name, undone when one of them fails.
  bool Exchange(const std::string& a, const std::string& b) const {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    if (::rename(b.c_str(), spare_.c_str()) != 0) return false;
    if (::rename(a.c_str(), b.c_str()) != 0) {
      const int error = errno;
      ::rename(spare_.c_str(), b.c_str());
      errno = error;
      return false;
    }
    if (::rename(spare_.c_str(), a.c_str()) != 0) {
      const int error = errno;
      ::rename(b.c_str(), a.c_str());
      ::rename(spare_.c_str(), b.c_str());
      errno = error;
      return false;
    }
    return true;
  }

  void MoveLevel(const std::string& relative) {
    const std::string prefix = relative.empty() ? "" : relative + "/";
    for (const std::string& name : NamesIn(relative.empty() ? source_ : SourceOf(relative))) {
      if (pump_) pump_();
      const std::string entry = prefix + name;
      const std::string from = SourceOf(entry), to = TargetOf(entry);
      struct stat have {
      }, get{};
      if (::lstat(to.c_str(), &have) != 0) {
        if (errno != ENOENT) RaiseMoveError("Cannot read", to, errno);
        if (::rename(from.c_str(), to.c_str()) != 0) RaiseMoveError("Cannot move into", to, errno);
        done_.push_back({false, entry});
        continue;
      }
      if (::lstat(from.c_str(), &get) != 0) RaiseMoveError("Cannot read", from, errno);
      // Folders of both are merged; never through a link, which could
      // lead out of the target.
      if (S_ISDIR(have.st_mode) && S_ISDIR(get.st_mode)) {
        MoveLevel(entry);
        continue;
      }
      if (!Exchange(from, to)) RaiseMoveError("Cannot replace", to, errno);
      done_.push_back({true, entry});
    }
  }

  // Puts back every step, last first. Returns the first entry that could
  // not be put back, or "".
  std::string Undo() {
    std::string failed;
    for (auto step = done_.rbegin(); step != done_.rend(); ++step) {
      const std::string from = SourceOf(step->relative), to = TargetOf(step->relative);
      const bool back = step->exchanged ? Exchange(from, to) : ::rename(to.c_str(), from.c_str()) == 0;
      if (!back && failed.empty()) failed = to;
    }
    done_.clear();
    return failed;
  }

  const std::string source_;
  const std::string target_;
  const std::function<void()>& pump_;
  std::string spare_;
  std::vector<MoveStep> done_;
};

}  // namespace

FolderClaim::~FolderClaim() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderClaim::CreateNew(const AnsiString& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  const std::string host = ToHostPath(path);
  if (::mkdir(host.c_str(), 0755) != 0) return false;
  fd_ = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    ::rmdir(host.c_str());
    return false;
  }
  // Nobody else can hold the lock of a folder made just now.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  return true;
}

std::vector<AnsiString> NumberedFoldersBeside(const AnsiString& path, const std::string& suffix) {
  return NumberedEntriesBeside(path, suffix, [](const std::filesystem::directory_entry& entry) {
    std::error_code error;
    return entry.symlink_status(error).type() == std::filesystem::file_type::directory;
  });
}

bool DeleteUnclaimedFolder(const AnsiString& path) {
  const std::string host = ToHostPath(path);
  // A lock of its own is refused while a claim holds the folder, also one of
  // this process (the locks belong to each opening of the folder).
  const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  const bool removed = DeleteFolderTree(path);
  ::close(fd);
  return removed;
}

bool DeleteFolderTree(const AnsiString& path) {
  std::error_code error;
  std::filesystem::remove_all(ToHostPath(path), error);
  return !error;
}

void MoveFolderOver(const AnsiString& source, const AnsiString& target, const std::function<void()>& pump) {
  const std::string from = ToHostPath(source), to = ToHostPath(target);
  struct stat st {};
  if (::stat(to.c_str(), &st) != 0) {
    if (errno != ENOENT) RaiseMoveError("Cannot read", to, errno);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0 &&
        (errno != EINVAL || ::rename(from.c_str(), to.c_str()) != 0))
      RaiseMoveError("Cannot move into", to, errno);
    return;
  }
  // The target itself may be a link to the tool's real folder; what is
  // inside is never followed.
  if (!S_ISDIR(st.st_mode)) throw EFileError("Cannot move into " + target + ": it is not a folder");
  FolderMove(from, to, pump).Run();
}

}  // namespace platform
