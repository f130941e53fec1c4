// The program's own version check and the hand-off to the updater.
#include <gtest/gtest.h>

#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/MessageLoop.h"
#include "platform/qt/Shell.h"
#include "platform/qt/TerminationSignals.h"
#include "support/ProgramTest.h"
#include "support/RecordingDialogs.h"
#include "support/ScriptedServer.h"
#include "update/UpdateHandOff.h"
#include "update/VersionCheck.h"

using namespace testsupport;
using platform::AnsiText;

namespace {

// Each test gets a TLS scripted version service and records shell launches instead of running
// them; dialogs shown are captured in dialogs.messages.
class VersionCheckTest : public ProgramTest {
 protected:
  void SetUp() override {
    // Points the version check at the scripted server; settings are reloaded after it, as the
    // unreachable-host test also does when it changes the host.
    environment.Set("FENWIX_VERSION_HOST", service.HostPort());
    settings.Load();
    // Every launch is recorded and reported as a success, so no updater process ever starts during
    // these tests.
    platform::SetShellRecorder([this](const platform::ShellLaunch& l) {
      launches.push_back(l);
      return platform::SE_OK;
    });
  }
  // The recorder captures this fixture, so it is cleared before the fixture is destroyed.
  void TearDown() override { platform::SetShellRecorder(nullptr); }
  // Filled in by VersionCheck with the name the reply was stored under, such as "document.htm"
  // after a redirect.
  AnsiString replyFileName;
  RecordingDialogs dialogs;
  ScriptedServer service{ScriptedServer::Mode::Tls};
  std::vector<platform::ShellLaunch> launches;
};

TEST(OwnVersion, FourNumbersWithoutLeadingZeros) {
  EXPECT_EQ(NormalisedVersion("1.0.0.117"), "1.0.0.117");
  EXPECT_EQ(NormalisedVersion("1.0.0.0117"), "1.0.0.117");
  EXPECT_EQ(NormalisedVersion(""), "0.0.0.0");
  EXPECT_EQ(NormalisedVersion("1.2.3"), "0.0.0.0");
  EXPECT_EQ(NormalisedVersion("1.2.3.70000"), "0.0.0.0");
}

TEST_F(VersionCheckTest, ComparesTheRepliedTextExactly) {
  const AnsiString own = GetOwnVersion();
  const AnsiString newer =
      own.substr(0, own.rfind('.') + 1) + std::to_string(std::stoi(own.substr(own.rfind('.') + 1)) + 1);
  const AnsiString padded = own.substr(0, own.rfind('.') + 1) + "0" + own.substr(own.rfind('.') + 1);
  struct Case {
    std::string body;
    bool update;
  } cases[] = {
      {"\"" + own + "\"", false},
      {"\"" + newer + "\"", true},
      {"\"" + own + "\"\r\n", true},  // a line break makes it differ
      {"\"" + padded + "\"", true},   // the same number written otherwise
  };
  // Each round sets a fresh script and a fresh check; an update is reported whenever the quoted
  // reply text differs at all from the own version.
  for (const Case& c : cases) {
    service.SetScript({step::ReadRequest(), step::Send(HttpResponse(c.body)), step::Close()});
    VersionCheck check(replyFileName, settings, catalogue.Text);
    EXPECT_EQ(check.Run(), c.update) << c.body;
    EXPECT_EQ(check.CurrentVersion(), own);
  }
  // rfind with position 0 tests only for a prefix, so this checks the request line of the last
  // request.
  EXPECT_EQ(service.Requests().back().rfind("GET /api/brindlecart/GetVersion?key=fenwix HTTP/1.0\r\n", 0),
            0u);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(VersionCheckTest, UnreachableServiceTellsAndGoesOn) {
  environment.Set("FENWIX_VERSION_HOST", "127.0.0.1:9");
  settings.Load();
  // A leftover reply file must not stand in for the failed fetch: LatestVersion stays empty.
  platform::WriteWholeFile("GetVersion", "\"9.9.9.9\"");  // an older reply is never taken
  VersionCheck check(replyFileName, settings, catalogue.Text);
  EXPECT_FALSE(check.Run());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, AnsiText("获取程序版本信息失败"));
  EXPECT_EQ(check.LatestVersion(), "");
}

TEST_F(VersionCheckTest, ReplyCutShortOrEmptyIsNoVersion) {
  // The first reply announces 30 body bytes but sends 9 before the close; the second sends headers
  // and no body at all.
  const std::string replies[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n\"9.9.9.9\"",
      "HTTP/1.1 200 OK\r\n\r\n",
  };
  for (const std::string& reply : replies) {
    service.SetScript({step::ReadRequest(), step::Send(reply), step::Close()});
    dialogs.messages.clear();
    VersionCheck check(replyFileName, settings, catalogue.Text);
    EXPECT_FALSE(check.Run()) << reply;
    EXPECT_EQ(check.LatestVersion(), "") << reply;
    ASSERT_EQ(dialogs.messages.size(), 1u) << reply;
    EXPECT_EQ(dialogs.messages[0].text, AnsiText("获取程序版本信息失败"));
  }
}

// A version service in maintenance answers with an error page: that names no
// version, so nothing is fetched or started and the start goes on.
TEST_F(VersionCheckTest, ErrorStatusIsNoNewerVersion) {
  // Neither status code's body may be read as a version, and no updater may be launched or
  // downloaded.
  for (const char* status : {"503 Service Unavailable", "404 Not Found"}) {
    SCOPED_TRACE(status);
    service.SetScript({step::ReadRequest(),
                       step::Send(HttpResponse("<html><body>down for maintenance</body></html>", status,
                                               "Content-Type: text/html\r\n")),
                       step::Close()});
    dialogs.messages.clear();
    VersionCheck check(replyFileName, settings, catalogue.Text);
    EXPECT_FALSE(check.Run());
    EXPECT_EQ(check.LatestVersion(), "");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, AnsiText("获取程序版本信息失败"));
    EXPECT_TRUE(launches.empty());
    EXPECT_FALSE(platform::FileExists("AutoUpdate.exe"));
  }
}

