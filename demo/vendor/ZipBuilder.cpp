/*
 * Builds a zip archive entirely in memory with libzip. A growable buffer source is the archive's
 * target, and each entry's bytes are added as a stored file with a Unix mode. zip_close writes the
 * archive into that source, which is then read back into a string. Each failure path frees the
 * archive and the source before throwing std::runtime_error.
 */
#include "vendor/ZipBuilder.h"

#include <sys/stat.h>
#include <zip.h>

#include <stdexcept>

namespace vendor {

namespace {

// Joins what with libzip's text for error and throws it.
[[noreturn]] void Fail(const std::string& what, zip_error_t* error) {
  std::string message = what + ": " + zip_error_strerror(error);
  throw std::runtime_error(message);
}

}  // namespace

std::string BuildZip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!target) Fail("cannot create archive buffer", &error);
  // Keep the buffer source alive past zip_close, which releases one reference.
  zip_source_keep(target);

  zip_t* zip = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (!zip) {
    zip_source_free(target);
    Fail("cannot open archive buffer", &error);
  }
  for (const ZipEntry& entry : entries) {
    // The archive refers to the entry's bytes until zip_close.
    zip_source_t* data = zip_source_buffer(zip, entry.data.data(), entry.data.size(), 0);
    // An index of -1 covers both a buffer source that could not be made and a failed add, so one
    // cleanup path serves both. The data source is freed only when the add did not take it.
    zip_int64_t index = data ? zip_file_add(zip, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (data) zip_source_free(data);
      std::string message = "cannot add " + entry.name + ": " + zip_strerror(zip);
      zip_discard(zip);
      zip_source_free(target);
      throw std::runtime_error(message);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // Random filler does not compress; storing keeps start-up quick.
    zip_set_file_compression(zip, at, ZIP_CM_STORE, 0);
    // The Unix mode sits in the upper 16 bits, with S_IFREG marking a regular file. For example,
    // mode 0755 gives (0100000 | 0755) << 16 = 0x81ED0000.
    zip_file_set_external_attributes(zip, at, 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(S_IFREG | (entry.mode & 07777)) << 16);
  }
  if (zip_close(zip) != 0) {
    std::string message = std::string("cannot write archive: ") + zip_strerror(zip);
    zip_discard(zip);
    zip_source_free(target);
    throw std::runtime_error(message);
  }

  std::string bytes;
  zip_stat_t st;
  // The stat gives the archive's final size, and the source has to be opened before it can be
  // read.
  if (zip_source_stat(target, &st) != 0 || zip_source_open(target) != 0) {
    zip_source_free(target);
    throw std::runtime_error("cannot read the archive buffer");
  }
  bytes.resize(static_cast<size_t>(st.size));
  zip_int64_t read = zip_source_read(target, bytes.data(), st.size);
  zip_source_close(target);
  zip_source_free(target);
  // A short read is reported only after the source has already been closed and freed.
  if (read < 0 || static_cast<zip_uint64_t>(read) != st.size)
    throw std::runtime_error("cannot read the archive buffer");
  return bytes;
}

}  // namespace vendor
