#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/WorkingFiles.h"
#include "mainwindow/DemoCatalogue.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowParts.h"
#include "panels/ItemPanel.h"
#include "panels/ItemPanelParts.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/Files.h"
#include "platform/formats/Jpeg.h"
#include "skin/Pictures.h"
#include "support/ProgramTest.h"
#include "support/RecordingDialogs.h"
#include "support/ScriptedServer.h"

using platform::AnsiText;

namespace {

class ListTest : public testsupport::ProgramTest {
 protected:
  void SetUp() override { testsupport::CopyResHere(); }
  // The window's settings as its showing would load them.
  static void ReadSettings(MainWindow& form) { form.ProgramSettings().Load(); }
  testsupport::RecordingDialogs dialogs;
};

TEST_F(ListTest, ListOfThreeAndOfTenPanels) {
  // List building pumps messages, so on a slow machine the first panels'
  // timers may already have started their queries: the service keeps them
  // waiting, and "armed" means enabled or already asking.
  testsupport::ScriptedServer service;
  service.SetScript({testsupport::step::Hang()});
  for (size_t n : {3u, 10u}) {
    MainWindow form;
    const testsupport::MainWindowParts parts(form);
    ReadSettings(form);
    form.ProgramSettings().VersionUrl = service.Url("/api/brindlecart/GetVersion?key=");
    auto records = testsupport::FillDemoCatalogue(form.ToolCatalogue(), n);
    form.BuildList();
    ASSERT_EQ(form.ItemPanels().size(), n);
    for (size_t i = 0; i < n; ++i) {
      ItemPanel* panel = form.ItemPanels()[i];
      const testsupport::ItemPanelParts shown(*panel);
      EXPECT_EQ(panel->parentWidget(), parts.listBox);
      EXPECT_EQ(panel->geometry(), QRect(25, static_cast<int>(5 + 90 * i), 762, 78)) << i;
      EXPECT_EQ(panel->VersionTimer().Interval(), 10 * i + 10);
      EXPECT_TRUE(panel->VersionTimer().Enabled() ||
                  panel->VersionRequest().Client().State() != net::THttpState::httpReady)
          << i;
      EXPECT_EQ(panel->Record(), records[i]);  // its key, address and name come from it
      EXPECT_TRUE(static_cast<bool>(panel->OnSettingsWindowOpened));  // the main window keeps what it opens
      EXPECT_EQ(ItemPanel::Caption(shown.nameLabel), records[i]->SoftName);
      EXPECT_EQ(panel->VersionText(), AnsiText("正在获取版本信息"));
      EXPECT_EQ(panel->ProgressText(), "0/0");
      EXPECT_EQ(ItemPanel::Caption(panel->ActionButton()), AnsiText("下载"));
      EXPECT_FALSE(panel->ActionButton()->isEnabled());
      EXPECT_FALSE(shown.checkBox->isChecked());
      EXPECT_EQ(ItemPanel::Hint(shown.descriptionLabel), records[i]->Description);
      EXPECT_EQ(shown.descriptionLabel->toolTip(), shown.descriptionLabel->property("skinHint").toString());
      EXPECT_TRUE(shown.iconPicture->toolTip().isEmpty());  // the icon path is no visible hint
      EXPECT_EQ(shown.iconPicture->Image().size(), QSize(41, 41));
      EXPECT_NE(shown.iconPicture->Image(), skin::PlaceholderIcon(41));
    }
    EXPECT_EQ(form.ItemPanels().back()->y(), n == 10 ? 815 : 185);
    EXPECT_EQ(parts.listScrollBar->Max(), static_cast<int>(5 + 90 * n));
    EXPECT_EQ(parts.innerScrollBar->Max(), static_cast<int>(5 + 90 * n));
    EXPECT_TRUE(form.RefreshTimer().Enabled());
  }
}

TEST_F(ListTest, DescriptionsAndIconNames) {
  MainWindow form;
  ReadSettings(form);
  auto records = testsupport::FillDemoCatalogue(form.ToolCatalogue(), 2);
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += AnsiText(i % 2 ? "字" : "文");
  records[0]->Description = AnsiText("五个字描述");
  records[1]->Description = thirty;
  // JPEG content under other names: the content decides, not the extension.
  records[1]->IconFile = "png_logo.png";
  std::filesystem::copy_file("Res/icon/chart.jpg", "Res/icon/jpg_logo.jpg");
  form.BuildList();
  ASSERT_EQ(form.ItemPanels().size(), 2u);
  EXPECT_EQ(ItemPanel::Caption(testsupport::ItemPanelParts(*form.ItemPanels()[0]).descriptionLabel),
            AnsiText("五个字描述") + "...");
  EXPECT_EQ(ItemPanel::Caption(testsupport::ItemPanelParts(*form.ItemPanels()[1]).descriptionLabel),
            thirty.substr(0, 44) + "...");
  EXPECT_EQ(ItemPanel::Hint(testsupport::ItemPanelParts(*form.ItemPanels()[1]).descriptionLabel), thirty);
  EXPECT_EQ(ItemPanel::Hint(testsupport::ItemPanelParts(*form.ItemPanels()[1]).iconPicture),
            WorkingDir() + "\\Res\\icon\\jpg_logo.jpg");
  EXPECT_NE(testsupport::ItemPanelParts(*form.ItemPanels()[1]).iconPicture->Image(),
            skin::PlaceholderIcon(41));
}

TEST_F(ListTest, IconThatCannotBeLoadedStopsTheListAtItsPanel) {
  struct Case {
    const char* name;
    bool writeGarbage;
    const char* errorClass;
  } cases[] = {{"undecodable", true, "EJPEG"}, {"missing", false, "EFileError"}};
  for (const Case& c : cases) {
    MainWindow form;
    const testsupport::MainWindowParts parts(form);
    ReadSettings(form);
    auto records = testsupport::FillDemoCatalogue(form.ToolCatalogue(), 3);
    records[1]->IconFile = std::string("broken-") + c.name + ".png";
    if (c.writeGarbage) platform::WriteWholeFile("Res\\icon\\broken-undecodable.jpg", "GIF89a not a jpeg");
    try {
      form.BuildList();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), c.errorClass);
    }
    ASSERT_EQ(form.ItemPanels().size(), 2u) << c.name;  // no panel after the failing one
    ItemPanel* broken = form.ItemPanels()[1];
    const testsupport::ItemPanelParts brokenParts(*broken);
    EXPECT_EQ(brokenParts.iconPicture->Image(), skin::PlaceholderIcon(41));
    EXPECT_EQ(broken->VersionText(), AnsiText("正在获取版本信息"));
    EXPECT_FALSE(broken->VersionTimer().Enabled());  // its version query never starts
    EXPECT_TRUE(form.ItemPanels()[0]->VersionTimer().Enabled());
    EXPECT_EQ(parts.listScrollBar->Max(), 50);  // the range is not set
    EXPECT_FALSE(form.RefreshTimer().Enabled());
  }
}

