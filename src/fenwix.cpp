// The program entry: the command line, the one instance per working folder,
// the application object with its identity, the main window and the event
// loop.
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstring>
#include <memory>
#include <string>

#include "core/RunLog.h"
#include "core/WorkingFolder.h"
#include "mainwindow/MainWindow.h"
#include "platform/MessageLoop.h"
#include "platform/Paths.h"
#include "platform/qt/Application.h"
#include "platform/qt/SingleInstance.h"
#include "platform/qt/TerminationSignals.h"
#include "program/CommandLine.h"

namespace {

// The name docks, portals and the desktop entry know the program by.
constexpr char kDesktopId[] = "org.fenwix.fenwix";

// The installed icon's pictures, compiled in so a build shows them too.
QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {48, 128, 256})
    icon.addFile(QStringLiteral(":/icons/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(kDesktopId)));
  return icon;
}

// The program speaks Chinese, so the toolkit's own dialogs and buttons do too.
void LoadToolkitTranslations(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (translator->load(QStringLiteral("qt_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
}

}  // namespace

int main(int argc, char** argv) {
  switch (program::ReadCommandLine(argc, argv)) {
    case program::CommandLineOutcome::ExitSuccess:
      return 0;
    case program::CommandLineOutcome::ExitUsage:
      return 2;
    case program::CommandLineOutcome::Run:
      break;
  }
  EnterWorkingFolder();
  // A second start in the same folder brings the first one forward instead.
  platform::SingleInstance instance(platform::ToHostPath(platform::CurrentDir()));
  if (!instance.IsFirst()) return 0;

  platform::Application app(argc, argv);
  app.setApplicationName(QStringLiteral("Orvane"));
  app.setDesktopFileName(QLatin1String(kDesktopId));
  app.setWindowIcon(ProgramIcon());
  LoadToolkitTranslations(app);
  platform::QuitOnTerminationSignals([](int signal) {
    WriteLog(std::string("Ending: asked to by signal ") + strsignal(signal) + " (" + std::to_string(signal) +
             ")");
  });
  // The window and its panels go before the application object does.
  auto mainWindow = std::make_unique<MainWindow>();
  instance.ListenForLaterStarts([window = mainWindow.get()] {
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
  });
  mainWindow->show();
  return platform::RunMainLoop();
}
