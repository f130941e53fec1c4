#pragma once
// Ending the program cleanly when the session asks it to.
#include <functional>

namespace platform {

// From now on SIGTERM, SIGINT and SIGHUP end the program through its event
// loop (EndNow) instead of killing the process, so windows are closed and
// freed and files the program writes are never cut short by a logout. The
// running handler gives up at its next wait, and message boxes and modal
// windows open at that moment are closed as if cancelled. onSignal
// (may be empty) is told the signal's number first, on the main thread. Call
// once, on the main thread, after the application object exists.
void QuitOnTerminationSignals(std::function<void(int signal)> onSignal = {});

}  // namespace platform
