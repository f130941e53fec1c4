// Writes pictures of the windows into the build folder's "screenshots"
// folder: the main window with ten panels, normal and maximised, and the
// settings and status windows. They are for looking at; the test only
// checks that they were written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <cstdlib>

#include "core/Common.h"
#include "mainwindow/DemoCatalogue.h"
#include "mainwindow/MainWindow.h"
#include "panels/ItemPanel.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/Screen.h"
#include "settings/SettingsWindow.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "update/PrerequisiteWindow.h"

using platform::AnsiText;

namespace {

QString ShotPath(const char* name) {
  QDir folder(QCoreApplication::applicationDirPath());
  folder.mkpath(QStringLiteral("screenshots"));
  return folder.filePath(QStringLiteral("screenshots/%1.png").arg(QLatin1String(name)));
}

bool Save(QWidget* widget, const char* name) {
  testsupport::RunEventsFor(std::chrono::milliseconds(50));  // let painting settle
  return widget->grab().save(ShotPath(name));
}

TEST(Screenshots, MainWindowSettingsAndStatus) {
  testsupport::TempFolder dir;
  testsupport::RecordingDialogs dialogs;
  AppState() = ApplicationState{};
  setenv("FENWIX_DRIVE_D", dir.Path().c_str(), 1);
  testsupport::CopyResHere();
  platform::SetScreenMetricsForTest(platform::ScreenMetrics{1920, 1080, {0, 0, 1920, 1040}});

  MainWindow form;
  form.UpdateClock(platform::LocalDateTime{2026, 3, 7, 9, 5, 0, 6});
  form.show();
  ReadFileName();
  auto records = testsupport::FillDemoCatalogue(10);
  form.BuildList();
  ASSERT_EQ(form.itemPanels.size(), 10u);
  // As the panels look once their version queries answered: one is
  // downloading, one is installed, one still asks.
  const char* versions[] = {"1.2.0.5", "2.0.1.0", "1.0.3.2", "3.1.0.0", "1.4.2.1",
                            "5.0.0.8", "2.2.0.0", "1.1.0.6", "0.9.8.0", "4.0.2.3"};
  for (size_t i = 0; i < form.itemPanels.size(); ++i) {
    ItemPanel* panel = form.itemPanels[i];
    if (i == 6) continue;
    ItemPanel::SetCaption(panel->versionLabel, AnsiText("版本：") + versions[i]);
    panel->actionButton->setEnabled(i != 1);
  }
  ItemPanel::SetCaption(form.itemPanels[1]->progressLabel, "1.50 MB/3.20 MB");
  ItemPanel::SetCaption(form.itemPanels[3]->progressLabel, "2.45 MB");
  ItemPanel::SetCaption(form.itemPanels[3]->actionButton, AnsiText("打开"));
  form.itemPanels[2]->checkBox->setChecked(true);
  EXPECT_TRUE(Save(&form, "main-normal"));
  // Close-ups, four times as large: the title buttons with close hot and
  // settings pressed, and the foot of the picture column with the link.
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
  QApplication::sendEvent(form.closeButton, &enter);
  form.settingsButton->setDown(true);
  const QPixmap strip = form.titleStrip->grab(QRect(form.titleStrip->width() - 120, 0, 120, 27));
  EXPECT_TRUE(strip.scaled(strip.size() * 4).save(ShotPath("closeup-title-buttons")));
  form.settingsButton->setDown(false);
  const QPixmap foot = form.pictureColumn->grab(QRect(0, 560, 171, 60));
  EXPECT_TRUE(foot.scaled(foot.size() * 4).save(ShotPath("closeup-link")));

  form.ToggleMaximised();
  EXPECT_TRUE(Save(&form, "main-maximised"));
  form.ToggleMaximised();

  form.OpenSettings();
  ASSERT_NE(form.settingsWindow, nullptr);
  form.settingsWindow->pathEdit->setText(QStringLiteral("D:\\velmor"));
  EXPECT_TRUE(Save(form.settingsWindow, "settings"));

  PrerequisiteWindow status;
  status.show();
  EXPECT_TRUE(Save(&status, "status"));
  status.ShowStatus("512 KB/1.50 MB");
  EXPECT_TRUE(Save(&status, "status-progress"));

  platform::SetScreenMetricsForTest(std::nullopt);
  platform::SetUnhandledErrorHandler(nullptr);
  unsetenv("FENWIX_DRIVE_D");
}

}  // namespace
