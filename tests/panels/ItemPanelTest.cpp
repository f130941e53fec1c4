// The item panel on its own: its button and the texts it derives from its
// catalogue item.
#include <gtest/gtest.h>

#include "panels/ItemPanel.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "support/ProgramTest.h"

using platform::AnsiText;

namespace {

// Adds nothing to ProgramTest; the click test builds its panel from the settings and downloads
// that ProgramTest provides.
class ItemPanelTest : public testsupport::ProgramTest {};

TEST_F(ItemPanelTest, ButtonClickReachesTheBoundHandlerAndItsErrorsTheReport) {
  ItemPanel panel{settings, downloads};
  int clicks = 0;
  panel.ActionButton()->OnClick = [&] { ++clicks; };
  panel.ActionButton()->click();
  EXPECT_EQ(clicks, 0);  // disabled at creation
  panel.ActionButton()->setEnabled(true);
  panel.ActionButton()->click();
  EXPECT_EQ(clicks, 1);
  std::vector<std::string> reported;
  // An exception thrown by a click handler does not leave click(); it goes to the handler
  // installed here, which keeps only the message.
  platform::SetUnhandledErrorHandler([&](const Exception& e) { reported.push_back(e.Message()); });
  panel.ActionButton()->OnClick = [] { throw EFileError("disk full"); };
  panel.ActionButton()->click();
  EXPECT_EQ(reported, std::vector<std::string>{"disk full"});
}

TEST(ItemPanelTexts, ShortDescriptionAndIconPath) {
  // A five-byte text is kept whole and still gets the three dots.
  EXPECT_EQ(ShortDescription("abcde"), "abcde...");
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += AnsiText("字");
  // Thirty two-byte characters make 60 bytes, so the 44-byte cut falls on a character boundary.
  EXPECT_EQ(ShortDescription(thirty), thirty.substr(0, 44) + "...");  // 22 double-byte characters
  // IconPath puts a fixed folder in front of the name, measured here as IconPath of an empty name;
  // png_logo.png becomes jpg_logo.jpg.
  EXPECT_EQ(IconPath("png_logo.png").substr(IconPath("").size()), "jpg_logo.jpg");
  EXPECT_EQ(IconPath("a.PNG").substr(IconPath("").size()), "a.PNG");  // case-sensitive
}

}  // namespace
