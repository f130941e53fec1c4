// Unpacks arbitrary bytes as an archive into a folder a few levels down a
// fresh root, then checks that nothing landed outside that folder: no file or
// folder anywhere else under the root, and no link at all (the unpacker never
// makes one, so one showing up could lead anywhere).
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/CodePage.h"
#include "platform/Zip.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Abort(const char* what, const fs::path& path) {
  std::fprintf(stderr, "zip fuzz: %s: %s\n", what, path.c_str());
  std::abort();
}

// One folder per process, on a memory file system when there is one, since
// every input writes and removes files. Kept for the whole run (never
// destroyed, so the exit handler can still remove it).
const fs::path& Base() {
  static const fs::path* base = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string parent = tmp && *tmp ? tmp : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string pattern = parent + "/fenwix-zipfuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) Abort("cannot make a temporary folder", parent);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Base(), ec);
    });
    return new fs::path(pattern);
  }();
  return *base;
}

void CheckNothingOutside(const fs::path& root, const fs::path& target) {
  // The only things outside the target: the archive and the target's parents.
  std::set<fs::path> allowed = {root / "in.zip"};
  for (fs::path p = target.parent_path(); p != root; p = p.parent_path()) allowed.insert(p);

  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (it->is_symlink(ec)) Abort("link made", path);
    const auto [inTarget, rest] = std::mismatch(target.begin(), target.end(), path.begin(), path.end());
    if (inTarget == target.end()) {
      if (!it->is_regular_file(ec) && !it->is_directory(ec)) Abort("neither file nor folder", path);
      continue;
    }
    if (!allowed.count(path)) Abort("written outside the target", path);
  }
  if (ec) Abort("cannot walk the root", root);
  // Nothing beside the root either: an escape of one level more lands there.
  for (const fs::directory_entry& entry : fs::directory_iterator(Base()))
    if (entry.path() != root) Abort("written beside the root", entry.path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path root = Base() / "root";
  const fs::path target = root / "a" / "b" / "c" / "out";
  fs::create_directories(target.parent_path());
  {
    std::ofstream archive(root / "in.zip", std::ios::binary);
    archive.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!archive) Abort("cannot write the archive", root / "in.zip");
  }
  try {
    platform::ExtractZipFile(platform::Utf8ToUtf16((root / "in.zip").string()),
                             platform::Utf8ToUtf16(target.string()));
  } catch (const EZipError&) {
    // Refusing or failing is fine; escaping is not.
  }
  CheckNothingOutside(root, target);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
