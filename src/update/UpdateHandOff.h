#pragma once
// The hand-off to the external updater once the version check has found a
// newer version.
#include <functional>

// Makes sure the updater is there (the prerequisite window fetches it when
// missing), tells the user, starts it with the new version's digits and
// then closes the main window through closeMainWindow. Nothing is started
// when the program is asked to end while the message is open.
void RunUpdateHandOff(const std::function<void()>& closeMainWindow);
