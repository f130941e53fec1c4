/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Quit on the main thread: the handler only writes a byte
 * to a non-blocking pipe, and a socket notifier on the read end drains it and calls Quit.
 */
#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "platform/MessageLoop.h"

namespace platform {

namespace {

// The handler may only write to a pipe; the loop reads it on the main thread.
int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  // The write can change errno under the code the signal interrupted, so errno is put back.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void QuitOnTerminationSignals() {
  if (signalPipe[0] >= 0) return;
  // If the pipe cannot be made, nothing is installed and the signals keep their default action.
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    Quit();
  });
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace platform
