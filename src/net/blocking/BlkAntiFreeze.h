#pragma once
// Message pumping during blocking waits, so the windows stay alive while a
// transfer blocks the user-interface thread. The last anti-freeze created is
// the current one; destroying any of them clears it.
#include <cstdint>

#include "net/blocking/BlkComponent.h"

class TBlkAntiFreezeBase : public TBlkBaseComponent {
 public:
  TBlkAntiFreezeBase();
  ~TBlkAntiFreezeBase() override;

  bool Active = true;
  bool ApplicationHasPriority = true;
  uint32_t IdleTimeOut = 250;  // ms between pumps while data is awaited
  bool OnlyWhenIdle = true;
  // ms between pumps while data keeps coming (not OnlyWhenIdle): a transfer
  // that never waits still lets the windows run this often, without paying
  // for a pump on every receive. 0 pumps at every receive.
  uint32_t BusyPumpInterval = 2;

  // The current anti-freeze, or null.
  static TBlkAntiFreezeBase* Current();
  // True when a current anti-freeze exists, is Active and the caller runs on
  // the user-interface thread.
  static bool ShouldUse();
  // Pumps the message queue when ShouldUse() and (idle, or not OnlyWhenIdle,
  // or override). Message handlers run inside this call.
  static void PumpIfAllowed(bool idle, bool override = false);
  // Pumps when ShouldUse(), not OnlyWhenIdle, and the last pump is at least
  // BusyPumpInterval ms ago: the pump of a receive that did not have to wait.
  static void PumpWhileBusy();

  // Processes window messages once.
  virtual void PumpMessages() = 0;
};

class TBlkAntiFreeze : public TBlkAntiFreezeBase {
 public:
  // With ApplicationHasPriority every pending message is processed, otherwise
  // what is waiting now.
  void PumpMessages() override;
};
