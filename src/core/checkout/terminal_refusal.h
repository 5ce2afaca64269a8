#pragma once
// What a payment terminal's failed charge tells the cashier, in words that say on their own what
// happened, so that no layer names the terminal in front of them again: a refusal (the terminal
// answered no: nothing was charged) or a read that did not complete (no final answer came: the
// card may have been charged, and the cashier must check the terminal). The codes, tickets and
// the peer's own words go to the log, never into these texts.
#include <string>
#include <string_view>

#include "base/error.h"
#include "domain/money/amount.h"

namespace pos::checkout {

// The cause every terminal refusal carries; compare with Is().
const Error& ErrTerminalRefused();

// An error whose message is `words` as given, recognisable as ErrTerminalRefused().
Error TerminalRefusal(std::string words);

// The cause every charge that did not complete carries; compare with Is().
const Error& ErrChargeIncomplete();

// "No se completó el cobro: <what happened> ($1.080)", recognisable as ErrChargeIncomplete().
// `what` is the cashier's words ("se perdió la comunicación con el pinpad").
Error IncompleteCharge(std::string_view what, money::Amount amount);

// Whether `e` already says, in the cashier's words, what the terminal did (a refusal or a charge
// that did not complete): nothing is to be put in front of it.
bool SpeaksForTheTerminal(const Error& e);

}  // namespace pos::checkout
