// A panel's version query through the proxy the environment names.
#include <gtest/gtest.h>

#include "panels/ItemPanel.h"
#include "platform/CodePage.h"
#include "support/ProgramTest.h"
#include "support/RecordingDialogs.h"
#include "support/ScriptedServer.h"
#include "support/TinyProxy.h"
#include "support/WaitFor.h"

using namespace testsupport;

// Adds nothing to ProgramTest; the test sets its environment itself before loading the settings.
class VersionQueryProxy : public ProgramTest {};

TEST_F(VersionQueryProxy, AnswerComesThroughTheTunnel) {
  RecordingDialogs dialogs;
  ScriptedServer service{ScriptedServer::Mode::Tls};
  service.SetScript({step::ReadRequest(), step::Send(HttpResponse("\"1.2.3\"")), step::Close()});
  // The proxy is built to reach the service's port.
  TinyProxy proxy({{service.Port()}, "", ""});
  environment.Set("FENWIX_VERSION_HOST", service.HostPort());
  // Both variables are set before settings.Load(), which takes the version host and the proxy from
  // the environment.
  environment.Set("https_proxy", "http://" + proxy.HostPort());
  settings.Load();

  CatalogueItem record;
  record.SoftKey = "imagebatch";
  ItemPanel panel{settings, downloads};
  panel.ShowRecord(record);
  panel.StartVersionQuery();
  ASSERT_TRUE(WaitFor([&] { return panel.ActionButton()->isEnabled(); }));
  EXPECT_EQ(panel.VersionText(), "1.2.3");
  EXPECT_EQ(panel.ArchiveName(), "123.zip");
  // One CONNECT tunnel to the service was opened, and through it the service saw a single HTTP/1.0
  // GET for the item key.
  EXPECT_EQ(proxy.Requests(), std::vector<std::string>{"CONNECT " + service.HostPort() + " HTTP/1.1"});
  ASSERT_EQ(service.Requests().size(), 1u);
  EXPECT_EQ(service.Requests()[0].rfind("GET /api/brindlecart/GetVersion?key=imagebatch HTTP/1.0\r\n", 0),
            0u);
}
