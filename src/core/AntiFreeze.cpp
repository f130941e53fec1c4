#include "core/AntiFreeze.h"

#include "net/blocking/BlkAntiFreeze.h"

void UseApplicationAntiFreeze() {
  static TBlkAntiFreeze antiFreeze;
  antiFreeze.OnlyWhenIdle = false;
}
