#pragma once
// Zip archives made in memory.
#include <string>
#include <vector>

namespace vendor {

struct ZipEntry {
  std::string name;  // UTF-8 path inside the archive
  std::string data;
  unsigned mode;  // Unix permission bits, e.g. 0755 for a program
};

// The bytes of a zip archive holding the entries, stored uncompressed, with
// UTF-8 names and Unix modes. Throws std::runtime_error on failure.
std::string BuildZip(const std::vector<ZipEntry>& entries);

}  // namespace vendor
