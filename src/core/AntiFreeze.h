#pragma once
// The program's one anti-freeze: while a blocking download waits, it keeps
// every window alive by processing messages at each wait (not only when idle).
// Once the program is ending (platform::EndNow) its pumping raises EAbort.
// There is one for the whole process because every window's downloads pump
// the same message loop.

// Makes sure it exists; every window that starts downloads calls this. It
// lives until the program ends.
void UseApplicationAntiFreeze();
