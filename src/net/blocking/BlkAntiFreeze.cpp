#include "net/blocking/BlkAntiFreeze.h"

#include "platform/MessageLoop.h"

namespace {
TBlkAntiFreezeBase* current = nullptr;
}

TBlkAntiFreezeBase::TBlkAntiFreezeBase() { current = this; }

TBlkAntiFreezeBase::~TBlkAntiFreezeBase() { current = nullptr; }

TBlkAntiFreezeBase* TBlkAntiFreezeBase::Current() { return current; }

// The thread test comes first: the current reference belongs to the UI thread.
bool TBlkAntiFreezeBase::ShouldUse() { return platform::IsMainThread() && current && current->Active; }

void TBlkAntiFreezeBase::PumpIfAllowed(bool idle, bool override) {
  if (!ShouldUse()) return;
  if (idle || !current->OnlyWhenIdle || override) current->PumpMessages();
}

void TBlkAntiFreeze::PumpMessages() {
  if (ApplicationHasPriority) {
    platform::ProcessMessages();
  } else {
    platform::HandleWaitingMessages();
  }
}
