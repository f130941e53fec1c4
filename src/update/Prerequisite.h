#pragma once
// The runtime prerequisite test and the modal prerequisite window.
#include "update/PrerequisiteWindow.h"

// True when the runtime's registry key exists. An error while reading it is
// shown with its message text and gives false; nothing escapes.
bool IsNetFramework45Installed();

// Shows the prerequisite window modally for the job; returns when it has
// closed.
void RunPrerequisiteWindow(PrerequisiteJob job);
