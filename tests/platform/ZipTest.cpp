#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <utility>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Zip.h"
#include "support/TempFolder.h"

using platform::ExtractZipFile;

namespace {

struct ZipEntry {
  std::string name;
  std::string content;
  mode_t mode = 0644;
};

void MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    if (e.name.back() == '/') {
      zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
    zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0);
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>((S_IFREG | e.mode) << 16));
  }
  ASSERT_EQ(zip_close(z), 0);
}

std::u16string U16(const std::string& utf8) { return platform::Utf8ToUtf16(utf8); }

TEST(Zip, UnpacksIntoANewFolderKeepingRunBits) {
  testsupport::TempFolder dir;
  std::string big(3 << 20, 'x');
  MakeZip(dir.File("a.zip"), {{"工具/", ""},
                              {"工具/工具.exe", "#!/bin/sh\necho hi\n", 0755},
                              {"data/big.bin", big},
                              {"readme.txt", "hello"}});
  int pumps = 0;
  ExtractZipFile(U16(dir.File("a.zip")), U16(dir.File("root/out")), [&] { ++pumps; });
  struct stat st{};
  ASSERT_EQ(::stat(dir.File("root/out/工具/工具.exe").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ASSERT_EQ(::stat(dir.File("root/out/readme.txt").c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & S_IXUSR);
  EXPECT_EQ(platform::ReadWholeFile(dir.File("root/out/data/big.bin")), big);
  EXPECT_GE(pumps, 3);

  // Unpacking again replaces what is there.
  platform::WriteWholeFile(dir.File("root/out/readme.txt"), "changed");
  ExtractZipFile(U16(dir.File("a.zip")), U16(dir.File("root/out")));
  EXPECT_EQ(platform::ReadWholeFile(dir.File("root/out/readme.txt")), "hello");
}

TEST(Zip, RefusesEntriesOutsideTheTargetAndWritesNothing) {
  const char* evil[] = {"../escape.txt", "a/../../escape.txt", "/abs.txt", "C:\\win.txt", "a\\..\\..\\x.txt"};
  for (const char* name : evil) {
    testsupport::TempFolder dir;
    MakeZip(dir.File("evil.zip"), {{"fine.txt", "ok"}, {name, "bad"}});
    EXPECT_THROW(ExtractZipFile(U16(dir.File("evil.zip")), U16(dir.File("out"))), EZipError) << name;
    EXPECT_FALSE(platform::DirectoryExists(dir.File("out"))) << name;
    EXPECT_FALSE(platform::FileExists(dir.File("escape.txt")));
  }
}

TEST(Zip, DamagedOrMissingArchivesRaise) {
  testsupport::TempFolder dir;
  EXPECT_THROW(ExtractZipFile(U16(dir.File("none.zip")), U16(dir.File("out"))), EZipError);

  MakeZip(dir.File("a.zip"), {{"a.bin", std::string(100000, 'a')}});
  std::string bytes = platform::ReadWholeFile(dir.File("a.zip"));
  platform::WriteWholeFile(dir.File("cut.zip"), bytes.substr(0, bytes.size() / 2));
  EXPECT_THROW(ExtractZipFile(U16(dir.File("cut.zip")), U16(dir.File("out"))), EZipError);
  platform::WriteWholeFile(dir.File("text.zip"), "not a zip at all");
  EXPECT_THROW(ExtractZipFile(U16(dir.File("text.zip")), U16(dir.File("out"))), EZipError);
}

}  // namespace
