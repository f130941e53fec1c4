#pragma once
// The runtime prerequisite test.
bool IsNetFramework45Installed();

// Shows the prerequisite window modally in the given run mode (0: check and
// install the runtime, 1: fetch the updater); returns when it is closed.
void RunPrerequisiteWindow(int runMode);
