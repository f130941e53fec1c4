#pragma once
// The application object. It installs the toolkit's event loop as the
// platform's message loop (QtEventLoop.h) while it lives, and its notify()
// routes every error that escapes an event handler to the application-wide
// handler (ErrorHandler.h) instead of letting it unwind through the toolkit.
#include <QApplication>

#include "platform/qt/QtEventLoop.h"

namespace platform {

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  QtEventLoop eventLoop_;
};

}  // namespace platform
