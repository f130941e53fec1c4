/*
 * Tests ExtractZipFile against archives built in two ways: with libzip, and byte by byte, so that
 * name bytes, the UTF-8 flag and extra fields are exactly what a foreign archiver would leave. The
 * cases cover creating the target folder, keeping Unix run bits, refusing names that leave the
 * target before anything is written, damaged or missing input, an entry that inflates past its
 * declared size, and names in code page 936. Failures are expected as EZipError.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/formats/Zip.h"
#include "support/TempFolder.h"

using platform::ExtractZipFile;

namespace {

// A name ending in '/' becomes a directory entry, and its content and mode are then ignored.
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
    // With freep 0, zip_source_buffer neither copies nor frees the buffer, so the entries must
    // stay alive until zip_close below, which is when libzip reads them.
    zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
    zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0);
    // The Unix mode goes in the upper 16 bits of the external attributes, with the regular-file
    // type bit added; for 0755 that is 0100755 << 16, which is where the run bits checked later
    // come from.
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>((S_IFREG | e.mode) << 16));
  }
  ASSERT_EQ(zip_close(z), 0);
}

std::u16string U16(const std::string& utf8) { return platform::Utf8ToUtf16(utf8); }

// An entry as an archiver stores it: name bytes as they are, the UTF-8 flag
// (general purpose bit 11) only when asked for, and extra fields verbatim.
struct RawEntry {
  std::string name;
  std::string data;
  bool utf8Flag = false;
  std::string extra = {};
};

// Bitwise CRC-32, least significant bit first, starting from all ones and inverted at the end. (0u
// - (crc & 1)) is all ones when the low bit is set and zero otherwise, so the polynomial is XORed
// in only for odd values, without a branch.
uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

// Appends the low `bytes` bytes of value, least significant first, the way ZIP fields are stored:
// Put(out, 0x0800, 2) appends 0x00 and then 0x08.
void Put(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A stored (uncompressed) archive written byte by byte.
std::string RawZip(const std::vector<RawEntry>& entries) {
  // Local headers and data are appended to out as they are made. Central records collect
  // separately and go after them, because each record needs its local header's offset.
  std::string out;
  std::string central;
  for (const RawEntry& e : entries) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t flags = e.utf8Flag ? 0x0800 : 0;
    const uint32_t crc = Crc32(e.data);
    const auto size = static_cast<uint32_t>(e.data.size());
    // Written low byte first, this is the "PK\x03\x04" that the size-patching test looks for.
    Put(out, 0x04034b50, 4);
    Put(out, 20, 2);
    Put(out, flags, 2);
    Put(out, 0, 2);  // stored
    Put(out, 0, 4);  // time and date
    Put(out, crc, 4);
    // Method 0 stores the data unchanged, so both size fields are the data length.
    Put(out, size, 4);
    Put(out, size, 4);
    Put(out, static_cast<uint32_t>(e.name.size()), 2);
    Put(out, static_cast<uint32_t>(e.extra.size()), 2);
    out += e.name + e.extra + e.data;

    Put(central, 0x02014b50, 4);
    Put(central, 20, 2);  // made by: MS-DOS
    Put(central, 20, 2);
    Put(central, flags, 2);
    Put(central, 0, 2);
    Put(central, 0, 4);
    Put(central, crc, 4);
    Put(central, size, 4);
    Put(central, size, 4);
    Put(central, static_cast<uint32_t>(e.name.size()), 2);
    Put(central, static_cast<uint32_t>(e.extra.size()), 2);
    Put(central, 0, 2);  // comment
    Put(central, 0, 2);  // disk
    Put(central, 0, 2);  // internal attributes
    Put(central, 0, 4);  // external attributes
    Put(central, offset, 4);
    central += e.name + e.extra;
  }
  const auto centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  // End record: the 4-byte zero covers both disk numbers, followed by the entry count twice, the
  // directory's size and offset, and an empty comment.
  Put(out, 0x06054b50, 4);
  Put(out, 0, 4);
  Put(out, static_cast<uint32_t>(entries.size()), 2);
  Put(out, static_cast<uint32_t>(entries.size()), 2);
  Put(out, static_cast<uint32_t>(central.size()), 4);
  Put(out, centralOffset, 4);
  Put(out, 0, 2);
  return out;
}

// The Info-ZIP Unicode Path field: the UTF-8 name for the stored name bytes.
std::string UnicodePathField(const std::string& storedName, const std::string& utf8) {
  std::string field;
  Put(field, 0x7075, 2);
  // The data length is 1 version byte, plus the 4-byte CRC, plus the UTF-8 name.
  Put(field, static_cast<uint32_t>(5 + utf8.size()), 2);
  field += '\x01';
  // The CRC of the stored name bytes ties this field to those exact bytes.
  Put(field, Crc32(storedName), 4);
  return field + utf8;
}

using platform::AnsiText;  // in code page 936: the bytes a Chinese Windows archiver stores

TEST(Zip, UnpacksIntoANewFolderKeepingRunBits) {
  testsupport::TempFolder dir;
  // 3 MiB, large enough that the test can demand at least three progress calls.
  std::string big(3 << 20, 'x');
  MakeZip(dir.File("a.zip"), {{"工具/", ""},
                              {"工具/工具.exe", "#!/bin/sh\necho hi\n", 0755},
                              {"data/big.bin", big},
                              {"readme.txt", "hello"}});
  int pumps = 0;
  // Neither root nor root/out exists yet, so extraction must create both.
  ExtractZipFile(U16(dir.File("a.zip")), U16(dir.File("root/out")), [&] { ++pumps; });
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("root/out/工具/工具.exe").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ASSERT_EQ(::stat(dir.File("root/out/readme.txt").c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & S_IXUSR);
  EXPECT_EQ(platform::ReadWholeFile(dir.File("root/out/data/big.bin")), big);
  EXPECT_GE(pumps, 3);

  // Unpacking again replaces what is there.
  platform::WriteWholeFile(dir.File("root/out/readme.txt"), "changed");
  // The progress callback is optional.
  ExtractZipFile(U16(dir.File("a.zip")), U16(dir.File("root/out")));
  EXPECT_EQ(platform::ReadWholeFile(dir.File("root/out/readme.txt")), "hello");
}

TEST(Zip, RefusesEntriesOutsideTheTargetAndWritesNothing) {
  // Parent steps, an absolute path, a drive letter and backslash separators all count as leaving
  // the target.
  const char* evil[] = {"../escape.txt", "a/../../escape.txt", "/abs.txt", "C:\\win.txt", "a\\..\\..\\x.txt"};
  for (const char* name : evil) {
    testsupport::TempFolder dir;
    // fine.txt comes first, so an extractor that wrote each entry as it checked it would leave out
    // behind.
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
  // Halving the file drops the central directory and end record, which sit at the end.
  platform::WriteWholeFile(dir.File("cut.zip"), bytes.substr(0, bytes.size() / 2));
  EXPECT_THROW(ExtractZipFile(U16(dir.File("cut.zip")), U16(dir.File("out"))), EZipError);
  platform::WriteWholeFile(dir.File("text.zip"), "not a zip at all");
  EXPECT_THROW(ExtractZipFile(U16(dir.File("text.zip")), U16(dir.File("out"))), EZipError);
  platform::WriteWholeFile(dir.File("empty.zip"), "");  // an empty reply saved
  EXPECT_THROW(ExtractZipFile(U16(dir.File("empty.zip")), U16(dir.File("out"))), EZipError);
}

TEST(Zip, AnEntryLargerThanDeclaredIsDamagedAndWritesNoMoreThanDeclared) {
  testsupport::TempFolder dir;
  // 8 MiB of zeros compresses to very little, so the declared size can be set far below what the
  // data inflates to.
  MakeZip(dir.File("a.zip"), {{"big.bin", std::string(8 << 20, '\0')}});
  // Declare 10 bytes for what inflates to 8 MiB, in both headers.
  std::string bytes = platform::ReadWholeFile(dir.File("a.zip"));
  const size_t central = bytes.find("PK\x01\x02");
  ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
  ASSERT_NE(central, std::string::npos);
  // In the header layout RawZip writes, offset 22 is the local header's uncompressed size, and 24
  // past the central signature is the same field there. The bytes 0A 00 00 00 read as 10, and the
  // explicit length 4 keeps the NULs in the string.
  for (size_t at : {size_t{22}, central + 24}) bytes.replace(at, 4, std::string("\x0A\0\0\0", 4));
  platform::WriteWholeFile(dir.File("bomb.zip"), bytes);

  EXPECT_THROW(ExtractZipFile(U16(dir.File("bomb.zip")), U16(dir.File("out"))), EZipError);
  // Extraction may have started the file, but it must stop at the declared 10 bytes.
  EXPECT_LE(platform::FileSize(dir.File("out/big.bin")), 10);
}

TEST(Zip, NamesWithoutTheUtf8FlagAreInTheAnsiCodePage) {
  testsupport::TempFolder dir;
  const std::string yan = "\x98\x5C";  // 榎: its second byte is a backslash
  const std::string oldName = AnsiText("旧名.txt");
  // Unflagged names are raw code-page-936 bytes in which a backslash separates folders, except
  // when it is the second byte of a double-byte character such as yan. The flagged name is UTF-8,
  // and the last entry's Unicode Path field replaces its stored name.
  platform::WriteWholeFile(dir.File("tool.zip"),
                           RawZip({
                               {AnsiText("订单打印助手.exe"), "#!/bin/sh\n"},
                               {AnsiText("数据\\配置.ini"), "ini"},
                               {AnsiText("数据/") + yan, "ends in 0x5C"},
                               {yan + AnsiText("/说明.txt"), "in a folder ending in 0x5C"},
                               {"读我.txt", "flagged", true},
                               {oldName, "unicode path", false, UnicodePathField(oldName, "新名.txt")},
                           }));

  // Built the way the item panel builds its paths: ANSI, backslashes, the
  // program being root\name\name.exe.
  const AnsiString root = platform::FromHostPath(dir.Path());
  const AnsiString name = AnsiText("订单打印助手");
  // ANSI paths with backslashes reach the extractor through AnsiToUtf16, and the checks below read
  // the files back through the same ANSI form.
  ExtractZipFile(platform::AnsiToUtf16(root + "\\tool.zip"), platform::AnsiToUtf16(root + "\\" + name));
  const AnsiString out = root + "\\" + name + "\\";
  EXPECT_EQ(platform::ReadWholeFile(out + name + ".exe"), "#!/bin/sh\n");
  EXPECT_EQ(platform::ReadWholeFile(out + AnsiText("数据\\配置.ini")), "ini");
  EXPECT_EQ(platform::ReadWholeFile(out + AnsiText("数据\\榎")), "ends in 0x5C");
  EXPECT_EQ(platform::ReadWholeFile(out + AnsiText("榎\\说明.txt")), "in a folder ending in 0x5C");
  EXPECT_EQ(platform::ReadWholeFile(out + AnsiText("读我.txt")), "flagged");
  EXPECT_EQ(platform::ReadWholeFile(out + AnsiText("新名.txt")), "unicode path");
}

TEST(Zip, RefusesDecodedNamesOutsideTheTarget) {
  struct Case {
    std::string name;
    bool utf8Flag;
  } cases[] = {
      {AnsiText("数据\\..\\..\\逃出.txt"), false},
      {AnsiText("\\逃出.txt"), false},
      {AnsiText("D:\\逃出.txt"), false},
      {"数据/../../逃出.txt", true},
      {"/逃出.txt", true},
      {std::string("a\0/../../x", 10), false},  // a NUL must not hide what follows
      {AnsiText("订单.exe"), true},             // flagged but not UTF-8
      {"\xC0\xAE\xC0\xAE/x", true},             // overlong "..": not UTF-8 either
  };
  // Names are judged after decoding. A backslash from code page 936, or a flagged name that is not
  // valid UTF-8, must be refused, and no out folder may be left even though fine.txt comes first.
  for (const Case& c : cases) {
    testsupport::TempFolder dir;
    platform::WriteWholeFile(dir.File("evil.zip"), RawZip({{"fine.txt", "ok"}, {c.name, "bad", c.utf8Flag}}));
    EXPECT_THROW(ExtractZipFile(U16(dir.File("evil.zip")), U16(dir.File("out"))), EZipError) << c.name;
    EXPECT_FALSE(platform::DirectoryExists(dir.File("out"))) << c.name;
  }
}

TEST(Zip, ANulInANameNeverCutsItShort) {
  testsupport::TempFolder dir;
  platform::WriteWholeFile(dir.File("nul.zip"), RawZip({{std::string("run.exe\0.txt", 12), "text"}}));
  // Either outcome is accepted here, refusal or extraction; what counts is that the NUL never
  // produces a file named run.exe.
  try {
    ExtractZipFile(U16(dir.File("nul.zip")), U16(dir.File("out")));
  } catch (const EZipError&) {
  }
  EXPECT_FALSE(platform::FileExists(dir.File("out/run.exe")));
}

}  // namespace
