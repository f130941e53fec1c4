/*
 * Tests the main login window against a fixed 1920 x 1080 screen whose work area ends 40 pixels
 * above the bottom. The fixture gives each test a fresh application state and its own temporary
 * folder and resources. It records system move requests and shell launches instead of performing
 * them, and TearDown removes every recorder again. The tests cover the normal, maximised and
 * restored layouts, failing background pictures, buttons without pictures, wheel scrolling, which
 * parts drag the window, the manual drag fallback, the clock texts and the home page link.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cstdlib>
#include <filesystem>

#include "app/Common.h"
#include "app/DemoCatalogue.h"
#include "app/frmLogin.h"
#include "panels/Unit2.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/Jpeg.h"
#include "platform/QtText.h"
#include "platform/Screen.h"
#include "platform/Shell.h"
#include "platform/WindowMove.h"
#include "settings/Unit4.h"
#include "skin/Pictures.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"

using platform::AnsiText;

namespace {

// A 1920 x 1080 screen with a 40-pixel taskbar at the bottom.
const platform::ScreenMetrics kScreen{1920, 1080, {0, 0, 1920, 1040}};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh ApplicationState for each test, so settings left by an earlier test do not carry
    // over.
    AppState() = ApplicationState{};
    setenv("FENWIX_DRIVE_D", dir.Path().c_str(), 1);
    setenv("FENWIX_HOMEPAGE_HOST", "home.test", 1);
    // Each test starts from its own copy of Res, because some tests delete pictures from it.
    testsupport::CopyResHere();
    platform::SetScreenMetricsForTest(kScreen);
    // Counts move requests and answers with systemMoves: true lets the system take the drag, and
    // false forces the window to follow the mouse itself.
    platform::SetSystemMoveRecorder([this](QWindow*) {
      ++moveRequests;
      return systemMoves;
    });
    // Launches are only recorded, never run, and each one reports success.
    platform::SetShellRecorder([this](const platform::ShellLaunch& launch) {
      launches.push_back(launch);
      return platform::SE_OK;
    });
  }
  void TearDown() override {
    platform::SetScreenMetricsForTest(std::nullopt);
    platform::SetSystemMoveRecorder(nullptr);
    platform::SetShellRecorder(nullptr);
    platform::SetUnhandledErrorHandler(nullptr);
    unsetenv("FENWIX_DRIVE_D");
    unsetenv("FENWIX_HOMEPAGE_HOST");
  }

  // The form with its list built from n demo records (not shown).
  void BuildList(TLoginForm& form, size_t n) {
    ReadFileName();
    records = testsupport::FillDemoCatalogue(n);
    form.BuildList();
  }

  static void Press(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
    // The point (2, 2) lies inside even the smallest parts, and the global position comes from
    // mapToGlobal, so the drag offset is computed as it would be for a real press.
    const QPointF local(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, local, widget->mapToGlobal(local), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
  }

  static void Wheel(QWidget* widget, int notches) {
    const QPointF local(5, 5);
    // One notch is 120 units of vertical angle delta, so negative notches turn the wheel towards
    // the user and scroll down.
    QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
  }

  testsupport::TempFolder dir;
  testsupport::RecordingDialogs dialogs;
  std::vector<sysObject*> records;
  int moveRequests = 0;
  bool systemMoves = true;
  std::vector<platform::ShellLaunch> launches;
};

TEST_F(MainWindowTest, NormalMaximisedAndRestoredLayouts) {
  TLoginForm form;
  EXPECT_EQ(form.ExStyle, 0x02000000u);
  // Before it is shown the window is one pixel taller than the 620 it has once shown.
  EXPECT_EQ(form.size(), QSize(1019, 621));
  form.show();
  EXPECT_EQ(form.size(), QSize(1019, 620));
  EXPECT_EQ(form.btn1->geometry(), QRect(29, 590, 113, 14));
  EXPECT_EQ(form.pnl6->geometry(), QRect(0, 0, 171, 620));
  // Right-hand area: strip 27, header 45, list, bottom strip 48; the four
  // buttons right-aligned as settings, minimise, maximise, close.
  EXPECT_EQ(form.pnl1->geometry(), QRect(171, 0, 848, 620));
  EXPECT_EQ(form.pnl5->geometry(), QRect(0, 0, 848, 27));
  // The four 27-pixel buttons sit at 740, 767, 794 and 821, so the close button ends at the area's
  // right edge, 848.
  EXPECT_EQ(form.btn5->geometry(), QRect(740, 0, 27, 27));
  EXPECT_EQ(form.btn2->geometry(), QRect(821, 0, 27, 27));
  EXPECT_EQ(form.pnl4->geometry(), QRect(0, 27, 848, 45));
  EXPECT_EQ(form.pnl2->geometry(), QRect(0, 72, 848, 500));
  // The 10-pixel bar takes the right edge of the list area, which leaves 848 − 10 = 838 pixels for
  // the list.
  EXPECT_EQ(form.mlsknscrlbr1->geometry(), QRect(838, 0, 10, 500));
  EXPECT_EQ(form.mlsknscrlbx1->geometry(), QRect(0, 0, 838, 500));
  EXPECT_EQ(form.pnl3->geometry(), QRect(0, 572, 848, 48));
  EXPECT_FALSE(form.mlsknscrlbr2->isVisible());
  EXPECT_EQ(form.mlsknscrlbr1->Max(), 50);
  EXPECT_EQ(form.mlsknscrlbr1->SmallChange(), 10);

  form.btn3->click();
  EXPECT_TRUE(form.Maximized());
  // With the taskbar at the bottom, the maximised geometry is the whole work area of 1920 x 1040.
  EXPECT_EQ(form.geometry(), QRect(0, 0, 1920, 1040));
  EXPECT_EQ(form.pnl6->geometry(), QRect(0, 0, 256, 1040));
  // The link stays 30 pixels above the bottom in both states: 1040 − 30 = 1010 here and 620 − 30 =
  // 590 in the normal layout.
  EXPECT_EQ(form.btn1->pos(), QPoint(45, 1010));
  EXPECT_EQ(form.img1->Image().size(), QSize(256, 1100));  // Res\bjt2.jpg
  // When maximised the side panel is 256 wide, so the right-hand area is 1920 − 256 = 1664 wide
  // and the close button sits at 1664 − 27.
  EXPECT_EQ(form.btn2->geometry(), QRect(1664 - 27, 0, 27, 27));

  form.btn3->click();
  EXPECT_FALSE(form.Maximized());
  EXPECT_EQ(form.size(), QSize(1019, 620));
  EXPECT_EQ(form.btn1->pos(), QPoint(29, 590));
  EXPECT_EQ(form.pnl6->width(), 171);
  EXPECT_EQ(form.img1->Image().size(), QSize(171, 621));  // Res\bjt1.jpg
}

TEST_F(MainWindowTest, MaximisedSizeIsScreenWidthByWorkAreaHeight) {
  // A taskbar on the left: the work area is narrower, the width stays the screen's.
  platform::SetScreenMetricsForTest(platform::ScreenMetrics{1600, 900, {60, 0, 1540, 900}});
  TLoginForm form;
  TLoginForm::MinMaxInfo info{{1540, 900}, {60, 0}, {0, 0}, {1600, 900}};
  // The handler returns 0. It sets the maximum size to the screen width by the work area height
  // (1600 x 900) and the maximum position to the work area's top left corner (60, 0).
  EXPECT_EQ(form.WMGetMinMaxInfo(info), 0);
  EXPECT_EQ(info.ptMaxSize, QPoint(1600, 900));
  EXPECT_EQ(info.ptMaxPosition, QPoint(60, 0));
  form.show();
  form.btn3Click();
  EXPECT_EQ(form.geometry(), QRect(60, 0, 1600, 900));
  // 900 − 30 = 870, the same 30-pixel gap as in the other layouts.
  EXPECT_EQ(form.btn1->pos(), QPoint(45, 870));
}

TEST_F(MainWindowTest, UnreadableBackgroundRaisesAfterTheStateChanged) {
  // Only the maximised picture is removed, so the window is created and shown normally, and the
  // call fails only when maximising.
  std::filesystem::remove("Res/bjt2.jpg");
  TLoginForm form;
  form.show();
  const QImage before = form.img1->Image();
  // The state and the layout change before the picture is loaded, so the window is maximised with
  // its moved link while the old image stays in place.
  EXPECT_THROW(form.btn3Click(), EFileError);
  EXPECT_TRUE(form.Maximized());
  EXPECT_EQ(form.btn1->pos(), QPoint(45, 1010));
  EXPECT_EQ(form.img1->Image(), before);
  // Through a click the failure ends in the unhandled-error report.
  std::filesystem::remove("Res/bjt1.jpg");
  // Restoring now fails on the normal picture. Through a click the exception reaches the
  // unhandled-error handler, whose message the recording dialogs capture. The rfind at position 0
  // checks that the text starts with the report's prefix.
  form.btn3->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text.rfind(AnsiText("系统异常，请联系客服。异常类型："), 0), 0u);
  EXPECT_FALSE(form.Maximized());
}

TEST_F(MainWindowTest, ButtonsWithoutPicturesStillWork) {
  // With no resources at all the buttons have no pictures but still work. The settings window is
  // created on the first click and shown again on the second.
  std::filesystem::remove_all("Res");
  TLoginForm form;
  form.show();
  EXPECT_FALSE(form.btn3->HasPicture());
  form.btn5->click();
  ASSERT_NE(form.SettingsWindow, nullptr);
  EXPECT_TRUE(form.SettingsWindow->isVisible());
  TForm4* first = form.SettingsWindow;
  form.SettingsWindow->hide();
  form.btn5->click();
  EXPECT_EQ(form.SettingsWindow, first);  // reused
  EXPECT_TRUE(first->isVisible());
}

TEST_F(MainWindowTest, WheelNotchesScrollTheListAndBothBars) {
  TLoginForm form;
  form.show();
  BuildList(form, 10);
  ASSERT_EQ(form.ItemPanels.size(), 10u);
  // Both bars get the same maximum, 905, which equals 5 + 10 × 90 for ten panels at a 90-pixel
  // pitch that starts at y 5.
  EXPECT_EQ(form.mlsknscrlbr1->Max(), 905);
  EXPECT_EQ(form.mlsknscrlbr2->Max(), 905);

  // A wheel over a child label inside a panel scrolls the whole list, as a wheel over the window
  // does. Three notches down move 3 × 90 = 270.
  Wheel(form.ItemPanels[2]->describe, -3);  // over a panel: the window scrolls
  EXPECT_EQ(form.mlsknscrlbr1->Position(), 270);
  EXPECT_EQ(form.mlsknscrlbr2->Position(), 270);
  EXPECT_EQ(form.ItemPanels[0]->y(), 5 - 270);
  // One notch up: 270 − 90 = 180.
  Wheel(&form, 1);
  EXPECT_EQ(form.mlsknscrlbr1->Position(), 180);
  EXPECT_EQ(form.mlsknscrlbr2->Position(), 180);
  EXPECT_EQ(form.ItemPanels[0]->y(), 5 - 180);

  // Far down: the visible bar reaches its maximum, the list stops where its
  // lowest panel meets the bottom of the list area.
  Wheel(&form, -20);
  EXPECT_EQ(form.mlsknscrlbr1->Position(), 905);
  EXPECT_EQ(form.ItemPanels[9]->geometry().bottom() + 1, form.mlsknscrlbx1->height());
  EXPECT_EQ(form.mlsknscrlbr2->Position(), 815 + 78 - 500);
  // Twenty notches up clamp both the bar and the first panel back at their start.
  Wheel(&form, 20);
  EXPECT_EQ(form.mlsknscrlbr1->Position(), 0);
  EXPECT_EQ(form.ItemPanels[0]->y(), 5);
}

TEST_F(MainWindowTest, OnlyThePictureTheStripAndTheBackgroundMoveTheWindow) {
  TLoginForm form;
  form.show();
  BuildList(form, 3);
  // Each case is pressed with the right button. Only the picture, the top strip and the window's
  // own background ask for a move, while labels, the header, the bottom strip, the list and a
  // panel's name label do not.
  struct Case {
    QWidget* widget;
    bool moves;
  } cases[] = {
      {form.img1, true},  {form.pnl5, true},          {&form, true},
      {form.lbl3, false}, {form.Label4, false},       {form.pnl4, false},
      {form.pnl3, false}, {form.mlsknscrlbx1, false}, {form.ItemPanels[0]->sysnamec, false},
  };
  for (const Case& c : cases) {
    moveRequests = 0;
    Press(c.widget, Qt::RightButton);
    // The class name in the failure message shows which case failed.
    EXPECT_EQ(moveRequests, c.moves ? 1 : 0) << c.widget->metaObject()->className();
  }
}

TEST_F(MainWindowTest, WindowFollowsTheMouseWhenTheSystemRefusesToMoveIt) {
  // The system refuses, so WindowMover::Begin returns false and the window drags itself through
  // its event filter.
  systemMoves = false;
  TLoginForm form;
  form.show();
  const QPoint start = form.pos();
  Press(form.pnl5);
  const QPointF global = form.pnl5->mapToGlobal(QPointF(2, 2)) + QPointF(40, 25);
  // The left button is held during the move, so the filter does not end the drag. The target is 40
  // right and 25 down from the press point.
  QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.pnl5, &move);
  // The window moves by the same 40 x 25 that the mouse moved.
  EXPECT_EQ(form.pos(), start + QPoint(40, 25));
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(form.pnl5, &release);
  // After the release the filter is gone, so the same move event no longer shifts the window.
  QApplication::sendEvent(form.pnl5, &move);
  EXPECT_EQ(form.pos(), start + QPoint(40, 25));  // released: no more following
}

TEST_F(MainWindowTest, ClockAtFivePastNine) {
  TLoginForm form;
  form.UpdateClock(platform::LocalDateTime{2026, 3, 7, 9, 5, 42, 6});
  // Hours and minutes are each zero-padded to two digits, and the seconds are not shown.
  EXPECT_EQ(form.lbl3->text(), QStringLiteral("09:05"));
  // The month and the day are zero-padded to two digits as well.
  EXPECT_EQ(platform::FromQString(form.lbl4->text()), "03" + AnsiText("月") + "07" + AnsiText("日"));
  EXPECT_EQ(platform::FromQString(form.lbl5->text()), AnsiText("星期六"));
}

TEST_F(MainWindowTest, LinkShowsTheHomePageAndOpensItThroughTheShell) {
  TLoginForm form;
  // The host in the link text comes from FENWIX_HOMEPAGE_HOST, set in SetUp, and is followed by a
  // slash.
  EXPECT_EQ(platform::FromQString(form.btn1->text()), "Orvane" + AnsiText("科技") + " (home.test/)");
  form.btn1->click();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].argv, (std::vector<std::string>{"xdg-open", "http://home.test/"}));
}

}  // namespace
