/*
 * Builds the form-based list and checks what it shows. TLoginForm::BuildList makes one TForm2
 * panel for each demo catalogue record, places it in the scroll box, fills its captions, hints and
 * icon, and arms its version timer. Each test starts from a fresh ApplicationState, with the drive
 * D variable pointing at a temporary folder that holds a copy of the resources, and calls
 * ReadFileName before any list is built. An icon that cannot be loaded throws out of BuildList and
 * cuts the list off at the failing panel.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/Common.h"
#include "app/DemoCatalogue.h"
#include "app/frmLogin.h"
#include "panels/Unit2.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/Files.h"
#include "platform/Jpeg.h"
#include "skin/Pictures.h"
#include "support/RecordingDialogs.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"

using platform::AnsiText;

namespace {

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets the shared global state so that no catalogue or URL from an earlier test carries
    // over.
    AppState() = ApplicationState{};
    // Paths on drive D then land under the temporary folder; TearDown unsets the variable again.
    setenv("FENWIX_DRIVE_D", dir.Path().c_str(), 1);
    testsupport::CopyResHere();
    ReadFileName();
  }
  void TearDown() override {
    // Clears any error handler a test installed, because that handler captures the test's local
    // variables by reference.
    platform::SetUnhandledErrorHandler(nullptr);
    unsetenv("FENWIX_DRIVE_D");
  }
  testsupport::TempFolder dir;
  testsupport::RecordingDialogs dialogs;
};

TEST_F(PanelTest, ListOfThreeAndOfTenPanels) {
  // List building pumps messages, so on a slow machine the first panels'
  // timers may already have started their queries: the service keeps them
  // waiting, and "armed" means enabled or already asking.
  testsupport::ScriptedServer service;
  // Hang keeps every connection open without an answer, so no query can finish while the checks
  // run.
  service.SetScript({testsupport::step::Hang()});
  AppState().VersionUrl = service.Url("/api/brindlecart/GetVersion?key=");
  for (size_t n : {3u, 10u}) {
    TLoginForm form;
    auto records = testsupport::FillDemoCatalogue(n);
    form.BuildList();
    ASSERT_EQ(form.ItemPanels.size(), n);
    for (size_t i = 0; i < n; ++i) {
      const TForm2* panel = form.ItemPanels[i];
      EXPECT_EQ(panel->parentWidget(), form.mlsknscrlbx1);
      // Panels stack 90 pixels apart from y = 5, so panel 2 sits at 185 and panel 9 at 815, as the
      // check after the loop repeats.
      EXPECT_EQ(panel->geometry(), QRect(25, static_cast<int>(5 + 90 * i), 762, 78)) << i;
      // Intervals are staggered: 10 for the first panel and 10 more for each panel after it, so
      // the tenth panel gets 100.
      EXPECT_EQ(panel->tmr1.Interval(), 10 * i + 10);
      EXPECT_TRUE(panel->tmr1.Enabled() || panel->slhtpcl1.State() != net::THttpState::httpReady) << i;
      EXPECT_EQ(panel->SysObj, records[i]);
      EXPECT_EQ(panel->ItemKey, records[i]->SoftKey);
      EXPECT_EQ(panel->BaseUrl, records[i]->SoftBaseUrl);
      EXPECT_EQ(TForm2::Caption(panel->sysnamec), records[i]->SoftName);
      EXPECT_EQ(TForm2::Caption(panel->vision), AnsiText("正在获取版本信息"));
      EXPECT_EQ(TForm2::Caption(panel->Sizes), "0/0");
      EXPECT_EQ(TForm2::Caption(panel->MlSkinButton1), AnsiText("下载"));
      EXPECT_FALSE(panel->MlSkinButton1->isEnabled());
      EXPECT_FALSE(panel->ChB->isChecked());
      EXPECT_EQ(TForm2::Hint(panel->describe), records[i]->Description);
      EXPECT_EQ(panel->describe->toolTip(), panel->describe->property("skinHint").toString());
      EXPECT_TRUE(panel->img1->toolTip().isEmpty());  // the icon path is no visible hint
      EXPECT_EQ(panel->img1->Image().size(), QSize(41, 41));
      // The real icon must have loaded, not the 41-pixel placeholder that a failed load leaves.
      EXPECT_NE(panel->img1->Image(), skin::PlaceholderIcon(41));
      EXPECT_EQ(panel->ExStyle, 0x02000000u);
    }
    EXPECT_EQ(form.ItemPanels.back()->y(), n == 10 ? 815 : 185);
    // Both scroll bars reach 5 + 90 n: 275 for three panels and 905 for ten.
    EXPECT_EQ(form.mlsknscrlbr1->Max(), static_cast<int>(5 + 90 * n));
    EXPECT_EQ(form.mlsknscrlbr2->Max(), static_cast<int>(5 + 90 * n));
    // tmr4 is enabled only once the whole list is built; the failing-icon test expects it off.
    EXPECT_TRUE(form.tmr4.Enabled());
  }
}

TEST_F(PanelTest, DescriptionsAndIconNames) {
  auto records = testsupport::FillDemoCatalogue(2);
  std::string thirty;
  // Thirty two-byte characters make 60 bytes, more than the 44-byte cut.
  for (int i = 0; i < 30; ++i) thirty += AnsiText(i % 2 ? "字" : "文");
  records[0]->Description = AnsiText("五个字描述");
  records[1]->Description = thirty;
  // JPEG content under other names: the content decides, not the extension.
  records[1]->IconFile = "png_logo.png";
  // The jpg name that the png name maps to is filled with a real JPEG, so this icon loads.
  std::filesystem::copy_file("Res/icon/chart.jpg", "Res/icon/jpg_logo.jpg");
  TLoginForm form;
  form.BuildList();
  ASSERT_EQ(form.ItemPanels.size(), 2u);
  // A description shorter than the cut still gets the three dots.
  EXPECT_EQ(TForm2::Caption(form.ItemPanels[0]->describe), AnsiText("五个字描述") + "...");
  EXPECT_EQ(TForm2::Caption(form.ItemPanels[1]->describe), thirty.substr(0, 44) + "...");
  EXPECT_EQ(TForm2::Hint(form.ItemPanels[1]->describe), thirty);
  // The icon's hint is the full path under the working folder, with the name already mapped to
  // jpg.
  EXPECT_EQ(TForm2::Hint(form.ItemPanels[1]->img1), WorkingDir() + "\\Res\\icon\\jpg_logo.jpg");
  EXPECT_NE(form.ItemPanels[1]->img1->Image(), skin::PlaceholderIcon(41));
}

TEST_F(PanelTest, IconThatCannotBeLoadedStopsTheListAtItsPanel) {
  struct Case {
    const char* name;
    bool writeGarbage;
    const char* errorClass;
  } cases[] = {{"undecodable", true, "EJPEG"}, {"missing", false, "EFileError"}};
  for (const Case& c : cases) {
    auto records = testsupport::FillDemoCatalogue(3);
    // The png name maps to broken-<name>.jpg; only the undecodable case writes that file, and its
    // bytes are not a JPEG.
    records[1]->IconFile = std::string("broken-") + c.name + ".png";
    if (c.writeGarbage) platform::WriteWholeFile("Res\\icon\\broken-undecodable.jpg", "GIF89a not a jpeg");
    TLoginForm form;
    try {
      form.BuildList();
      // Reached only if BuildList returns without throwing.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), c.errorClass);
    }
    ASSERT_EQ(form.ItemPanels.size(), 2u) << c.name;  // no panel after the failing one
    const TForm2* broken = form.ItemPanels[1];
    EXPECT_EQ(broken->img1->Image(), skin::PlaceholderIcon(41));
    EXPECT_EQ(TForm2::Caption(broken->vision), AnsiText("正在获取版本信息"));
    EXPECT_FALSE(broken->tmr1.Enabled());  // its version query never starts
    // The panel before the failing one was armed before the throw.
    EXPECT_TRUE(form.ItemPanels[0]->tmr1.Enabled());
    EXPECT_EQ(form.mlsknscrlbr1->Max(), 50);  // the range is not set
    EXPECT_FALSE(form.tmr4.Enabled());
  }
}

// The same click rules hold for TForm2: a disabled button ignores clicks, and exceptions from the
// handler go to the unhandled-error handler.
TEST_F(PanelTest, ButtonClickReachesTheBoundHandlerAndItsErrorsTheReport) {
  TForm2 panel;
  int clicks = 0;
  panel.MlSkinButton1->OnClick = [&] { ++clicks; };
  panel.MlSkinButton1->click();
  EXPECT_EQ(clicks, 0);  // disabled at creation
  panel.MlSkinButton1->setEnabled(true);
  panel.MlSkinButton1->click();
  EXPECT_EQ(clicks, 1);
  std::vector<std::string> reported;
  platform::SetUnhandledErrorHandler([&](const Exception& e) { reported.push_back(e.Message()); });
  panel.MlSkinButton1->OnClick = [] { throw EFileError("disk full"); };
  panel.MlSkinButton1->click();
  EXPECT_EQ(reported, std::vector<std::string>{"disk full"});
}

}  // namespace
