/*
 * Checks GetPrivateProfileString and WritePrivateProfileString against the rules in the test
 * names. Section and key names match in any letter case, blanks around names and values are
 * dropped, one pair of matching quotes is removed, and the first matching key wins. A write
 * replaces a key's line in place and appends a missing key at the end of its section, before any
 * blank line. A missing section is added at the end of the file. Each test makes its own
 * TempFolder, so the relative name Config.ini always refers to a fresh file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Profile.h"
#include "support/TempFolder.h"

using platform::GetPrivateProfileString;
using platform::WritePrivateProfileString;

namespace {

struct ReadCase {
  const char* content;
  const char* section;
  const char* key;
  const char* expected;
};

TEST(Profile, ReadsWithTheWindowsRules) {
  const ReadCase cases[] = {
      {"[Configs]\r\nappname=abc\r\n", "Configs", "appname", "abc"},
      {"[configs]\r\nAPPNAME=abc\r\n", "CONFIGS", "AppName", "abc"},                    // letter case
      {"[ Configs ]\r\n  appname  =  abc def  \r\n", "Configs", "appname", "abc def"},  // blanks
      {"[Configs]\r\nappname=\"  quoted \"\r\n", "Configs", "appname", "  quoted "},
      {"[Configs]\r\nappname='single'\r\n", "Configs", "appname", "single"},
      {"[Configs]\r\nappname=\"open\r\n", "Configs", "appname", "\"open"},  // unpaired quote stays
      {"[Configs]\r\nappname=\r\n", "Configs", "appname", ""},
      {"[Other]\r\nappname=x\r\n", "Configs", "appname", "default"},  // missing section
      {"[Configs]\r\nother=x\r\n", "Configs", "appname", "default"},  // missing key
      {"[Configs]\nappname=lf-only\n", "Configs", "appname", "lf-only"},
      {"[A]\r\nk=1\r\n[Configs]\r\nk=2\r\nk=3\r\n", "Configs", "k", "2"},  // first match wins
  };
  for (const auto& c : cases) {
    // A new TempFolder per case keeps one case's file from reaching the next.
    testsupport::TempFolder dir;
    platform::WriteWholeFile("Config.ini", c.content);
    // The default comes back only for a missing section or key; an empty value gives an empty
    // string.
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "default", "Config.ini"), c.expected) << c.content;
  }
}

TEST(Profile, MissingFileGivesDefault) {
  testsupport::TempFolder dir;
  EXPECT_EQ(GetPrivateProfileString("Configs", "today", "20201016", "Config.ini"), "20201016");
}

TEST(Profile, LongValueIsCutTo2047Bytes) {
  testsupport::TempFolder dir;
  platform::WriteWholeFile("Config.ini", "[Configs]\r\nFilePathName=" + std::string(3000, 'x') + "\r\n");
  // 3000 bytes go in and 2047 come out: the value is cut without any error.
  EXPECT_EQ(GetPrivateProfileString("Configs", "FilePathName", "", "Config.ini"), std::string(2047, 'x'));
}

TEST(Profile, WriteCreatesFileSectionAndKey) {
  testsupport::TempFolder dir;
  // The first write creates the file, with CRLF line ends.
  ASSERT_TRUE(WritePrivateProfileString("Configs", "today", "20261212", "Config.ini"));
  EXPECT_EQ(platform::ReadWholeFile("Config.ini"), "[Configs]\r\ntoday=20261212\r\n");
  ASSERT_TRUE(WritePrivateProfileString("Configs", "appname", "x", "Config.ini"));
  // An unknown section is appended after the last line of the file.
  ASSERT_TRUE(WritePrivateProfileString("Other", "k", "v", "Config.ini"));
  EXPECT_EQ(platform::ReadWholeFile("Config.ini"),
            "[Configs]\r\ntoday=20261212\r\nappname=x\r\n[Other]\r\nk=v\r\n");
}

TEST(Profile, WriteReplacesInPlaceKeepingOtherLines) {
  testsupport::TempFolder dir;
  platform::WriteWholeFile("Config.ini",
                           "; comment\r\n[configs]\r\nFilePathName=D:\\a\r\n  TODAY = 20200101 \r\n"
                           "appname=fenwix\r\n\r\n[Other]\r\ntoday=keep\r\n");
  // The line "  TODAY = 20200101 " is replaced whole and written with the caller's key spelling
  // and no blanks. The lower-case section header is kept as it was.
  ASSERT_TRUE(WritePrivateProfileString("Configs", "today", "20261212", "Config.ini"));
  EXPECT_EQ(platform::ReadWholeFile("Config.ini"),
            "; comment\r\n[configs]\r\nFilePathName=D:\\a\r\ntoday=20261212\r\n"
            "appname=fenwix\r\n\r\n[Other]\r\ntoday=keep\r\n");
  // A missing key goes to the end of its section, before the blank line.
  ASSERT_TRUE(WritePrivateProfileString("Configs", "new", "1", "Config.ini"));
  EXPECT_EQ(platform::ReadWholeFile("Config.ini"),
            "; comment\r\n[configs]\r\nFilePathName=D:\\a\r\ntoday=20261212\r\n"
            "appname=fenwix\r\nnew=1\r\n\r\n[Other]\r\ntoday=keep\r\n");
}

TEST(Profile, WriteFailsWhenAFolderStandsInPlace) {
  testsupport::TempFolder dir;
  // With a folder named Config.ini, the write fails and the read falls back to the default.
  ASSERT_TRUE(platform::CreateDir("Config.ini"));
  EXPECT_FALSE(WritePrivateProfileString("Configs", "today", "1", "Config.ini"));
  EXPECT_EQ(GetPrivateProfileString("Configs", "today", "d", "Config.ini"), "d");
}

// A read-only settings file is refused even where its folder would let a
// new file be renamed over it. Root may write anything, so as root the write
// is tried by a child process that has become an ordinary user.
TEST(Profile, WriteLeavesAReadOnlyFileAlone) {
  testsupport::TempFolder dir;
  // The folder is writable by everyone, so only the file's own mode can block the write.
  ASSERT_EQ(::chmod(".", 0777), 0);
  const std::string before = "[Configs]\r\ntoday=1\r\n";
  platform::WriteWholeFile("Config.ini", before);
  ASSERT_EQ(::chmod("Config.ini", 0444), 0);

  bool written = true;
  if (::geteuid() != 0) {
    written = WritePrivateProfileString("Configs", "today", "2", "Config.ini");
  } else {
    // As root, a forked child switches to group and user 65534 before writing and reports through
    // its exit code: 1 written, 0 refused, 3 could not switch.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const uid_t nobody = 65534;
      if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
      ::_exit(WritePrivateProfileString("Configs", "today", "2", "Config.ini") ? 1 : 0);
    }
    int status = 0;
    // Waiting reaps the child and yields its exit status.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not become an ordinary user";
    written = WEXITSTATUS(status) == 1;
  }
  EXPECT_FALSE(written);
  // The refused write must leave the file byte for byte as before.
  EXPECT_EQ(platform::ReadWholeFile("Config.ini"), before);
}

}  // namespace
