// The program entry: the application object, its title, the main window and
// the event loop.
#include <memory>

#include "core/WorkingFolder.h"
#include "mainwindow/MainWindow.h"
#include "platform/Application.h"
#include "platform/MessageLoop.h"
#include "platform/TerminationSignals.h"

int main(int argc, char** argv) {
  EnterWorkingFolder();
  platform::Application app(argc, argv);
  app.setApplicationName(QStringLiteral("Orvane"));
  platform::QuitOnTerminationSignals();
  // The window and its panels go before the application object does.
  auto mainWindow = std::make_unique<MainWindow>();
  mainWindow->show();
  return platform::RunMainLoop();
}
