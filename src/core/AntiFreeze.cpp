#include "core/AntiFreeze.h"

#include "net/blocking/BlkAntiFreeze.h"
#include "platform/MessageLoop.h"

namespace {

// Pumps like the library's own and then, once the program is ending, raises
// EAbort: the transfer unwinds at once, its temporary file is removed and no
// retry follows.
class ProgramAntiFreeze : public TBlkAntiFreeze {
 public:
  void PumpMessages() override {
    TBlkAntiFreeze::PumpMessages();
    platform::ThrowIfEnding();
  }
};

}  // namespace

void UseApplicationAntiFreeze() {
  static ProgramAntiFreeze antiFreeze;
  antiFreeze.OnlyWhenIdle = false;
}
