#pragma once
// The moment promotions are judged at (their dates, days and hours): the system's clock. A
// program that links the till's code for its tests may name another source once, before it
// starts serving; the shipped executable never does, so nothing in its environment or on its
// disk can move the promotions' clock away from the clock of its sales and shifts.
#include "base/time.h"

namespace pos::service {

Time PromotionNow();

using PromotionClockSource = Time (*)();
// Takes effect for every later PromotionNow(); nullptr goes back to the system's clock.
// Thread-safe.
void SetPromotionClockSource(PromotionClockSource source);

}  // namespace pos::service
