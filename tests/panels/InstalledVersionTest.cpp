// A tool installed in an earlier run is remembered: its panel opens it at
// once when the service names the installed version, and offers the download
// as an update when it names another.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "catalogue/CatalogueItem.h"
#include "core/InstalledTools.h"
#include "panels/ItemPanel.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Shell.h"
#include "support/ProgramTest.h"
#include "support/RecordingDialogs.h"
#include "support/ScriptedServer.h"
#include "support/WaitFor.h"

using platform::AnsiText;
using namespace testsupport;

namespace {

std::string ZipOfOneProgram(const std::string& path) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  static const std::string script = "#!/bin/sh\n";
  zip_source_t* source = zip_source_buffer(z, script.data(), script.size(), 0);
  const zip_int64_t index = zip_file_add(z, "tool.exe", source, ZIP_FL_ENC_UTF_8);
  zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                   static_cast<zip_uint32_t>((S_IFREG | 0755) << 16));
  zip_close(z);
  return platform::ReadWholeFile(path);
}

class InstalledVersion : public ProgramTest {
 protected:
  void SetUp() override {
    environment.Set("FENWIX_VERSION_HOST", versions.HostPort());
    settings.Load();
    settings.DownloadRoot = "D:\\root";
    ASSERT_TRUE(platform::CreateDir("root"));
    ASSERT_TRUE(platform::CreateDir("root\\download"));
    platform::SetShellRecorder([this](const platform::ShellLaunch& launch) {
      launches.push_back(launch);
      return platform::SE_OK;
    });
  }
  void TearDown() override { platform::SetShellRecorder(nullptr); }

  // A panel as the list builds it after a start, with its version asked.
  std::unique_ptr<ItemPanel> PanelAfterItsQuery(const std::string& version) {
    versions.SetScript({step::ReadRequest(), step::Send(HttpResponse("\"" + version + "\"")), step::Close()});
    auto panel = std::make_unique<ItemPanel>(settings, downloads);
    panel->ShowRecord(NewToolItem());
    panel->StartVersionQuery();
    EXPECT_TRUE(WaitFor([&] { return panel->ActionButton()->isEnabled(); }));
    return panel;
  }

  // The catalogue item "tool" with the key "toolkey", one for each panel.
  CatalogueItem& NewToolItem() {
    auto& item = *items.emplace_back(std::make_unique<CatalogueItem>());
    item.SoftName = "tool";
    item.SoftKey = "toolkey";
    item.SoftBaseUrl = archives.Url("/soft/toolkey/");
    return item;
  }

  std::vector<std::unique_ptr<CatalogueItem>> items;
  RecordingDialogs dialogs;
  ScriptedServer versions{ScriptedServer::Mode::Tls};
  ScriptedServer archives;
  std::vector<platform::ShellLaunch> launches;
};

TEST_F(InstalledVersion, ARestartOpensTheInstalledToolWithoutFetchingItAgain) {
  archives.SetScript(
      {step::ReadRequest(), step::Send(HttpResponse(ZipOfOneProgram(dir.File("a.zip")))), step::Close()});
  {
    auto panel = PanelAfterItsQuery("1.2.4");
    EXPECT_EQ(ItemPanel::Caption(panel->ActionButton()), AnsiText("下载"));
    panel->RunAction();
    ASSERT_EQ(panel->Download().State(), DownloadState::Ready);
  }
  ASSERT_EQ(archives.Requests().size(), 1u);
  const auto record = FindInstalledTool("toolkey");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, "1.2.4");
  EXPECT_EQ(record->name, "tool");

  // The next start: the same version is named, so the button opens the tool.
  auto panel = PanelAfterItsQuery("1.2.4");
  EXPECT_EQ(ItemPanel::Caption(panel->ActionButton()), AnsiText("打开"));
  EXPECT_TRUE(panel->ActionButton()->toolTip().isEmpty());
  panel->RunAction();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].argv.back(), dir.Path() + "/root/tool/tool.exe");
  EXPECT_EQ(archives.Requests().size(), 1u);  // nothing fetched again
}

TEST_F(InstalledVersion, AnOlderInstallIsOfferedTheUpdateAndAGoneOneIsForgotten) {
  ASSERT_TRUE(platform::CreateDir("root\\tool"));
  platform::WriteWholeFile("root\\tool\\tool.exe", "#!/bin/sh\n");
  ASSERT_TRUE(RecordInstalledTool("toolkey", {"1.2.3", "tool"}));

  auto older = PanelAfterItsQuery("1.2.4");
  EXPECT_EQ(ItemPanel::Caption(older->ActionButton()), AnsiText("下载"));
  EXPECT_EQ(platform::FromQString(older->ActionButton()->toolTip()),
            AnsiText("已安装 1.2.3，可更新到 1.2.4"));
  EXPECT_EQ(older->ArchiveName(), "124.zip");  // the download is the update

  std::filesystem::remove_all("root/tool");
  auto gone = PanelAfterItsQuery("1.2.3");
  EXPECT_EQ(ItemPanel::Caption(gone->ActionButton()), AnsiText("下载"));
  EXPECT_TRUE(gone->ActionButton()->toolTip().isEmpty());
  EXPECT_EQ(gone->Download().State(), DownloadState::Idle);
}

TEST_F(InstalledVersion, WithoutARecordOrAnAnswerTheButtonDownloadsAsBefore) {
  // A tool unpacked before the record existed.
  ASSERT_TRUE(platform::CreateDir("root\\tool"));
  platform::WriteWholeFile("root\\tool\\tool.exe", "#!/bin/sh\n");
  auto unrecorded = PanelAfterItsQuery("1.2.3");
  EXPECT_EQ(ItemPanel::Caption(unrecorded->ActionButton()), AnsiText("下载"));

  // A failed query changes nothing either.
  ASSERT_TRUE(RecordInstalledTool("toolkey", {"1.2.3", "tool"}));
  versions.SetScript(
      {step::ReadRequest(), step::Send(HttpResponse("down", "503 Service Unavailable")), step::Close()});
  ItemPanel failed{settings, downloads};
  failed.ShowRecord(NewToolItem());
  failed.StartVersionQuery();
  ASSERT_TRUE(WaitFor([&] { return failed.VersionText() == AnsiText("获取版本号失败"); }));
  EXPECT_EQ(ItemPanel::Caption(failed.ActionButton()), AnsiText("下载"));
  EXPECT_EQ(failed.Download().State(), DownloadState::Idle);
}

// Keys and texts a profile line cannot hold are not recorded.
TEST(InstalledTools, OnlyWhatAProfileLineHoldsIsRecorded) {
  TempFolder dir;
  EXPECT_FALSE(RecordInstalledTool("a=b", {"1.0", "tool"}));
  EXPECT_FALSE(RecordInstalledTool("key", {"1.0\r\n", "tool"}));
  EXPECT_FALSE(RecordInstalledTool("", {"1.0", "tool"}));
  EXPECT_TRUE(RecordInstalledTool("key", {"1.0", AnsiText("图片 工具")}));
  EXPECT_EQ(FindInstalledTool("KEY")->name, AnsiText("图片 工具"));  // profile keys match in any case
  EXPECT_FALSE(FindInstalledTool("other"));
}

}  // namespace
