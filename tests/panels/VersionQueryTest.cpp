// Each panel asks the version service for its item's version; the answer
// names the archive and enables the button.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "catalogue/CatalogueReader.h"
#include "net/async/AioException.h"
#include "panels/ItemPanel.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "support/ProgramTest.h"
#include "support/RecordingDialogs.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedServer.h"
#include "support/WaitFor.h"

using namespace testsupport;
using platform::AnsiText;

namespace {

// Each test gets a TLS scripted service, and SetUp makes its host and port the version host before
// loading the settings.
class VersionQueryTest : public ProgramTest {
 protected:
  void SetUp() override {
    environment.Set("FENWIX_VERSION_HOST", service.HostPort());
    settings.Load();
  }
  RecordingDialogs dialogs;
  ScriptedServer service{ScriptedServer::Mode::Tls};
};

TEST_F(VersionQueryTest, RepliesGiveVersionAndArchiveName) {
  struct Case {
    std::string body;
    std::string version;
    std::string zip;
  } cases[] = {
      {"\"1.2.3\"", "1.2.3", "123.zip"},
      {"1.0.0.12", "1.0.0.12", "10012.zip"},
      {"\"2.0\"\r\n", "2.0\r\n", "20\r\n.zip"},  // the line break is kept
      {std::string(VersionReplyCeiling, '7'), std::string(VersionReplyCeiling, '7'),
       std::string(VersionReplyCeiling, '7') + ".zip"},  // the longest reply kept
  };
  for (const Case& c : cases) {
    service.SetScript({step::ReadRequest(), step::Send(HttpResponse(c.body)), step::Close()});
    CatalogueItem record;
    record.SoftKey = "imagebatch";
    ItemPanel panel{settings, downloads};
    panel.ShowRecord(record);
    // Here the query is started by enabling the version timer, not by calling StartVersionQuery.
    panel.VersionTimer().SetInterval(10);
    panel.VersionTimer().SetEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return panel.ActionButton()->isEnabled(); })) << c.body;
    EXPECT_FALSE(panel.VersionTimer().Enabled());  // one query per enabling
    EXPECT_EQ(panel.VersionText(), c.version);
    // The version is also written back into the catalogue item.
    EXPECT_EQ(record.SoftVersion, c.version);
    EXPECT_EQ(panel.ArchiveName(), c.zip);
    // The reply is saved under the last path segment, GetVersion, in the working folder.
    EXPECT_EQ(platform::ReadWholeFile("GetVersion"), c.body);  // the reply's file
  }
  // Only the last request is checked, since every case asks for the same key.
  EXPECT_EQ(service.Requests().back().rfind("GET /api/brindlecart/GetVersion?key=imagebatch HTTP/1.0\r\n", 0),
            0u);
}

// Servers that speak only TLS 1.0 or 1.1 (signing their key exchange the old
// way), or TLS 1.2 with an RSA key exchange, answer while certificates go
// unchecked. Whoever sets FENWIX_CA_FILE gets the library's own floor, under
// which the TLS 1.0 server is refused though its certificate is trusted.
TEST_F(VersionQueryTest, OldServersAnswerUnlessCertificatesAreChecked) {
  // Names of their own, so the trusted file tells their certificates apart.
  ScriptedServer tls10(LegacyTls{TLS1_VERSION, "ALL:@SECLEVEL=0", {"tls 1.0", "IP:127.0.0.1"}});
  ScriptedServer tls11(LegacyTls{TLS1_1_VERSION, "ALL:@SECLEVEL=0", {"tls 1.1", "IP:127.0.0.1"}});
  ScriptedServer rsaKeyExchange(
      LegacyTls{TLS1_2_VERSION, "AES128-SHA:@SECLEVEL=0", {"tls 1.2 rsa", "IP:127.0.0.1"}});
  // The trusted file holds only the TLS 1.0 and RSA key-exchange certificates; the TLS 1.1 server
  // is never run with checking on.
  std::ofstream(dir.File("trusted.pem")) << tls10.CertificatePem() << rsaKeyExchange.CertificatePem();
  const std::string failed = AnsiText("获取版本号失败");
  struct Case {
    const char* what;
    ScriptedServer* server;
    bool checked;
    std::string shown;
  } cases[] = {
      {"TLS 1.0", &tls10, false, "1.0"},
      {"TLS 1.0, checked", &tls10, true, failed},
      {"TLS 1.2 with RSA key exchange, checked", &rsaKeyExchange, true, "1.2"},
      {"TLS 1.1", &tls11, false, "1.1"},
      {"TLS 1.2 with RSA key exchange", &rsaKeyExchange, false, "1.2"},
  };
  ScopedEnvironment environment;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The server answers with the very text the panel should show. For the refused case that text
    // is the failure message, which is never sent.
    c.server->SetScript({step::ReadRequest(), step::Send(HttpResponse(c.shown)), step::Close()});
    if (c.checked)
      environment.Set("FENWIX_CA_FILE", dir.File("trusted.pem"));
    else
      environment.Unset("FENWIX_CA_FILE");
    // VersionUrl points at each server directly and replaces the host from SetUp.
    settings.VersionUrl = c.server->Url("/api/brindlecart/GetVersion?key=");
    const size_t answeredBefore = c.server->Requests().size();
    ItemPanel panel{settings, downloads};
    panel.StartVersionQuery();
    ASSERT_TRUE(WaitFor([&] { return panel.VersionText() != AnsiText("正在获取版本信息"); }));
    EXPECT_EQ(panel.VersionText(), c.shown);
    // A refused handshake never gets as far as the request, so that server's count stays the same.
    EXPECT_EQ(c.server->Requests().size(), answeredBefore + (c.shown == failed ? 0 : 1));
  }
}

