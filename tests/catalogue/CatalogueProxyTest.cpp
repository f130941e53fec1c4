// The catalogue request through the proxy the environment names: a real
// tinyproxy between the program and the TLS service.
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/CatalogueRequest.h"
#include "catalogue/RunCatalogueRequest.h"
#include "platform/CodePage.h"
#include "support/CatalogueEnvelope.h"
#include "support/ProgramTest.h"
#include "support/RecordingDialogs.h"
#include "support/RefusingPort.h"
#include "support/ScriptedServer.h"
#include "support/TinyProxy.h"

using namespace testsupport;
using platform::AnsiText;

namespace {

// Request() counts a run as successful only when the catalogue text equals this reply exactly.
const std::string kCatalogue = "{\"isSuccess\":true,\"msg\":\"[]\"}";

class ProxiedCatalogueRequest : public ProgramTest {
 protected:
  void SetUp() override {
    // The catalogue URL is built from this variable when the settings load, so Load must come
    // after Set.
    environment.Set("FENWIX_CATALOGUE_HOST", service.HostPort());
    settings.Load();
    // One script of read, reply and close; the tests rely on it serving each new connection, since
    // several requests run per test.
    service.SetScript({step::ReadRequest(), step::Send(HttpResponse(kCatalogue)), step::Close()});
  }
  // Runs the catalogue request to its end; true when the catalogue arrived.
  bool Request() {
    // Each call starts from an empty run log, no recorded dialogs and an empty catalogue, so the
    // checks see only this request.
    std::filesystem::remove_all("log");
    dialogs.messages.clear();
    catalogue.Text.clear();
    AnsiString replyFileName;
    CatalogueRequest request(replyFileName, settings, catalogue);
    // The request must end in time whether it succeeds or fails; success is judged only from the
    // text and the dialogs.
    EXPECT_TRUE(RunCatalogueRequest(request));
    return catalogue.Text == kCatalogue && dialogs.messages.empty();
  }
  // The run log holds the catalogue request's report once, with this text.
  void ExpectReportedOnce(const std::string& text) {
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, AnsiText("获取下载信息失败"));
    const std::string log = catalogue_test::ReadRunLog();
    // The report must come after the request-done tag, and a second tag would mean the failure was
    // reported twice.
    const size_t at = log.find("frmloginslhtpcl1RequestDone");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(text, at), std::string::npos) << log;
    EXPECT_EQ(log.find("frmloginslhtpcl1RequestDone", at + 1), std::string::npos) << log;
  }
  RecordingDialogs dialogs;
  ScriptedServer service{ScriptedServer::Mode::Tls};
};

}  // namespace

TEST_F(ProxiedCatalogueRequest, GoesThroughTheProxyUnlessBypassed) {
  // With an empty user and password this proxy asks for no credentials.
  TinyProxy proxy({{service.Port()}, "", ""});
  environment.Set("https_proxy", "http://" + proxy.HostPort());
  ASSERT_TRUE(Request());
  // The proxy sees one CONNECT naming the service's host and port, so TLS runs inside the tunnel.
  EXPECT_EQ(proxy.Requests(), std::vector<std::string>{"CONNECT " + service.HostPort() + " HTTP/1.1"});
  // Inside the tunnel the request is the one sent directly.
  ASSERT_EQ(service.Requests().size(), 1u);
  EXPECT_EQ(service.Requests()[0].rfind("GET /api/BrindleCart/GetVelmorSoft HTTP/1.0\r\n", 0), 0u);
  EXPECT_NE(service.Requests()[0].find("\r\nHost: " + service.HostPort() + "\r\n"), std::string::npos);

  // With the service's address in no_proxy the request goes straight to the service.
  environment.Set("no_proxy", "localhost,127.0.0.1");
  ASSERT_TRUE(Request());
  EXPECT_EQ(proxy.Requests().size(), 1u);  // nothing new went through it
  EXPECT_EQ(service.Requests().size(), 2u);
}

TEST_F(ProxiedCatalogueRequest, ProxyAskingForAuthentication) {
  TinyProxy proxy({{service.Port()}, "fenwix", "s3cret"});
  // The upper-case variable and a value without a scheme are both accepted.
  environment.Set("HTTPS_PROXY", proxy.HostPort());
  EXPECT_FALSE(Request());
  ExpectReportedOnce("Proxy " + proxy.HostPort() +
                     ": HTTP proxy refused the tunnel: HTTP/1.0 407 Proxy Authentication Required");
  // A refused tunnel ends the request before the service is reached.
  EXPECT_TRUE(service.Requests().empty());

  // %65 is the percent-encoding of "e", so the password decodes to the proxy's one; the trailing
  // slash is accepted too.
  environment.Set("HTTPS_PROXY", "http://fenwix:s3cr%65t@" + proxy.HostPort() + "/");
  ASSERT_TRUE(Request());
  EXPECT_EQ(service.Requests().size(), 1u);
}

TEST_F(ProxiedCatalogueRequest, ClosedProxyPortFails) {
  RefusingPort closed;
  environment.Set("https_proxy", closed.HostPort());
  EXPECT_FALSE(Request());
  // The failure names the proxy with the socket error, and the service is never connected.
  ExpectReportedOnce("Proxy " + closed.HostPort() + ": Connection refused (Error #10061)");
  EXPECT_EQ(service.Connections(), 0);
}
