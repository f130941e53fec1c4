#include "platform/formats/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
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

// The archive file as libzip reads it, by position. While the archive is
// opened (the check of every entry's local header against the central
// directory takes tens of milliseconds for thousands of entries) each read
// gives the pump its turn when due; an error from the pump makes the open
// fail and is raised again once libzip has returned.
struct ArchiveSource {
  ArchiveSource(int descriptor, zip_uint64_t bytes) : fd(descriptor), size(bytes) { zip_error_init(&error); }
  ~ArchiveSource() { zip_error_fini(&error); }
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;

  static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<ArchiveSource*>(self)->Handle(data, length, command);
  }

  zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        position = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        if (pumpWhenDue) {
          try {
            pumpWhenDue();
          } catch (...) {
            pumpFailure = std::current_exception();
            zip_error_set(&error, ZIP_ER_INTERNAL, 0);
            return -1;
          }
        }
        const zip_uint64_t wanted = std::min(length, size - std::min(size, position));
        ssize_t n;
        do {
          n = ::pread(fd, data, wanted, static_cast<off_t>(position));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
          zip_error_set(&error, ZIP_ER_READ, errno);
          return -1;
        }
        position += static_cast<zip_uint64_t>(n);
        return n;
      }
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) {
          zip_error_set(&error, ZIP_ER_INVAL, 0);
          return -1;
        }
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, length);
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t to = zip_source_seek_compute_offset(position, size, data, length, &error);
        if (to < 0) return -1;
        position = static_cast<zip_uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(position);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  int fd;
  zip_uint64_t size;
  zip_uint64_t position = 0;
  zip_error_t error;
  std::function<void()> pumpWhenDue;
  std::exception_ptr pumpFailure;
};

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

// libzip's reading of the archive in source, checked entry by entry against
// the central directory, with pumpWhenDue called between reads. Raises
// EZipError when it is no archive, or what the pump raised.
std::unique_ptr<zip_t, ArchiveCloser> OpenArchive(const std::string& archive, ArchiveSource& source,
                                                  const std::function<void()>& pumpWhenDue) {
  source.pumpWhenDue = pumpWhenDue;
  zip_error_t openError;
  zip_error_init(&openError);
  zip_source_t* src = zip_source_function_create(&ArchiveSource::Callback, &source, &openError);
  if (!src) {
    zip_error_fini(&openError);
    Fail("Cannot open archive " + Shown(archive) + ": out of memory");
  }
  std::unique_ptr<zip_t, ArchiveCloser> zip(
      zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &openError));
  // From here on the entries are read block by block with the pump between
  // blocks; a pump inside libzip's reads would have nowhere to put an error.
  source.pumpWhenDue = nullptr;
  if (!zip) {
    zip_source_free(src);
    const std::string message =
        "Cannot open archive " + Shown(archive) + ": " + zip_error_strerror(&openError);
    zip_error_fini(&openError);
    if (source.pumpFailure) std::rethrow_exception(source.pumpFailure);
    Fail(message);
  }
  zip_error_fini(&openError);
  return zip;
}

struct Entry {
  zip_uint64_t index;
  std::u16string name;
  std::filesystem::path relative;
  bool isFolder;
  mode_t mode;
  zip_uint64_t size;
};

// Every entry of the archive but the target folder itself, in archive order.
// Raises EZipError for an entry that cannot be read or would land outside
// the target.
std::vector<Entry> ListEntries(zip_t* zip, const std::function<void()>& pumpWhenDue) {
  std::vector<Entry> entries;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE))
      Fail("Cannot read archive entry: " + std::string(zip_strerror(zip)));
    const std::u16string name = EntryName(zip, static_cast<zip_uint64_t>(i));
    const std::optional<std::filesystem::path> relative = RelativePath(name);
    if (!relative) Fail("Archive entry outside the target folder refused: " + Shown(name));
    if (relative->empty()) continue;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    mode_t mode = 0;
    if (zip_file_get_external_attributes(zip, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX)
      mode = static_cast<mode_t>((attributes >> 16) & 07777);
    const bool isFolder = name.back() == u'/' || name.back() == u'\\';
    entries.push_back({static_cast<zip_uint64_t>(i), name, *relative, isFolder, mode, st.size});
    pumpWhenDue();
  }
  return entries;
}

void CreateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) Fail("Cannot create folder " + Shown(folder) + ": " + ec.message());
}

// Writes the file entry to destination (its folder made first) through
// buffer, with pumpWhenDue called between blocks. Raises EZipError when it
// cannot be read or written, or holds other than its declared size.
void WriteFileEntry(zip_t* zip, const Entry& entry, const std::filesystem::path& destination,
                    std::vector<char>& buffer, const std::function<void()>& pumpWhenDue) {
  CreateFolder(destination.parent_path());
  std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(zip, entry.index, 0));
  if (!in) Fail("Cannot read " + Shown(entry.name) + ": " + zip_strerror(zip));
  // A file already there is replaced, not written through (it may be a
  // running program or a link).
  std::error_code ec;
  std::filesystem::remove(destination, ec);
  FileDescriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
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
    pumpWhenDue();
  }
  if (entry.mode != 0) ::fchmod(out.fd, entry.mode & 0777);
  if (::close(std::exchange(out.fd, -1)) != 0)
    Fail("Cannot write " + Shown(destination) + ": " + std::strerror(errno));
  if (written != entry.size) Fail("Archive entry is damaged: " + Shown(entry.name));
}

}  // namespace

void ExtractZipFile(const std::u16string& archivePath, const std::u16string& targetFolder,
                    const std::function<void()>& pump) {
  const std::string archive = ToHostPath(Utf16ToAnsi(archivePath));
  const std::filesystem::path target = ToHostPath(Utf16ToAnsi(targetFolder));

  // Inside a large entry, while thousands of entries' headers are checked
  // and their names read, the pump runs by the clock: 4 MiB of
  // well-compressed text take far longer to inflate than 4 MiB stored, and
  // the windows' timers should not notice either.
  using PumpClock = std::chrono::steady_clock;
  constexpr auto kPumpEvery = std::chrono::milliseconds(4);
  PumpClock::time_point lastPump = PumpClock::now();
  const std::function<void()> pumpWhenDue = [&] {
    if (pump && PumpClock::now() - lastPump >= kPumpEvery) {
      pump();
      lastPump = PumpClock::now();
    }
  };

  FileDescriptor file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat fileStat {};
  if (file.fd < 0 || ::fstat(file.fd, &fileStat) != 0)
    Fail("Cannot open archive " + Shown(archive) + ": " + std::strerror(errno));
  // libzip reads an empty file as an archive without entries; it is none.
  if (fileStat.st_size == 0) Fail("Cannot open archive " + Shown(archive) + ": the file is empty");
  ArchiveSource source(file.fd, static_cast<zip_uint64_t>(fileStat.st_size));
  const std::unique_ptr<zip_t, ArchiveCloser> zip = OpenArchive(archive, source, pumpWhenDue);
  const std::vector<Entry> entries = ListEntries(zip.get(), pumpWhenDue);

  CreateFolder(target);
  std::vector<char> buffer(1 << 18);
  for (const Entry& entry : entries) {
    const std::filesystem::path destination = target / entry.relative;
    if (entry.isFolder) {
      CreateFolder(destination);
      continue;
    }
    WriteFileEntry(zip.get(), entry, destination, buffer, pumpWhenDue);
    if (pump) pump();
  }
}

}  // namespace platform
