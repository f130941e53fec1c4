#pragma once
// The program's own version check and the hand-off to the updater.
#include "platform/Exception.h"

class TLoginForm;

// The four numbers of the program's own version ("1.0.0.117"), each without
// leading zeros; "0.0.0.0" when the program carries none. Also stored in
// CurrentVersion.
AnsiString GetOwnVersion();
// The same from a version text as the build gives it (tests use it).
AnsiString NormalisedVersion(const AnsiString& compiled);

// Asks the version service for the latest version of AppName and waits,
// processing messages, until the request has ended. True when a version came
// back and it differs from the own version (exact comparison).
bool CheckVersion(TLoginForm& form);

// Makes sure the updater is there (the prerequisite window fetches it when
// missing), tells the user, starts it with the new version's digits and
// closes the main window.
void RunUpdateHandOff(TLoginForm& form);
