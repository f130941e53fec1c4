// fenwix-screenshots [FOLDER]: writes pictures of the windows, offscreen,
// into FOLDER (default: "screenshots" beside the program): the main window
// with ten panels, normal and maximised, close-ups of the title buttons and
// the link, and the settings and status windows. They are for looking at.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <cstdio>
#include <cstdlib>

#include "mainwindow/DemoCatalogue.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowParts.h"
#include "panels/ItemPanel.h"
#include "panels/ItemPanelParts.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/qt/Application.h"
#include "platform/qt/Screen.h"
#include "prerequisite/PrerequisiteWindow.h"
#include "settings/SettingsWindow.h"
#include "support/Parts.h"
#include "support/RecordingDialogs.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

using platform::AnsiText;

namespace {

QString outputFolder;
int failures = 0;

QString ShotPath(const char* name) {
  return QDir(outputFolder).filePath(QStringLiteral("%1.png").arg(QLatin1String(name)));
}

void Check(bool written, const char* name) {
  if (written) return;
  std::fprintf(stderr, "fenwix-screenshots: could not write %s\n", name);
  ++failures;
}

void Save(QWidget* widget, const char* name) {
  testsupport::RunEventsFor(std::chrono::milliseconds(50));  // let painting settle
  Check(widget->grab().save(ShotPath(name)), name);
}

void WriteScreenshots() {
  testsupport::TempFolder dir;
  testsupport::RecordingDialogs dialogs;
  testsupport::ScopedEnvironment environment;
  environment.Set("FENWIX_DRIVE_D", dir.Path());
  testsupport::CopyResHere();
  platform::SetScreenMetricsForTest(platform::ScreenMetrics{1920, 1080, {0, 0, 1920, 1040}});

  MainWindow form;

  const testsupport::MainWindowParts parts(form);
  form.UpdateClock(platform::LocalDateTime{2026, 3, 7, 9, 5, 0, 6});
  form.show();
  form.ProgramSettings().Load();
  // The version service keeps every query waiting, so the versions set below stay.
  testsupport::ScriptedServer versions;
  versions.SetScript({testsupport::step::Hang()});
  form.ProgramSettings().VersionUrl = versions.Url("/api/brindlecart/GetVersion?key=");
  auto records = testsupport::FillDemoCatalogue(form.ToolCatalogue(), 10);
  form.BuildList();
  testsupport::RunEventsFor(std::chrono::milliseconds(300));  // every panel's query has started
  form.ClockTimer().SetEnabled(false);
  form.UpdateClock(platform::LocalDateTime{2026, 3, 7, 9, 5, 0, 6});
  // As the panels look once their version queries answered: one is
  // downloading, one is installed, one still asks.
  const char* shown[] = {"1.2.0.5", "2.0.1.0", "1.0.3.2", "3.1.0.0", "1.4.2.1",
                         "5.0.0.8", "2.2.0.0", "1.1.0.6", "0.9.8.0", "4.0.2.3"};
  for (size_t i = 0; i < form.ItemPanels().size(); ++i) {
    ItemPanel* panel = form.ItemPanels()[i];
    if (i == 6) continue;
    ItemPanel::SetCaption(testsupport::ItemPanelParts(*panel).versionLabel, AnsiText("版本：") + shown[i]);
    panel->ActionButton()->setEnabled(i != 1);
  }
  ItemPanel::SetCaption(testsupport::ItemPanelParts(*form.ItemPanels()[1]).progressLabel, "1.50 MB/3.20 MB");
  ItemPanel::SetCaption(testsupport::ItemPanelParts(*form.ItemPanels()[3]).progressLabel, "2.45 MB");
  ItemPanel::SetCaption(form.ItemPanels()[3]->ActionButton(), AnsiText("打开"));
  testsupport::ItemPanelParts(*form.ItemPanels()[2]).checkBox->setChecked(true);
  Save(&form, "main-normal");
  // Close-ups, four times as large: the title buttons with close hot and
  // settings pressed, and the foot of the picture column with the link.
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
  QApplication::sendEvent(parts.closeButton, &enter);
  parts.settingsButton->setDown(true);
  const QPixmap strip = parts.titleStrip->grab(QRect(parts.titleStrip->width() - 120, 0, 120, 27));
  Check(strip.scaled(strip.size() * 4).save(ShotPath("closeup-title-buttons")), "closeup-title-buttons");
  parts.settingsButton->setDown(false);
  const QPixmap foot = parts.pictureColumn->grab(QRect(0, 560, 171, 60));
  Check(foot.scaled(foot.size() * 4).save(ShotPath("closeup-link")), "closeup-link");

  form.ToggleMaximised();
  Save(&form, "main-maximised");
  form.ToggleMaximised();

  form.OpenSettings();
  testsupport::FindPart<skin::Edit>(*form.OpenedSettingsWindow(), "pathEdit")
      ->setText(QStringLiteral("D:\\velmor"));
  Save(form.OpenedSettingsWindow(), "settings");

  PrerequisiteWindow status(PrerequisiteJob::InstallRuntime, form.ProgramSettings(), nullptr);
  status.show();
  Save(&status, "status");
  testsupport::FindPart<skin::Label>(status, "statusLabel")->setText(QStringLiteral("512 KB/1.50 MB"));
  Save(&status, "status-progress");

  platform::SetScreenMetricsForTest(std::nullopt);
  platform::SetUnhandledErrorHandler(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  platform::Application app(argc, argv);
  outputFolder = argc > 1
                     ? QString::fromLocal8Bit(argv[1])
                     : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots"));
  QDir().mkpath(outputFolder);
  WriteScreenshots();
  if (failures == 0)
    std::printf("fenwix-screenshots: pictures in %s\n", outputFolder.toLocal8Bit().constData());
  return failures == 0 ? 0 : 1;
}
