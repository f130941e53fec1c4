#pragma once
// Ending the program cleanly when the session asks it to.

namespace platform {

// From now on SIGTERM, SIGINT and SIGHUP ask the main event loop to end
// (Quit) instead of killing the process, so windows are closed and freed and
// files the program writes are never cut short by a logout. Call once, on
// the main thread, after the application object exists.
void QuitOnTerminationSignals();

}  // namespace platform
