#include <gtest/gtest.h>
#include <sys/stat.h>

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
      {"[configs]\r\nAPPNAME=abc\r\n", "CONFIGS", "AppName", "abc"},   // letter case
      {"[ Configs ]\r\n  appname  =  abc def  \r\n", "Configs", "appname", "abc def"},  // blanks
      {"[Configs]\r\nappname=\"  quoted \"\r\n", "Configs", "appname", "  quoted "},
      {"[Configs]\r\nappname='single'\r\n", "Configs", "appname", "single"},
      {"[Configs]\r\nappname=\"open\r\n", "Configs", "appname", "\"open"},  // unpaired quote stays
      {"[Configs]\r\nappname=\r\n", "Configs", "appname", ""},
      {"[Other]\r\nappname=x\r\n", "Configs", "appname", "default"},         // missing section
      {"[Configs]\r\nother=x\r\n", "Configs", "appname", "default"},         // missing key
      {"[Configs]\nappname=lf-only\n", "Configs", "appname", "lf-only"},
      {"[A]\r\nk=1\r\n[Configs]\r\nk=2\r\nk=3\r\n", "Configs", "k", "2"},   // first match wins
  };
  for (const auto& c : cases) {
    testsupport::TempFolder dir;
    platform::WriteWholeFile("Config.ini", c.content);
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "default", "Config.ini"), c.expected)
        << c.content;
  }
}

TEST(Profile, MissingFileGivesDefault) {
  testsupport::TempFolder dir;
  EXPECT_EQ(GetPrivateProfileString("Configs", "today", "20201016", "Config.ini"), "20201016");
}

TEST(Profile, LongValueIsCutTo2047Bytes) {
  testsupport::TempFolder dir;
  platform::WriteWholeFile("Config.ini", "[Configs]\r\nFilePathName=" + std::string(3000, 'x') + "\r\n");
  EXPECT_EQ(GetPrivateProfileString("Configs", "FilePathName", "", "Config.ini"), std::string(2047, 'x'));
}

TEST(Profile, WriteCreatesFileSectionAndKey) {
  testsupport::TempFolder dir;
  ASSERT_TRUE(WritePrivateProfileString("Configs", "today", "20261212", "Config.ini"));
  EXPECT_EQ(platform::ReadWholeFile("Config.ini"), "[Configs]\r\ntoday=20261212\r\n");
  ASSERT_TRUE(WritePrivateProfileString("Configs", "appname", "x", "Config.ini"));
  ASSERT_TRUE(WritePrivateProfileString("Other", "k", "v", "Config.ini"));
  EXPECT_EQ(platform::ReadWholeFile("Config.ini"),
            "[Configs]\r\ntoday=20261212\r\nappname=x\r\n[Other]\r\nk=v\r\n");
}

TEST(Profile, WriteReplacesInPlaceKeepingOtherLines) {
  testsupport::TempFolder dir;
  platform::WriteWholeFile("Config.ini",
                           "; comment\r\n[configs]\r\nFilePathName=D:\\a\r\n  TODAY = 20200101 \r\n"
                           "appname=fenwix\r\n\r\n[Other]\r\ntoday=keep\r\n");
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
  ASSERT_TRUE(platform::CreateDir("Config.ini"));
  EXPECT_FALSE(WritePrivateProfileString("Configs", "today", "1", "Config.ini"));
  EXPECT_EQ(GetPrivateProfileString("Configs", "today", "d", "Config.ini"), "d");
}

}  // namespace
