#pragma once
// Waiting without freezing the windows.
#include <cstdint>

// Waits ms milliseconds while processing messages (at least once, even for
// 0). Sleeps in the event loop between messages instead of spinning. Raises
// EAbort when the program is ending (platform::EndNow), so the waiting
// handler unwinds at once.
void Delay(uint32_t ms);
