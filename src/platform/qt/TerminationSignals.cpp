#include "platform/qt/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>

#include "platform/MessageLoop.h"

namespace platform {

namespace {

// The handler may only write to a pipe; the loop reads it on the main thread.
int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

// A modal window runs a loop of its own inside some handler; cancelling it
// lets that handler return, and the code after it sees Ending().
void CancelModalWindows() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible() || !window->isModal()) continue;
    if (auto* dialog = qobject_cast<QDialog*>(window))
      dialog->reject();
    else
      window->close();
  }
}

}  // namespace

void QuitOnTerminationSignals(std::function<void(int signal)> onSignal) {
  if (signalPipe[0] >= 0) return;
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, [onSignal = std::move(onSignal)] {
    char bytes[16];
    ssize_t n;
    int first = 0;
    while ((n = ::read(signalPipe[0], bytes, sizeof bytes)) > 0)
      if (!first) first = static_cast<unsigned char>(bytes[0]);
    if (!first) return;
    if (!Ending() && onSignal) onSignal(first);
    EndNow();
    CancelModalWindows();
  });
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace platform
