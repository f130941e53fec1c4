#pragma once
// The application-wide handler for errors that escape an event handler.
// Every place that calls program code from the event loop (timers, posted
// messages, widget events) routes escaping errors here, so nothing ever
// unwinds through the toolkit.
#include <exception>
#include <functional>

#include "platform/Exception.h"

namespace platform {

using UnhandledErrorHandler = std::function<void(const Exception&)>;

// Installs the handler (an empty function restores the default, which writes
// the error to stderr). Main thread only.
void SetUnhandledErrorHandler(UnhandledErrorHandler handler);

// Converts the error to our tree and hands it to the installed handler.
// EAbort is silent. Errors raised by the handler itself are dropped.
void HandleUnhandledError(std::exception_ptr error);

// Runs f; an escaping error goes to HandleUnhandledError.
template <class F>
void InvokeGuarded(F&& f) {
  try {
    f();
  } catch (...) {
    HandleUnhandledError(std::current_exception());
  }
}

}  // namespace platform
