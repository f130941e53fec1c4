#include "update/VersionCheck.h"

// Placeholders until the version service client exists.
bool CheckVersion(TLoginForm&) { return false; }
void RunUpdateHandOff(TLoginForm&) {}
