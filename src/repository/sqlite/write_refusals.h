#pragma once
// A write the database refused because a row it names is missing (a foreign key) or because a
// key it gives is another row's (UNIQUE): what the user typed names something wrong, so the
// screen gets a refusal in Spanish (domain::ErrRefused) and the log keeps SQLite's own words.
#include <string_view>

#include "base/error.h"

namespace pos::sqlite {

struct RefusalTexts {
  std::string_view what;     // the write, for the log ("creando producto")
  std::string_view missing;  // shown for a foreign key failure; empty: left as it is
  std::string_view taken;    // shown for a UNIQUE failure; empty: left as it is
};

// `st` unchanged unless it is one of the two failures and its text is given.
Status WordRefusal(Status st, const RefusalTexts& texts);

}  // namespace pos::sqlite
