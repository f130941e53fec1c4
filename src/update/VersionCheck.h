#pragma once
class TLoginForm;

// Asks the version service for the latest version of this program; returns
// when it has answered. True when the running program differs from it.
bool CheckVersion(TLoginForm& form);

// Makes sure the updater is there, tells the user, starts it and closes the
// main window.
void RunUpdateHandOff(TLoginForm& form);
