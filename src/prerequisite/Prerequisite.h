#pragma once
// The runtime prerequisite test and the modal prerequisite window.
#include <cstdint>

#include "prerequisite/PrerequisiteWindow.h"

// True when the runtime's registry key exists. An error while reading it is
// shown with its message text and gives false; nothing escapes.
bool IsNetFramework45Installed();

// After the runtime installer has ended: true once the runtime's key is seen,
// waiting up to timeoutMs (messages keep being processed) while the Wine
// server of the prefix may still hold the key unsaved. Errors as above.
bool WaitForNetFramework45(uint32_t timeoutMs);

// Shows the prerequisite window modally for the job; returns when it has
// closed.
void RunPrerequisiteWindow(PrerequisiteJob job, const Settings& settings);
