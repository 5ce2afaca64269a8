#pragma once
// A dump cell read as a whole number, the way the database would store it: a 64-bit integer,
// digits, a real without fraction (1e5, 100.0), or text holding one of those.
#include "service/dump/dump_format.h"

namespace pos::dump {

// Kept as a long double, so a value beyond 64 bits (or beyond a double) is still seen as out of
// any range.
struct WholeCell {
  bool whole = false;
  long double value = 0;
};

// Not whole for null, booleans, lists and objects, fractions and text that is no number.
WholeCell WholeOf(const DumpValue& value);

// The cell as any finite number, fractions included (a count of 3,2 kg); `number` false for
// null, booleans, lists and objects, NaN, infinities and text that is no number. Beyond a double
// it is the largest value, so still out of any range.
struct NumberCell {
  bool number = false;
  long double value = 0;
};
NumberCell NumberOf(const DumpValue& value);

}  // namespace pos::dump
