#pragma once
// The moment promotions are judged at (their dates, days and hours). It is the system's clock,
// unless the process starts with POS_TEST_CLOCK_FILE naming a file that holds a local time
// "2006-01-02 15:04:05": then it is that time, read anew at each call, so that a process test
// moves a promotion's hour by writing the file instead of waiting for the wall clock. A file
// that is missing or does not read gives the system's clock.
#include "base/time.h"

namespace pos::service {

Time PromotionNow();

}  // namespace pos::service