// An item key from the catalogue goes into the request line; what would
// split it (blanks, a line break) is percent-encoded, so the catalogue can
// never add a header to the request.
TEST_F(VersionQueryTest, AnItemKeyCannotSplitTheRequestLine) {
  service.SetScript({step::ReadRequest(), step::Send(HttpResponse("\"1.0\"")), step::Close()});
  CatalogueItem record;
  record.SoftKey = "k 1\r\nX-Added: 1";
  ItemPanel panel{settings, downloads};
  panel.ShowRecord(record);
  panel.StartVersionQuery();
  ASSERT_TRUE(WaitFor([&] { return panel.ActionButton()->isEnabled(); }));
  ASSERT_EQ(service.Requests().size(), 1u);
  const std::string request = service.Requests()[0];
  // The space becomes %20, CR LF becomes %0D%0A, and the colon is left as it is.
  EXPECT_EQ(request.substr(0, request.find("\r\n")),
            "GET /api/brindlecart/GetVersion?key=k%201%0D%0AX-Added:%201 HTTP/1.0");
  EXPECT_EQ(request.find("\r\nX-Added"), std::string::npos);
}

// Each of the twenty panels has its own server. Earlier panels pause longer, 57 for the first and
// 0 for the last, and all send slowly, so the replies finish out of order.
TEST_F(VersionQueryTest, TwentyPanelsEachReadTheirOwnReply) {
  // The service answers every key with a version of its own, some slowly.
  CatalogueItem records[20];
  std::vector<std::unique_ptr<ItemPanel>> panels;
  std::vector<std::unique_ptr<ScriptedServer>> services;
  for (int i = 0; i < 20; ++i) {
    services.push_back(std::make_unique<ScriptedServer>(ScriptedServer::Mode::Tls));
    const std::string body = "\"1.0." + std::to_string(i) + "\"";
    services.back()->SetScript({step::ReadRequest(), step::Pause((19 - i) * 3),
                                step::SendSlowly(HttpResponse(body), 7, 1), step::Close()});
    panels.push_back(std::make_unique<ItemPanel>(settings, downloads));
    // Every panel uses the same service path, so the same reply file name.
    settings.VersionUrl = services.back()->Url("/api/brindlecart/GetVersion?key=");
    records[i].SoftKey = "k" + std::to_string(i);
    panels.back()->ShowRecord(records[i]);
    panels.back()->StartVersionQuery();
  }
  ASSERT_TRUE(WaitFor([&] {
    for (auto& p : panels)
      if (!p->ActionButton()->isEnabled()) return false;
    return true;
  }));
  // Each panel shows its own version even though they all share one reply file name.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(panels[i]->VersionText(), "1.0." + std::to_string(i));
}

