#include "platform/qt/Application.h"

#include <clocale>
#include <csignal>

#include "platform/ErrorHandler.h"

namespace platform {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  // The main window ends the program itself (platform::Quit).
  setQuitOnLastWindowClosed(false);
  // The toolkit adopts the user's locale; numbers keep the program's own
  // regional format (decimal point '.').
  std::setlocale(LC_NUMERIC, "C");
  // A peer that closes while we write must give an error, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleUnhandledError(std::current_exception());
    return true;
  }
}

}  // namespace platform
