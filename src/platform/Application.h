#pragma once
// The application object. Its notify() routes every error that escapes an
// event handler to the application-wide handler (ErrorHandler.h) instead of
// letting it unwind through the toolkit.
#include <QApplication>

namespace platform {

class Application : public QApplication {
public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace platform
