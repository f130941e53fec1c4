#pragma once
// Installs an application-wide error handler that records the messages of
// the errors reaching it; restores the default afterwards.
#include <string>
#include <vector>

#include "platform/ErrorHandler.h"

namespace testsupport {

struct HandlerCapture {
  std::vector<std::string> messages;
  HandlerCapture() {
    platform::SetUnhandledErrorHandler([this](const Exception& e) { messages.push_back(e.Message()); });
  }
  ~HandlerCapture() { platform::SetUnhandledErrorHandler({}); }
  HandlerCapture(const HandlerCapture&) = delete;
  HandlerCapture& operator=(const HandlerCapture&) = delete;
};

}  // namespace testsupport
