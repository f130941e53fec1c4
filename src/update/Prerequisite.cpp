#include "update/Prerequisite.h"

// Placeholders until the prerequisite window exists.
bool IsNetFramework45Installed() { return true; }
void RunPrerequisiteWindow(int) {}
