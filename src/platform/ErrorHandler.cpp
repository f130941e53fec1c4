#include "platform/ErrorHandler.h"

#include <cstdio>

namespace platform {

namespace {
UnhandledErrorHandler& InstalledHandler() {
  static UnhandledErrorHandler handler;
  return handler;
}
}  // namespace

void SetUnhandledErrorHandler(UnhandledErrorHandler handler) { InstalledHandler() = std::move(handler); }

void HandleUnhandledError(std::exception_ptr error) {
  try {
    RethrowAsException(error);
  } catch (const EAbort&) {
    return;
  } catch (const Exception& e) {
    try {
      if (InstalledHandler()) {
        InstalledHandler()(e);
      } else {
        std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
      }
    } catch (...) {
      // The handler must never take the program down; its own failure is dropped.
    }
  }
}

}  // namespace platform
