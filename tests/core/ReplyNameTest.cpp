// The name a reply is stored under in the working directory never reaches
// what the program keeps or starts there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/LogTags.h"
#include "core/ReplyName.h"
#include "core/ServiceClient.h"
#include "core/WorkingFiles.h"
#include "platform/Files.h"
#include "support/ProgramTest.h"
#include "support/ScriptedServer.h"
#include "support/WaitFor.h"

using namespace testsupport;

namespace {

class ReplyName : public ProgramTest {};

TEST_F(ReplyName, NamesTheProgramOwnsFallBackToTheDefault) {
  std::filesystem::create_directory("tools");
  std::filesystem::create_symlink("/etc/hostname", "hostname-link");
  struct Case {
    const char* name;
    const char* usual;
    const char* stored;
  } cases[] = {
      {"GetVersion", "GetVersion", "GetVersion"},
      {"GetVelmorSoft.htm", "GetVelmorSoft", "GetVelmorSoft.htm"},
      {"report.json", "GetVersion", "report.json"},
      {"Config.ini", "GetVersion", "document.htm"},
      {"CONFIG.INI", "GetVersion", "document.htm"},
      {"config.ini. ", "GetVersion", "document.htm"},  // Windows drops trailing dots and blanks
      {"Config.txt", "GetVelmorSoft", "document.htm"},
      {"AutoUpdate.exe", "GetVersion", "document.htm"},
      {"autoupdate.exe.part2", "GetVersion", "document.htm"},  // a running updater download
      {"Log", "GetVersion", "document.htm"},
      {"res", "GetVersion", "document.htm"},
      {"download", "GetVersion", "document.htm"},
      {"Config.ini", "Config.ini", "document.htm"},  // even when the URL itself says so
      {"tools", "GetVersion", "document.htm"},       // a folder
      {"hostname-link", "GetVersion", "document.htm"},
      {"..\\Config.ini", "GetVersion", "document.htm"},
      {"", "GetVersion", "document.htm"},
  };
  for (const Case& c : cases) EXPECT_EQ(OwnReplyFileName(c.name, c.usual), c.stored) << c.name;
}

// While the catalogue request runs, a version reply redirected to the
// catalogue's reply name keeps off it; the catalogue's own reply does not.
TEST_F(ReplyName, AnotherRunningRequestsReplyNameIsNotTaken) {
  ScriptedServer service(ScriptedServer::Mode::Tls);
  service.SetScript({step::ReadRequest(), step::Hang()});
  AnsiString replyFile;
  bool done = false;
  ServiceRequest catalogue("slhtpcl1", CatalogueReplyCeiling, replyFile, logtag::CatalogueReplyFile,
                           logtag::CatalogueReply, [&] { done = true; });
  catalogue.Start(service.Url("/api/BrindleCart/GetVelmorSoft"));
  EXPECT_EQ(OwnReplyFileName("GetVelmorSoft", "GetVersion"), "document.htm");
  EXPECT_EQ(OwnReplyFileName("getvelmorsoft.htm", "GetVersion"), "document.htm");
  EXPECT_EQ(OwnReplyFileName("GetVelmorSoft", "GetVelmorSoft"), "GetVelmorSoft");
  catalogue.Client().Abort();
  ASSERT_TRUE(WaitFor([&] { return done; }));
  EXPECT_EQ(OwnReplyFileName("GetVelmorSoft", "GetVersion"), "GetVelmorSoft");
}

}  // namespace
