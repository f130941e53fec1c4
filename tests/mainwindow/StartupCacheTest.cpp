// The start-up stage's catalogue branch: on a start that is not the first of
// the day the cache fills the catalogue's text, anything else takes the
// request path.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "catalogue/CatalogueCache.h"
#include "catalogue/CatalogueReader.h"
#include "core/Settings.h"
#include "mainwindow/MainWindow.h"
#include "platform/CodePage.h"
#include "support/CatalogueEnvelope.h"
#include "support/ProgramTest.h"
#include "support/QuietStart.h"
#include "support/RecordingDialogs.h"
#include "support/WaitFor.h"

using namespace catalogue_test;

namespace {

// A loopback listener standing in for the catalogue service: tells whether
// anything connected to it.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int Port() const { return port_; }
  bool Connected() {
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return false;
    ::close(client);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class StartupCache : public testsupport::ProgramTest {
 protected:
  void SetUp() override {
    // The catalogue service is watched; the other services (version queries
    // of the panels) get a listener of their own that nobody watches.
    environment.Set("FENWIX_CATALOGUE_HOST", "127.0.0.1:" + std::to_string(service_.Port()));
    environment.Set("FENWIX_DOWNLOAD_HOST", "127.0.0.1:" + std::to_string(otherServices_.Port()));
  }

  // Config.ini with the given day marker and the download root in the folder.
  void WriteConfig(const std::string& today) {
    std::ofstream(dir.File("Config.ini"))
        << "[Configs]\r\nFilePathName=" << dir.Path() << "\r\ntoday=" << today << "\r\n";
  }
  // The window as shown, but with its start-up stage left to the test.
  static void ReadSettings(MainWindow& form) { form.ProgramSettings().Load(); }
  void WriteCache(const std::string& bytes) { std::ofstream(dir.File("Config.txt")) << bytes; }
  // Item icons under Res\icon, copied from the program's own pictures.
  void WriteIcons(std::initializer_list<const char*> names) {
    const std::filesystem::path repo = std::filesystem::path(FENWIX_SOURCE_DIR);
    std::filesystem::create_directories(dir.File("Res/icon"));
    for (const char* name : names)
      std::filesystem::copy_file(repo / "res/Res/icon/chart.jpg", dir.File(std::string("Res/icon/") + name));
  }

  testsupport::RecordingDialogs dialogs_;
  testsupport::QuietStart quiet_;  // the runtime present, the version service answering
  Listener service_;
  Listener otherServices_;
};

TEST_F(StartupCache, CacheOfTheDayBuildsTheRecordsWithoutARequest) {
  const std::string catalogue =
      Envelope({FullItem("Alpha", "a", "http://h/a/", "a.png", platform::AnsiText("第一个工具")),
                FullItem(platform::AnsiText("乙"), "b", "http://h/b/", "b.png", "second")});
  WriteConfig(TodayText());
  WriteCache(ScrambleText(catalogue) + "\r\n");
  WriteIcons({"a.jpg", "b.jpg"});

  MainWindow form;
  ReadSettings(form);
  form.RunStartupStage();
  EXPECT_EQ(form.ToolCatalogue().Text, catalogue);  // byte for byte
  EXPECT_TRUE(form.ListTimer().Enabled());

  form.BuildListWhenReady();
  ASSERT_EQ(form.ToolCatalogue().Items.size(), 2u);
  EXPECT_EQ(form.ToolCatalogue().Items[0]->SoftName, "Alpha");
  EXPECT_EQ(form.ToolCatalogue().Items[1]->SoftName, platform::AnsiText("乙"));
  EXPECT_EQ(form.ToolCatalogue().Items[1]->Description, "second");
  EXPECT_EQ(form.ItemPanels().size(), 2u);

  // Nothing asked the catalogue service.
  EXPECT_FALSE(testsupport::WaitFor([&] { return service_.Connected(); }, std::chrono::milliseconds(300)));
}

TEST_F(StartupCache, WithoutAUsableCacheTheCatalogueIsRequested) {
  struct Case {
    const char* what;
    bool today;
    const char* cache;  // nullptr: no cache file
  } cases[] = {
      {"no cache file", true, nullptr},
      {"cache line not hexadecimal", true, "41G2\r\n"},
      {"first start of the day", false, nullptr},
  };
  const std::string catalogue = Envelope({FullItem("A", "a", "", "", "")});
  for (const Case& c : cases) {
    std::remove(dir.File("Config.txt").c_str());
    WriteConfig(c.today ? TodayText() : "20000101");
    if (c.cache) WriteCache(c.cache);
    if (!c.today) WriteCache(ScrambleText(catalogue) + "\r\n");  // ignored on the first start

    MainWindow form;
    ReadSettings(form);
    form.RunStartupStage();
    EXPECT_EQ(form.ToolCatalogue().Text, "") << c.what;
    EXPECT_TRUE(form.ListTimer().Enabled()) << c.what;
    if (!c.today) {
      std::ifstream ini(dir.File("Config.ini"));
      const std::string text(std::istreambuf_iterator<char>(ini), {});
      EXPECT_NE(text.find("today=" + TodayText()), std::string::npos) << "the day is marked";
    }
  }
}

TEST_F(StartupCache, EmptyCacheLineLeavesTheCatalogueEmpty) {
  WriteConfig(TodayText());
  WriteCache("\r\n");
  MainWindow form;
  ReadSettings(form);
  form.RunStartupStage();
  EXPECT_EQ(form.ToolCatalogue().Text, "");
  form.BuildListWhenReady();
  EXPECT_TRUE(form.ListTimer().Enabled());  // still waiting
  EXPECT_TRUE(dialogs_.messages.empty());
}

}  // namespace
