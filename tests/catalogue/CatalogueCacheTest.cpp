/*
 * Checks the scrambled text format of the catalogue cache and the file calls that keep it.
 * ScrambleText XORs each byte with a key that cycles 0..7 and writes every result as two
 * upper-case hex digits, and UnscrambleText reverses this. The file functions take no path; the
 * test expects them to act on Config.txt inside the temporary folder, which ResetCacheFile
 * empties, AppendCacheLine extends and ReadCacheLine reads from the top.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "catalogue/CatalogueCache.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "support/TempFolder.h"

namespace {

std::string FileBytes(const std::string& hostPath) {
  std::ifstream file(hostPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(CatalogueCache, Scrambling) {
  // 'a' XOR 0 stays 61, 'b' (62) XOR 1 gives 63 and 'c' (63) XOR 2 gives 61.
  EXPECT_EQ(ScrambleText("abc"), "616361");
  EXPECT_EQ(UnscrambleText("616361"), "abc");
  EXPECT_EQ(ScrambleText(""), "");
  // The key runs 0..7 and starts again: the ninth byte is XORed with 0.
  EXPECT_EQ(ScrambleText("aaaaaaaaa"), "616063626564676661");
  EXPECT_EQ(UnscrambleText("616063626564676661"), "aaaaaaaaa");
  EXPECT_EQ(UnscrambleText("6f6e6d"), UnscrambleText("6F6E6D"));  // either case
  EXPECT_EQ(UnscrambleText("6163617"), "abc");                    // a last single digit is ignored
  EXPECT_EQ(UnscrambleText(""), "");
  // A character outside the hex digits, even a blank, raises EConvertError instead of being
  // skipped.
  EXPECT_THROW(UnscrambleText("61G3"), EConvertError);
  EXPECT_THROW(UnscrambleText("6 63"), EConvertError);
}

TEST(CatalogueCache, RoundTripsAnyBytes) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  const std::string chinese = platform::AnsiText("{\"msg\":\"下载成功！图像处理\"}");
  // All 256 byte values, zero included, and ANSI-coded Chinese text must survive the round trip,
  // at exactly two hex digits per byte.
  for (const std::string& text : {every, chinese}) {
    const std::string line = ScrambleText(text);
    EXPECT_EQ(line.size(), text.size() * 2);
    EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(UnscrambleText(line), text);
  }
}

TEST(CatalogueCache, FileOperations) {
  testsupport::TempFolder folder;
  const std::string file = folder.File("Config.txt");
  // Before the file exists both reading and appending raise EFileError; appending does not create
  // the file.
  EXPECT_THROW(ReadCacheLine(), EFileError);
  EXPECT_THROW(AppendCacheLine("00"), EFileError);  // it must exist

  std::ofstream(file) << "old content\r\nmore\r\n";
  // Reset leaves an existing file at zero bytes, and reading an empty file gives an empty string.
  ResetCacheFile();
  EXPECT_EQ(FileBytes(file), "");
  EXPECT_EQ(ReadCacheLine(), "");

  const std::string line = ScrambleText(platform::AnsiText("目录"));
  // Each append writes the line followed by CR LF.
  AppendCacheLine(line);
  EXPECT_EQ(FileBytes(file), line + "\r\n");
  AppendCacheLine("FFFF");
  // Reading gives the first line without its CR LF, so the later "FFFF" line never comes back.
  EXPECT_EQ(ReadCacheLine(), line);
  EXPECT_EQ(UnscrambleText(ReadCacheLine()), platform::AnsiText("目录"));
}

}  // namespace
