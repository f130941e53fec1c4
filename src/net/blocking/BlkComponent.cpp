/*
 * Ties each component's lifetime to the reference count of the shared socket layer. It also keeps
 * a nesting counter per work mode, so only the outermost StartWork/FinishWork pair fires the begin
 * and end events, while AddWork adds progress at any level. Status events take their text from
 * StatusText.
 */
#include "net/blocking/BlkComponent.h"

#include "net/blocking/BlkStack.h"

TBlkComponent::TBlkComponent() { TBlkStack::AddRef(); }

TBlkComponent::~TBlkComponent() { TBlkStack::Release(); }

int TBlkComponent::InstanceCount() { return TBlkStack::RefCount(); }

void TBlkComponent::StartWork(TBlkWorkMode mode, int64_t workCountMax) {
  WorkState& work = Work(mode);
  // A nested start only deepens the level, and the outer maximum and running count are kept.
  ++work.level;
  if (work.level == 1) {
    work.max = workCountMax;
    work.count = 0;
    if (OnWorkBegin) OnWorkBegin(this, mode, workCountMax);
  }
}

void TBlkComponent::AddWork(TBlkWorkMode mode, int64_t n) {
  WorkState& work = Work(mode);
  // Outside any work the count is left alone and no event fires.
  if (work.level > 0) {
    work.count += n;
    if (OnWork) OnWork(this, mode, work.count);
  }
}

void TBlkComponent::FinishWork(TBlkWorkMode mode) {
  WorkState& work = Work(mode);
  // The end event fires before the level drops; a FinishWork at level 0 does nothing.
  if (work.level == 1 && OnWorkEnd) OnWorkEnd(this, mode);
  if (work.level > 0) --work.level;
}

AnsiString TBlkComponent::StatusText(TBlkStatus status, const AnsiString& arg) {
  switch (status) {
    case TBlkStatus::hsResolving:
      return "Resolving hostname " + arg + ".";
    case TBlkStatus::hsConnecting:
      return "Connecting to " + arg + ".";
    case TBlkStatus::hsConnected:
      return "Connected.";
    case TBlkStatus::hsDisconnecting:
      return "Disconnecting.";
    case TBlkStatus::hsDisconnected:
      return "Disconnected.";
    case TBlkStatus::hsStatusText:
      return arg;
  }
  // Reached only for a value outside the listed enumerators.
  return arg;
}

void TBlkComponent::DoStatus(TBlkStatus status, const AnsiString& arg) {
  if (OnStatus) OnStatus(this, status, StatusText(status, arg));
}
