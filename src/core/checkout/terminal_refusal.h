#pragma once
// A payment terminal that refused a charge: its words for the cashier, which say on their own
// what happened, so that no layer names the terminal in front of them again.
#include <string>

#include "base/error.h"

namespace pos::checkout {

// The cause every terminal refusal carries; compare with Is().
const Error& ErrTerminalRefused();

// An error whose message is `words` as given, recognisable as ErrTerminalRefused().
Error TerminalRefusal(std::string words);

}  // namespace pos::checkout
