#pragma once
// The hand-off to the external updater once the version check has found a
// newer version.
#include <functional>

#include "core/Settings.h"

// Makes sure the updater is there (the prerequisite window fetches it from
// the settings' UpdaterUrl when missing), tells the user both versions,
// starts it with the new version's digits and then closes the main window
// through closeMainWindow. Nothing is started when the program is asked to
// end while the message is open.
void RunUpdateHandOff(const Settings& settings, const AnsiString& currentVersion,
                      const AnsiString& latestVersion, const std::function<void()>& closeMainWindow);
