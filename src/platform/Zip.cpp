#include "platform/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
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

// The entry's path relative to the target, or empty when it would escape it.
std::filesystem::path SafeRelativePath(const std::string& name) {
  std::string cleaned = name;
  for (char& c : cleaned)
    if (c == '\\') c = '/';
  if (cleaned.empty() || cleaned.front() == '/') return {};
  if (cleaned.size() >= 2 && cleaned[1] == ':') return {};
  std::filesystem::path relative;
  size_t start = 0;
  while (start <= cleaned.size()) {
    size_t end = cleaned.find('/', start);
    if (end == std::string::npos) end = cleaned.size();
    std::string part = cleaned.substr(start, end - start);
    if (part == "..") return {};
    if (!part.empty() && part != ".") relative /= part;
    start = end + 1;
  }
  return relative;
}

[[noreturn]] void Fail(const std::string& what) { throw EZipError(what); }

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
    std::string message = "Cannot open archive " + archive + ": " + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    Fail(message);
  }

  struct Entry {
    zip_uint64_t index;
    std::filesystem::path relative;
    bool isFolder;
    mode_t mode;
    zip_uint64_t size;
  };
  std::vector<Entry> entries;
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &st) != 0)
      Fail("Cannot read archive entry: " + std::string(zip_strerror(zip.get())));
    std::string name = st.name ? st.name : "";
    std::filesystem::path relative = SafeRelativePath(name);
    if (relative.empty()) {
      if (name == "./" || name == ".") continue;
      Fail("Archive entry outside the target folder refused: " + name);
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    mode_t mode = 0;
    if (zip_file_get_external_attributes(zip.get(), static_cast<zip_uint64_t>(i), 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX)
      mode = static_cast<mode_t>((attributes >> 16) & 07777);
    const bool isFolder = name.back() == '/' || name.back() == '\\';
    entries.push_back({static_cast<zip_uint64_t>(i), relative, isFolder, mode, st.size});
  }

  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  if (ec) Fail("Cannot create folder " + target.string() + ": " + ec.message());

  std::vector<char> buffer(1 << 18);
  for (const Entry& entry : entries) {
    const std::filesystem::path destination = target / entry.relative;
    if (entry.isFolder) {
      std::filesystem::create_directories(destination, ec);
      if (ec) Fail("Cannot create folder " + destination.string() + ": " + ec.message());
      continue;
    }
    std::filesystem::create_directories(destination.parent_path(), ec);
    if (ec) Fail("Cannot create folder " + destination.parent_path().string() + ": " + ec.message());

    std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(zip.get(), entry.index, 0));
    if (!in) Fail("Cannot read " + entry.relative.string() + ": " + zip_strerror(zip.get()));
    // A file already there is replaced, not written through (it may be a
    // running program or a link).
    std::filesystem::remove(destination, ec);
    int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("Cannot create " + destination.string() + ": " + std::strerror(errno));
    zip_uint64_t written = 0;
    for (;;) {
      zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
      if (n < 0) {
        ::close(fd);
        Fail("Cannot read " + entry.relative.string() + ": " + zip_file_strerror(in.get()));
      }
      if (n == 0) break;
      for (zip_int64_t done = 0; done < n;) {
        ssize_t w = ::write(fd, buffer.data() + done, static_cast<size_t>(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          int e = errno;
          ::close(fd);
          Fail("Cannot write " + destination.string() + ": " + std::strerror(e));
        }
        done += w;
      }
      written += static_cast<zip_uint64_t>(n);
      if (pump && written % (1 << 22) < static_cast<zip_uint64_t>(n)) pump();
    }
    if (entry.mode != 0) ::fchmod(fd, entry.mode & 0777);
    if (::close(fd) != 0) Fail("Cannot write " + destination.string() + ": " + std::strerror(errno));
    if (written != entry.size) Fail("Archive entry is damaged: " + entry.relative.string());
    if (pump) pump();
  }
}

}  // namespace platform
