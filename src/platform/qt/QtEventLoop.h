#pragma once
// The toolkit's event loop as the platform's message loop: installs itself
// as the event-loop backend (EventLoopBackend.h) for as long as it lives. The
// application object holds one; a program that makes a bare QCoreApplication
// makes one right after it.
#include <memory>

namespace platform {

class QtEventLoop {
 public:
  QtEventLoop();   // needs the QCoreApplication; main thread
  ~QtEventLoop();  // removes the backend again
  QtEventLoop(const QtEventLoop&) = delete;
  QtEventLoop& operator=(const QtEventLoop&) = delete;

 private:
  class Backend;
  std::unique_ptr<Backend> backend_;
};

}  // namespace platform
