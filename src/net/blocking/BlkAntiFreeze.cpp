/*
 * Construction registers the newest anti-freeze object in a file-level pointer and destruction
 * clears it. Blocking code calls PumpIfAllowed or PumpWhileBusy, which pump messages only on the
 * main thread while that object is Active; the busy path is throttled by BusyPumpInterval against
 * the last pump time.
 */
#include "net/blocking/BlkAntiFreeze.h"

#include <chrono>

#include "platform/MessageLoop.h"

namespace {
using Clock = std::chrono::steady_clock;
TBlkAntiFreezeBase* current = nullptr;
Clock::time_point lastPump;
}  // namespace

TBlkAntiFreezeBase::TBlkAntiFreezeBase() { current = this; }

TBlkAntiFreezeBase::~TBlkAntiFreezeBase() { current = nullptr; }

TBlkAntiFreezeBase* TBlkAntiFreezeBase::Current() { return current; }

// The thread test comes first: the current reference belongs to the UI thread.
bool TBlkAntiFreezeBase::ShouldUse() { return platform::IsMainThread() && current && current->Active; }

void TBlkAntiFreezeBase::PumpIfAllowed(bool idle, bool override) {
  if (!ShouldUse()) return;
  if (idle || !current->OnlyWhenIdle || override) {
    lastPump = Clock::now();
    current->PumpMessages();
  }
}

void TBlkAntiFreezeBase::PumpWhileBusy() {
  if (!ShouldUse() || current->OnlyWhenIdle) return;
  const Clock::time_point now = Clock::now();
  // With an interval of 100 and the last pump 40 ms ago, nothing is pumped.
  if (now - lastPump < std::chrono::milliseconds(current->BusyPumpInterval)) return;
  lastPump = now;
  current->PumpMessages();
}

void TBlkAntiFreeze::PumpMessages() {
  if (ApplicationHasPriority) {
    platform::ProcessMessages();
  } else {
    platform::HandleWaitingMessages();
  }
}
