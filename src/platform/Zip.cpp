#include "platform/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Paths.h"

namespace platform {

namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct FileDescriptor {
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int fd;
};

[[noreturn]] void Fail(const std::string& what) { throw EZipError(what); }

// Host paths and archive names in messages, which are program texts.
AnsiString Shown(const std::filesystem::path& hostPath) { return FromHostPath(hostPath.string()); }
AnsiString Shown(const std::u16string& name) { return Utf16ToAnsi(name); }

// The entry's name as text. A name marked UTF-8 (general purpose bit 11) is
// UTF-8; any other is in the ANSI code page, as archivers on Chinese Windows
// write them. libzip does not show the flag, but its strict reading returns
// the stored bytes unchanged only for a name marked UTF-8 (or replaced by a
// matching Info-ZIP Unicode Path field, which libzip applies itself) or made
// of plain ASCII, and otherwise reads them as CP437, which changes every byte
// above 0x7F. So wherever the flag matters, equal readings mean it is set.
std::u16string EntryName(zip_t* zip, zip_uint64_t index) {
  const char* raw = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
  if (!raw) Fail("Cannot read archive entry: " + std::string(zip_strerror(zip)));
  const std::string stored = raw;
  const char* strict = zip_get_name(zip, index, ZIP_FL_ENC_STRICT);
  if (!strict) Fail("Cannot read archive entry: " + std::string(zip_strerror(zip)));
  if (stored != strict) return AnsiToUtf16(stored);
  std::u16string name;
  // Declared UTF-8 but not: the archive is damaged, and guessing a name for
  // it could put a file where no one expects it.
  if (!TryUtf8ToUtf16(stored, name)) Fail("Archive entry name is not valid UTF-8: " + Utf8ToAnsi(stored));
  return name;
}

// The entry's path below the target (empty for the target itself), or
// nothing when it would land outside it or cannot be a file name. Split only
// after decoding: in code page 936 a character's second byte can be '\'.
std::optional<std::filesystem::path> RelativePath(const std::u16string& name) {
  std::u16string cleaned = name;
  for (char16_t& c : cleaned)
    if (c == u'\\') c = u'/';
  if (cleaned.empty() || cleaned.front() == u'/') return std::nullopt;
  if (cleaned.size() >= 2 && cleaned[1] == u':') return std::nullopt;
  // A NUL would cut the host path short.
  if (cleaned.find(u'\0') != std::u16string::npos) return std::nullopt;
  std::filesystem::path relative;
  size_t start = 0;
  while (start <= cleaned.size()) {
    size_t end = cleaned.find(u'/', start);
    if (end == std::u16string::npos) end = cleaned.size();
    const std::u16string part = cleaned.substr(start, end - start);
    if (part == u"..") return std::nullopt;
    if (!part.empty() && part != u".") relative /= Utf16ToUtf8(part);
    start = end + 1;
  }
  return relative;
}

}  // namespace

void ExtractZipFile(const std::u16string& archivePath, const std::u16string& targetFolder,
                    const std::function<void()>& pump) {
  const std::string archive = ToHostPath(Utf16ToAnsi(archivePath));
  const std::filesystem::path target = ToHostPath(Utf16ToAnsi(targetFolder));

  int error = 0;
  std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!zip) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    std::string message = "Cannot open archive " + Shown(archive) + ": " + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    Fail(message);
  }

  struct Entry {
    zip_uint64_t index;
    std::u16string name;
    std::filesystem::path relative;
    bool isFolder;
    mode_t mode;
    zip_uint64_t size;
  };
  std::vector<Entry> entries;
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE))
      Fail("Cannot read archive entry: " + std::string(zip_strerror(zip.get())));
    const std::u16string name = EntryName(zip.get(), static_cast<zip_uint64_t>(i));
    const std::optional<std::filesystem::path> relative = RelativePath(name);
    if (!relative) Fail("Archive entry outside the target folder refused: " + Shown(name));
    if (relative->empty()) continue;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    mode_t mode = 0;
    if (zip_file_get_external_attributes(zip.get(), static_cast<zip_uint64_t>(i), 0, &opsys, &attributes) ==
            0 &&
        opsys == ZIP_OPSYS_UNIX)
      mode = static_cast<mode_t>((attributes >> 16) & 07777);
    const bool isFolder = name.back() == u'/' || name.back() == u'\\';
    entries.push_back({static_cast<zip_uint64_t>(i), name, *relative, isFolder, mode, st.size});
  }

  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  if (ec) Fail("Cannot create folder " + Shown(target) + ": " + ec.message());

  // Inside a large entry the pump runs by the clock, not by the byte count:
  // 4 MiB of well-compressed text take far longer to inflate than 4 MiB
  // stored, and the windows' timers should not notice either.
  using PumpClock = std::chrono::steady_clock;
  constexpr auto kPumpEvery = std::chrono::milliseconds(4);
  PumpClock::time_point lastPump = PumpClock::now();
  std::vector<char> buffer(1 << 18);
  for (const Entry& entry : entries) {
    const std::filesystem::path destination = target / entry.relative;
    if (entry.isFolder) {
      std::filesystem::create_directories(destination, ec);
      if (ec) Fail("Cannot create folder " + Shown(destination) + ": " + ec.message());
      continue;
    }
    std::filesystem::create_directories(destination.parent_path(), ec);
    if (ec) Fail("Cannot create folder " + Shown(destination.parent_path()) + ": " + ec.message());

    std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(zip.get(), entry.index, 0));
    if (!in) Fail("Cannot read " + Shown(entry.name) + ": " + zip_strerror(zip.get()));
    // A file already there is replaced, not written through (it may be a
    // running program or a link).
    std::filesystem::remove(destination, ec);
    FileDescriptor out(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.fd < 0) Fail("Cannot create " + Shown(destination) + ": " + std::strerror(errno));
    zip_uint64_t written = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
      if (n < 0) Fail("Cannot read " + Shown(entry.name) + ": " + zip_file_strerror(in.get()));
      if (n == 0) break;
      // More data than declared: a damaged or hostile entry, stopped before
      // it can fill the disk.
      if (static_cast<zip_uint64_t>(n) > entry.size - written)
        Fail("Archive entry is damaged: " + Shown(entry.name));
      for (zip_int64_t done = 0; done < n;) {
        const ssize_t w = ::write(out.fd, buffer.data() + done, static_cast<size_t>(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          Fail("Cannot write " + Shown(destination) + ": " + std::strerror(errno));
        }
        done += w;
      }
      written += static_cast<zip_uint64_t>(n);
      if (pump && PumpClock::now() - lastPump >= kPumpEvery) {
        pump();
        lastPump = PumpClock::now();
      }
    }
    if (entry.mode != 0) ::fchmod(out.fd, entry.mode & 0777);
    if (::close(std::exchange(out.fd, -1)) != 0)
      Fail("Cannot write " + Shown(destination) + ": " + std::strerror(errno));
    if (written != entry.size) Fail("Archive entry is damaged: " + Shown(entry.name));
    if (pump) pump();
  }
}

}  // namespace platform
