/*
 * Waits ms milliseconds while pumping messages, checking for program end before each wait and
 * after the last pump.
 */
#include "core/Delay.h"

#include "platform/Clock.h"
#include "platform/MessageLoop.h"

void Delay(uint32_t ms) {
  const uint32_t start = platform::GetTickCount();
  for (;;) {
    platform::ThrowIfEnding();
    const uint32_t elapsed = platform::GetTickCount() - start;  // modulo 2^32
    if (elapsed >= ms) {
      platform::ProcessMessages();
      platform::ThrowIfEnding();
      return;
    }
    platform::WaitForMessages(ms - elapsed);
  }
}
