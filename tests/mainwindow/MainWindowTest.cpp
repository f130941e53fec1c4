/*
 * Drives the main window through its normal and maximised layouts, picture loading, wheel
 * scrolling, window moves, clock ticks and home-page link. The screen metrics, the system move and
 * the shell are replaced by recorders, which SetUp installs and TearDown clears. Each test builds
 * its own MainWindow and reaches its widgets through MainWindowParts. Presses, clicks and wheel
 * turns are sent as Qt events straight to a widget, so most results can be checked at once. Only
 * timers and painting need RunEventsFor.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWheelEvent>
#include <cstdlib>
#include <filesystem>

#include "core/WorkingFiles.h"
#include "mainwindow/DemoCatalogue.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowParts.h"
#include "panels/ItemPanel.h"
#include "panels/ItemPanelParts.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/formats/Jpeg.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Shell.h"
#include "platform/qt/WindowMove.h"
#include "settings/SettingsWindow.h"
#include "skin/Pictures.h"
#include "support/ProgramTest.h"
#include "support/RecordingDialogs.h"
#include "support/WaitFor.h"

using platform::AnsiText;

namespace {

// A 1920 x 1080 screen with a 40-pixel taskbar at the bottom.
const platform::ScreenMetrics kScreen{1920, 1080, {0, 0, 1920, 1040}};

class MainWindowTest : public testsupport::ProgramTest {
 protected:
  // The homepage host is set before any MainWindow is constructed, because the link test reads the
  // link text straight after construction. CopyResHere puts the Res pictures in the working folder
  // for the layouts that load them.
  void SetUp() override {
    environment.Set("FENWIX_HOMEPAGE_HOST", "home.test");
    testsupport::CopyResHere();
    platform::SetScreenMetricsForTest(kScreen);
    // The recorder counts each request for a system move and answers with systemMoves. A test can
    // set that to false to make the system refuse, and then see the window follow the mouse by
    // itself.
    platform::SetSystemMoveRecorder([this](QWindow*) {
      ++moveRequests;
      return systemMoves;
    });
    // Shell launches are recorded instead of run, and each one reports success.
    platform::SetShellRecorder([this](const platform::ShellLaunch& launch) {
      launches.push_back(launch);
      return platform::SE_OK;
    });
  }
  // The hooks are process-wide, so each is reset here to keep it from reaching later tests.
  void TearDown() override {
    platform::SetScreenMetricsForTest(std::nullopt);
    platform::SetSystemMoveRecorder(nullptr);
    platform::SetShellRecorder(nullptr);
  }

  // The form with its list built from n demo records (not shown).
  void BuildList(MainWindow& form, size_t n) {
    // Settings are loaded before the demo records are made and the list is built, and records
    // keeps the demo items for the test.
    form.ProgramSettings().Load();
    records = testsupport::FillDemoCatalogue(form.ToolCatalogue(), n);
    form.BuildList();
  }

  // The same button is given as both the changed button and the held buttons, at local point (2,
  // 2) and its matching global point.
  static void Press(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF local(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, local, widget->mapToGlobal(local), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
  }

  static void Wheel(QWidget* widget, int notches) {
    const QPointF local(5, 5);
    // Qt counts 120 angle-delta units per notch, so -3 notches send -360, which the window treats
    // as three steps down.
    QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
  }

  testsupport::RecordingDialogs dialogs;
  std::vector<CatalogueItem*> records;
  int moveRequests = 0;
  bool systemMoves = true;
  std::vector<platform::ShellLaunch> launches;
};

TEST_F(MainWindowTest, NormalMaximisedAndRestoredLayouts) {
  MainWindow form;
  const testsupport::MainWindowParts parts(form);
  // The right area is 848 wide and the strips stack as 27 + 45 + 500 + 48 = 620, while 171 + 848 =
  // 1019 gives the width. The form is 621 high before show and 620 after.
  EXPECT_EQ(form.size(), QSize(1019, 621));
  form.show();
  EXPECT_EQ(form.size(), QSize(1019, 620));
  EXPECT_EQ(parts.homepageLink->geometry(), QRect(29, 590, 113, 14));
  EXPECT_EQ(parts.pictureColumn->geometry(), QRect(0, 0, 171, 620));
  // Right-hand area: strip 27, header 45, list, bottom strip 48; the four
  // buttons right-aligned as settings, minimise, maximise, close.
  EXPECT_EQ(parts.rightArea->geometry(), QRect(171, 0, 848, 620));
  EXPECT_EQ(parts.titleStrip->geometry(), QRect(0, 0, 848, 27));
  // Settings sits four buttons from the right edge, at 848 - 4 × 27 = 740, and close is last, at
  // 848 - 27 = 821.
  EXPECT_EQ(parts.settingsButton->geometry(), QRect(740, 0, 27, 27));
  EXPECT_EQ(parts.closeButton->geometry(), QRect(821, 0, 27, 27));
  EXPECT_EQ(parts.headerBar->geometry(), QRect(0, 27, 848, 45));
  EXPECT_EQ(parts.listFrame->geometry(), QRect(0, 72, 848, 500));
  EXPECT_EQ(parts.listScrollBar->geometry(), QRect(838, 0, 10, 500));
  EXPECT_EQ(parts.listBox->geometry(), QRect(0, 0, 838, 500));
  EXPECT_EQ(parts.bottomStrip->geometry(), QRect(0, 572, 848, 48));
  EXPECT_FALSE(parts.innerScrollBar->isVisible());
  // With no list built, the bar's maximum is 50 and one small step is 10.
  EXPECT_EQ(parts.listScrollBar->Max(), 50);
  EXPECT_EQ(parts.listScrollBar->SmallChange(), 10);

  // Maximised, the form takes the 1920 x 1040 work area and the column widens to 256. The link
  // keeps 30 pixels from the bottom: 1040 - 30 = 1010, just as 620 - 30 = 590 in the normal
  // layout.
  parts.maximiseButton->click();
  EXPECT_TRUE(form.IsMaximised());
  EXPECT_EQ(form.geometry(), QRect(0, 0, 1920, 1040));
  EXPECT_EQ(parts.pictureColumn->geometry(), QRect(0, 0, 256, 1040));
  EXPECT_EQ(parts.homepageLink->pos(), QPoint(45, 1010));
  EXPECT_EQ(parts.columnPicture->Image().size(), QSize(256, 1100));  // Res\bjt2.jpg
  // The right area is 1920 - 256 = 1664 wide, so close starts at 1664 - 27 = 1637.
  EXPECT_EQ(parts.closeButton->geometry(), QRect(1664 - 27, 0, 27, 27));

  // The same button restores the window, bringing back the normal size, link place, column width
  // and picture.
  parts.maximiseButton->click();
  EXPECT_FALSE(form.IsMaximised());
  EXPECT_EQ(form.size(), QSize(1019, 620));
  EXPECT_EQ(parts.homepageLink->pos(), QPoint(29, 590));
  EXPECT_EQ(parts.pictureColumn->width(), 171);
  EXPECT_EQ(parts.columnPicture->Image().size(), QSize(171, 621));  // Res\bjt1.jpg
}

// Here the position and height come from the work area (left 60, height 900) while the width is
// the screen's 1600, and the link again sits at 900 - 30 = 870.
TEST_F(MainWindowTest, MaximisedSizeIsScreenWidthByWorkAreaHeight) {
  // A taskbar on the left: the work area is narrower, the width stays the screen's.
  platform::SetScreenMetricsForTest(platform::ScreenMetrics{1600, 900, {60, 0, 1540, 900}});
  MainWindow form;
  const testsupport::MainWindowParts parts(form);
  form.show();
  form.ToggleMaximised();
  EXPECT_EQ(form.geometry(), QRect(60, 0, 1600, 900));
  EXPECT_EQ(parts.homepageLink->pos(), QPoint(45, 870));
}

// With the maximised picture removed, ToggleMaximised still changes the state and moves the link
// before it throws EFileError. The column keeps its old picture.
TEST_F(MainWindowTest, UnreadableBackgroundRaisesAfterTheStateChanged) {
  std::filesystem::remove("Res/bjt2.jpg");
  MainWindow form;
  const testsupport::MainWindowParts parts(form);
  form.show();
  const QImage before = parts.columnPicture->Image();
  EXPECT_THROW(form.ToggleMaximised(), EFileError);
  EXPECT_TRUE(form.IsMaximised());
  EXPECT_EQ(parts.homepageLink->pos(), QPoint(45, 1010));
  EXPECT_EQ(parts.columnPicture->Image(), before);
  // Through a click the failure ends in the unhandled-error report.
  std::filesystem::remove("Res/bjt1.jpg");
  // Now the normal picture is gone too, so restoring fails in the same way. The click path turns
  // the exception into exactly one message starting with the report prefix (rfind at 0 tests a
  // prefix), and the state has still changed back.
  parts.maximiseButton->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text.rfind(AnsiText("系统异常，请联系客服。异常类型："), 0), 0u);
  EXPECT_FALSE(form.IsMaximised());
}

// Without the Res folder the buttons have no pictures but still respond. The settings window made
// by the first click is kept, and a second click shows that same window again after it was hidden.
TEST_F(MainWindowTest, ButtonsWithoutPicturesStillWork) {
  std::filesystem::remove_all("Res");
  MainWindow form;
  const testsupport::MainWindowParts parts(form);
  form.show();
  EXPECT_FALSE(parts.maximiseButton->HasPicture());
  parts.settingsButton->click();
  ASSERT_NE(form.OpenedSettingsWindow(), nullptr);
  EXPECT_TRUE(form.OpenedSettingsWindow()->isVisible());
  SettingsWindow* first = form.OpenedSettingsWindow();
  form.OpenedSettingsWindow()->hide();
  parts.settingsButton->click();
  EXPECT_EQ(form.OpenedSettingsWindow(), first);  // reused
  EXPECT_TRUE(first->isVisible());
}

TEST_F(MainWindowTest, WheelNotchesScrollTheListAndBothBars) {
  MainWindow form;
  const testsupport::MainWindowParts parts(form);
  form.show();
  BuildList(form, 10);
  ASSERT_EQ(form.ItemPanels().size(), 10u);
  EXPECT_EQ(parts.listScrollBar->Max(), 905);
  EXPECT_EQ(parts.innerScrollBar->Max(), 905);

  // The wheel turned over a panel's label reaches the window's scrolling, and each notch moves
  // both bars by 90: 3 × 90 = 270. The first panel moves from y 5 by the same amount.
  Wheel(testsupport::ItemPanelParts(*form.ItemPanels()[2]).descriptionLabel,
        -3);  // over a panel: the window scrolls
  EXPECT_EQ(parts.listScrollBar->Position(), 270);
  EXPECT_EQ(parts.innerScrollBar->Position(), 270);
  EXPECT_EQ(form.ItemPanels()[0]->y(), 5 - 270);
  // One notch up goes back one step: 270 - 90 = 180.
  Wheel(&form, 1);
  EXPECT_EQ(parts.listScrollBar->Position(), 180);
  EXPECT_EQ(parts.innerScrollBar->Position(), 180);
  EXPECT_EQ(form.ItemPanels()[0]->y(), 5 - 180);

  // Far down: the visible bar reaches its maximum, the list stops where its
  // lowest panel meets the bottom of the list area.
  Wheel(&form, -20);
  // Twenty notches down from 180 would pass any limit, so the visible bar stops at its maximum of
  // 905. The inner bar stops at 815 + 78 - 500 = 393, the offset where the last panel's bottom
  // meets the 500-pixel list.
  EXPECT_EQ(parts.listScrollBar->Position(), 905);
  EXPECT_EQ(form.ItemPanels()[9]->geometry().bottom() + 1, parts.listBox->height());
  EXPECT_EQ(parts.innerScrollBar->Position(), 815 + 78 - 500);
  // Twenty notches up clamp both bars at 0 and put the first panel back at y 5.
  Wheel(&form, 20);
  EXPECT_EQ(parts.listScrollBar->Position(), 0);
  EXPECT_EQ(form.ItemPanels()[0]->y(), 5);
}

TEST_F(MainWindowTest, OnlyThePictureTheStripAndTheBackgroundMoveTheWindow) {
  MainWindow form;
  const testsupport::MainWindowParts parts(form);
  form.show();
  BuildList(form, 3);
  // Each case pairs a widget with whether a right-button press on it must ask for exactly one
  // system move.
  struct Case {
    QWidget* widget;
    bool moves;
  } cases[] = {
      {parts.columnPicture, true},
      {parts.titleStrip, true},
      {&form, true},
      {parts.clockLabel, false},
      {parts.welcomeLabel, false},
      {parts.headerBar, false},
      {parts.bottomStrip, false},
      {parts.listBox, false},
      {testsupport::ItemPanelParts(*form.ItemPanels()[0]).nameLabel, false},
  };
  for (const Case& c : cases) {
    // The count is reset for each case so that one widget's request cannot pass for another's, and
    // the class name is printed with a failing case.
    moveRequests = 0;
    Press(c.widget, Qt::RightButton);
    EXPECT_EQ(moveRequests, c.moves ? 1 : 0) << c.widget->metaObject()->className();
  }
}

TEST_F(MainWindowTest, WindowFollowsTheMouseWhenTheSystemRefusesToMoveIt) {
  // With the system move refused, a left press on the title strip makes the window follow the
  // mouse. A move 40, 25 past the press point moves the form by the same offset, and once the
  // button is released the same move changes nothing.
  systemMoves = false;
  MainWindow form;
  const testsupport::MainWindowParts parts(form);
  form.show();
  const QPoint start = form.pos();
  Press(parts.titleStrip);
  const QPointF global = parts.titleStrip->mapToGlobal(QPointF(2, 2)) + QPointF(40, 25);
  QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(parts.titleStrip, &move);
  EXPECT_EQ(form.pos(), start + QPoint(40, 25));
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(parts.titleStrip, &release);
  QApplication::sendEvent(parts.titleStrip, &move);
  EXPECT_EQ(form.pos(), start + QPoint(40, 25));  // released: no more following
}

TEST_F(MainWindowTest, ClockAtFivePastNine) {
  MainWindow form;
  const testsupport::MainWindowParts parts(form);
  // The clock shows hours and minutes with two digits each and drops the seconds (42).
  form.UpdateClock(platform::LocalDateTime{2026, 3, 7, 9, 5, 42, 6});
  EXPECT_EQ(parts.clockLabel->text(), QStringLiteral("09:05"));
  EXPECT_EQ(platform::FromQString(parts.dateLabel->text()), "03" + AnsiText("月") + "07" + AnsiText("日"));
  EXPECT_EQ(platform::FromQString(parts.weekdayLabel->text()), AnsiText("星期六"));
}

// Idle, the window must not repaint: the clock and the refresher tick every
// second, but only a clock text that changed repaints, and only its own
// rectangle (with what lies behind it).
TEST_F(MainWindowTest, TicksRepaintOnlyTheClockTextThatChanged) {
  // This filter watches the whole application and logs each paint of a widget in the watched
  // window, with the rectangle moved into window coordinates. It returns false, so the paint
  // itself still happens.
  struct PaintRecorder : QObject {
    QWidget* window = nullptr;
    std::vector<QRect> painted;  // in window coordinates
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
      auto* widget = static_cast<QWidget*>(watched);
      // Paints of other top-level windows are skipped, and so is every paint until window is set.
      if (widget->window() != window) return false;
      const QRect rect = static_cast<QPaintEvent*>(event)->rect();
      painted.push_back(QRect(widget->mapTo(window, rect.topLeft()), rect.size()));
      return false;
    }
  } recorder;
  MainWindow form;
  const testsupport::MainWindowParts parts(form);
  BuildList(form, 20);
  // The panels' version timers are stopped before show, and the start-up, clock and refresh timers
  // after it. That way the only ticks are the ones the test sends.
  for (ItemPanel* panel : form.ItemPanels()) panel->VersionTimer().SetEnabled(false);
  form.show();
  form.StartupTimer().SetEnabled(false);  // no start-up stage: the list is there
  form.ClockTimer().SetEnabled(false);    // ticks come from the test
  form.RefreshTimer().SetEnabled(false);
  const platform::LocalDateTime nineOFive{2026, 3, 7, 9, 5, 42, 6};
  form.UpdateClock(nineOFive);
  form.RefreshPanelButtons();  // the first refresh enables the buttons
  // The first clock update and the first refresh change texts and buttons, so their paints are
  // given 300 ms to finish before the filter goes in.
  testsupport::RunEventsFor(std::chrono::milliseconds(300));
  recorder.window = &form;
  qApp->installEventFilter(&recorder);

  platform::LocalDateTime later = nineOFive;
  // Only the seconds change, from 42 to 59, so the clock still reads 09:05. Three ticks, each with
  // a refresh, must then paint nothing.
  later.second = 59;
  for (int tick = 0; tick < 3; ++tick) {
    form.UpdateClock(later);
    form.RefreshPanelButtons();
    testsupport::RunEventsFor(std::chrono::milliseconds(30));
  }
  EXPECT_TRUE(recorder.painted.empty()) << recorder.painted.size() << " paints without a change";

  // The new minute changes the text to 09:06, and every paint recorded after that must lie inside
  // the clock label's rectangle as mapped to the window.
  later.minute = 6;
  form.UpdateClock(later);
  testsupport::RunEventsFor(std::chrono::milliseconds(100));
  qApp->removeEventFilter(&recorder);
  const QRect clock(parts.clockLabel->mapTo(&form, QPoint(0, 0)), parts.clockLabel->size());
  EXPECT_FALSE(recorder.painted.empty());
  for (const QRect& rect : recorder.painted)
    EXPECT_TRUE(clock.contains(rect))
        << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

TEST_F(MainWindowTest, LinkShowsTheHomePageAndOpensItThroughTheShell) {
  MainWindow form;
  const testsupport::MainWindowParts parts(form);
  // The text ends with the host set in SetUp followed by a slash. A click asks the shell to run
  // xdg-open on the http address of that host.
  EXPECT_EQ(platform::FromQString(parts.homepageLink->text()), "Orvane" + AnsiText("科技") + " (home.test/)");
  parts.homepageLink->click();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].argv, (std::vector<std::string>{"xdg-open", "http://home.test/"}));
}

}  // namespace
