#pragma once
// The runtime prerequisite test and the modal prerequisite window.

// True when the runtime's registry key exists. An error while reading it is
// shown with its message text and gives false; nothing escapes.
bool IsNetFramework45Installed();

// Shows the prerequisite window modally in the given run mode (0: check and
// install the runtime, 1: fetch the updater); returns when it has closed.
void RunPrerequisiteWindow(int runMode);
