// The program entry: the application object, its title, the main window and
// the event loop.
#include "app/frmLogin.h"
#include "platform/Application.h"
#include "platform/MessageLoop.h"

int main(int argc, char** argv) {
  platform::Application app(argc, argv);
  app.setApplicationName(QStringLiteral("Orvane"));
  auto* mainWindow = new TLoginForm();  // owned by the application until the end
  mainWindow->show();
  return platform::RunMainLoop();
}