// An icon name from the catalogue that leads out of Res\icon, to a device, a
// FIFO or a huge file is not read: the panel keeps its placeholder, goes on
// with its version query, and the list goes on; the run log says so once.
TEST_F(ListTest, IconNamesThatReachOutsideTheIconFolderShowThePlaceholder) {
  ASSERT_EQ(::mkfifo("Res/icon/fifo.jpg", 0644), 0);
  std::filesystem::create_symlink("/dev/zero", "Res/icon/zero.jpg");
  std::filesystem::copy_file("Res/icon/chart.jpg", "outside.jpg");
  std::filesystem::create_symlink(std::filesystem::absolute("outside.jpg"), "Res/icon/link.jpg");
  { std::ofstream("Res/icon/huge.jpg", std::ios::binary).seekp((8 << 20) - 1) << 'x'; }
  const char* names[] = {"../../../../../../../../dev/zero",
                         "zero.jpg",
                         "fifo.jpg",
                         "huge.jpg",
                         "../../outside.jpg",
                         "link.jpg",
                         "../bjt1.jpg"};
  const size_t n = std::size(names);
  MainWindow form;
  ReadSettings(form);
  auto records = testsupport::FillDemoCatalogue(form.ToolCatalogue(), n + 1);
  for (size_t i = 0; i < n; ++i) records[i]->IconFile = names[i];
  // The panels' version queries may start while the list is built: the
  // service keeps them waiting, and "armed" means enabled or already asking.
  testsupport::ScriptedServer service;
  service.SetScript({testsupport::step::Hang()});
  form.ProgramSettings().VersionUrl = service.Url("/api/brindlecart/GetVersion?key=");
  form.BuildList();
  form.BuildList();  // a second list logs nothing new
  ASSERT_EQ(form.ItemPanels().size(), n + 1);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(testsupport::ItemPanelParts(*form.ItemPanels()[i]).iconPicture->Image(),
              skin::PlaceholderIcon(41))
        << names[i];
    EXPECT_TRUE(form.ItemPanels()[i]->VersionTimer().Enabled() ||
                form.ItemPanels()[i]->VersionRequest().Client().State() != net::THttpState::httpReady)
        << names[i];
  }
  EXPECT_NE(testsupport::ItemPanelParts(*form.ItemPanels()[n]).iconPicture->Image(),
            skin::PlaceholderIcon(41));
  EXPECT_TRUE(form.RefreshTimer().Enabled());
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator("log")) {
    std::ifstream file(entry.path(), std::ios::binary);
    log.append(std::istreambuf_iterator<char>(file), {});
  }
  for (const char* name : names) {
    const size_t at = log.find(name);
    EXPECT_NE(at, std::string::npos) << name << "\n" << log;
    EXPECT_EQ(log.find(name, at + 1), std::string::npos) << name;
  }
}

}  // namespace