// A redirect names the reply's file; names the program keeps in its working
// folder are never replaced by a reply.
TEST_F(VersionCheckTest, RedirectToANameTheProgramOwnsStoresTheReplyElsewhere) {
  platform::WriteWholeFile("Config.ini", "[Configs]\r\nFilePathName=D:\\velmor\r\n");
  const std::string configBefore = platform::ReadWholeFile("Config.ini");
  // The targets cover a program-owned name, the updater's name, and an upper-case spelling with a
  // trailing dot; each reply must end up in document.htm instead.
  for (const char* target : {"/x/Config.ini", "/x/AutoUpdate.exe", "/x/CONFIG.TXT."}) {
    SCOPED_TRACE(target);
    service.SetScript({step::ReadRequest(),
                       step::Send("HTTP/1.1 302 Found\r\nLocation: " + std::string(target) +
                                  "\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n"),
                       step::ReadRequest(), step::Send(HttpResponse("\"1.2.3\"")), step::Close()});
    VersionCheck check(replyFileName, settings, catalogue.Text);
    check.Run();
    EXPECT_EQ(check.LatestVersion(), "1.2.3");
    EXPECT_EQ(replyFileName, "document.htm");
    EXPECT_EQ(platform::ReadWholeFile("document.htm"), "\"1.2.3\"");
  }
  // Config.ini must keep its bytes, and neither spelling of the config text file may appear.
  EXPECT_EQ(platform::ReadWholeFile("Config.ini"), configBefore);
  EXPECT_FALSE(platform::FileExists("AutoUpdate.exe"));
  EXPECT_FALSE(platform::FileExists("Config.txt"));
  EXPECT_FALSE(platform::FileExists("CONFIG.TXT."));
}

TEST_F(VersionCheckTest, HandOffStartsTheUpdaterWithTheDigitsAndCloses) {
  // With the updater file already present the hand-off goes straight to the launch.
  platform::WriteWholeFile("AutoUpdate.exe", "#!/bin/sh\n");  // present: no download window
  service.SetScript({step::ReadRequest(), step::Send(HttpResponse("\"1.0.0.118\"")), step::Close()});
  VersionCheck check(replyFileName, settings, catalogue.Text);
  ASSERT_TRUE(check.Run());
  bool closed = false;
  RunUpdateHandOff(settings, check.CurrentVersion(), check.LatestVersion(), [&] { closed = true; });
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, AnsiText("检测到新版本，点击确认后将开始更新程序。当前版本：") +
                                          GetOwnVersion() + AnsiText("  最新版本：") + "1.0.0.118");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].argv.back(), "100118");
  // The updater is launched by its full path inside this test's folder.
  EXPECT_EQ(launches[0].argv[0], dir.Path() + "/AutoUpdate.exe");
  EXPECT_TRUE(closed);  // the main window is closed
}

// A logout while the update message is open: the box closes as if
// cancelled and the updater is not started.
TEST_F(VersionCheckTest, TermDuringTheUpdateMessageStartsNothing) {
  platform::WriteWholeFile("AutoUpdate.exe", "#!/bin/sh\n");
  // The real message box runs its own event loop, which the signal must end.
  platform::SetDialogSeam(nullptr);  // the real message box
  platform::QuitOnTerminationSignals();
  // SIGTERM arrives 300 ms later, while the box is open.
  QTimer::singleShot(300, [] { ::raise(SIGTERM); });
  bool closed = false;
  RunUpdateHandOff(settings, "1.0.0.117", "1.0.0.118", [&] { closed = true; });
  EXPECT_TRUE(platform::Ending());
  EXPECT_TRUE(launches.empty());
  EXPECT_FALSE(closed);
}

}  // namespace