TEST_F(VersionQueryTest, FailedQueryShowsItAndKeepsTheArchiveName) {
  // Points the version host at loopback port 9 so that the query fails.
  environment.Set("FENWIX_VERSION_HOST", "127.0.0.1:9");
  settings.Load();
  ItemPanel panel{settings, downloads};
  panel.SetArchiveName("10.zip");
  panel.StartVersionQuery();
  // StartVersionQuery sets the waiting text at once, before any reply comes.
  EXPECT_EQ(panel.VersionText(), AnsiText("正在获取版本信息"));
  ASSERT_TRUE(WaitFor([&] { return panel.VersionText() == AnsiText("获取版本号失败"); }));
  // A failure keeps the archive name set earlier and leaves the button disabled.
  EXPECT_EQ(panel.ArchiveName(), "10.zip");
  EXPECT_FALSE(panel.ActionButton()->isEnabled());
}

TEST_F(VersionQueryTest, ReplyCutShortEmptyOverlongOrAnErrorPageIsNoVersion) {
  // One byte more than VersionReplyCeiling; a reply of exactly the ceiling is accepted in the
  // first test.
  const std::string overlong(VersionReplyCeiling + 1, '7');
  struct Case {
    const char* name;
    std::string reply;
  } cases[] = {
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n\"1.2.3\""},
      {"chunked without the last chunk",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\n\"1.2.3\"\r\n"},
      {"header, then the close", "HTTP/1.1 200 OK\r\n\r\n"},
      {"more than the ceiling", HttpResponse(overlong)},
      {"an error page", HttpResponse("<html><body>404 Not Found</body></html>", "404 Not Found",
                                     "Content-Type: text/html\r\n")},
      {"an error status with a version-like body", HttpResponse("\"1.2.3\"", "500 Internal Server Error")},
  };
  // In every case the panel must show the failure text and the catalogue version must stay empty:
  // a body short of its Content-Length, a chunked body without its last chunk, no body at all, a
  // body over the ceiling, and 404 or 500 statuses whether or not the body looks like a version.
  for (const Case& c : cases) {
    service.SetScript({step::ReadRequest(), step::Send(c.reply), step::Close()});
    CatalogueItem record;
    ItemPanel panel{settings, downloads};
    panel.ShowRecord(record);
    panel.SetArchiveName("10.zip");
    panel.StartVersionQuery();
    ASSERT_TRUE(WaitFor([&] { return panel.VersionText() == AnsiText("获取版本号失败"); })) << c.name;
    EXPECT_FALSE(panel.ActionButton()->isEnabled()) << c.name;
    EXPECT_EQ(panel.ArchiveName(), "10.zip") << c.name;
    EXPECT_EQ(record.SoftVersion, "") << c.name;
  }
}

// The script sends 3 of the 7 body bytes, pauses, then sends the rest. A second StartVersionQuery
// in that gap must throw without disturbing the first reply.
TEST_F(VersionQueryTest, AQueryRefusedWhileOneRunsLeavesTheRunningReplyAlone) {
  // The body comes in two parts; the second query is asked for in between.
  service.SetScript({step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n\"1."),
                     step::Pause(300), step::Send("2.3\""), step::Close()});
  ItemPanel panel{settings, downloads};
  panel.StartVersionQuery();
  // Goes on only once some bytes have arrived but fewer than 7, so the second call is made in the
  // middle of the reply.
  ASSERT_TRUE(WaitFor([&] { return panel.VersionRequest().Client().RcvdCount() > 0; }));
  ASSERT_LT(panel.VersionRequest().Client().RcvdCount(), 7);
  EXPECT_THROW(panel.StartVersionQuery(), net::EHttpException);  // busy
  ASSERT_TRUE(WaitFor([&] { return panel.ActionButton()->isEnabled(); }));
  EXPECT_EQ(panel.VersionText(), "1.2.3");
  EXPECT_EQ(panel.ArchiveName(), "123.zip");
}

TEST_F(VersionQueryTest, QueryWhileOneRunsNamesTheBusyClient) {
  // Hang keeps the first query running, so the second call is made while the client is busy.
  service.SetScript({step::ReadRequest(), step::Hang()});
  CatalogueItem record;
  record.SoftKey = "imagebatch";
  ItemPanel panel{settings, downloads};
  panel.ShowRecord(record);
  panel.StartVersionQuery();
  try {
    panel.StartVersionQuery();
    FAIL() << "not busy";
  } catch (const net::EHttpException& e) {
    // The message names the client by its field name, slhtpcl1, the same name the TForm2 panel
    // uses.
    EXPECT_STREQ(e.what(), "HTTP component slhtpcl1 is busy");
  }
}

}  // namespace
