// Unpacks arbitrary bytes as an archive into a folder a few levels down a
// fresh root, then checks that nothing landed outside that folder: no file or
// folder anywhere else under the root, and no link at all (the unpacker never
// makes one, so one showing up could lead anywhere).
// An input starting with "PK" is the archive itself. Any other input
// describes entries (names, flags, modes, data) that are written as a sound
// archive: libzip is not instrumented, so mutated archives seldom get past
// it, and the names are where an escape would come from.
#include <fuzzer/FuzzedDataProvider.h>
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
#include "platform/formats/Zip.h"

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

void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

// A stored archive of entries taken from the input.
std::string ArchiveFromDescription(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string local;
  std::string central;
  const int count = input.ConsumeIntegralInRange(1, 8);
  for (int i = 0; i < count; ++i) {
    const uint32_t flags = input.ConsumeBool() ? 0x0800 : 0;
    const uint32_t external = input.ConsumeIntegral<uint16_t>();  // Unix type and mode
    const std::string name = input.ConsumeRandomLengthString(48);
    const std::string content = input.ConsumeRandomLengthString(32);
    const uint32_t crc = Crc32(content);
    const auto length = static_cast<uint32_t>(content.size());
    const auto offset = static_cast<uint32_t>(local.size());
    for (std::string* out : {&local, &central}) {
      const bool isCentral = out == &central;
      Put(*out, isCentral ? 0x02014b50 : 0x04034b50, 4);
      if (isCentral) Put(*out, 3 << 8 | 20, 2);  // made on Unix
      Put(*out, 20, 2);
      Put(*out, flags, 2);
      Put(*out, 0, 6);  // stored; time and date
      Put(*out, crc, 4);
      Put(*out, length, 4);
      Put(*out, length, 4);
      Put(*out, static_cast<uint32_t>(name.size()), 2);
      Put(*out, 0, 2);  // extra fields
      if (isCentral) {
        Put(*out, 0, 6);  // comment, disk, internal attributes
        Put(*out, external << 16, 4);
        Put(*out, offset, 4);
      }
      *out += name;
      if (!isCentral) *out += content;
    }
  }
  std::string archive = local + central;
  Put(archive, 0x06054b50, 4);
  Put(archive, 0, 4);
  Put(archive, static_cast<uint32_t>(count), 2);
  Put(archive, static_cast<uint32_t>(count), 2);
  Put(archive, static_cast<uint32_t>(central.size()), 4);
  Put(archive, static_cast<uint32_t>(local.size()), 4);
  Put(archive, 0, 2);
  return archive;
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
    const std::string bytes = size >= 2 && data[0] == 'P' && data[1] == 'K'
                                  ? std::string(reinterpret_cast<const char*>(data), size)
                                  : ArchiveFromDescription(data, size);
    std::ofstream archive(root / "in.zip", std::ios::binary);
    archive.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
