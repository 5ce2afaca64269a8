/*
 * Gives failed terminal charges a free message over one of two fixed causes, so
 * SpeaksForTheTerminal can recognise them through Is() whatever their wording.
 */
#include "core/checkout/terminal_refusal.h"

#include <utility>

namespace pos::checkout {

const Error& ErrTerminalRefused() {
  // Built on the first call, so static initialisers in other files can use it in any order.
  static const Error err("la terminal rechazó el cobro");
  return err;
}

Error TerminalRefusal(std::string words) {
  return Error(std::move(words), ErrTerminalRefused());
}

const Error& ErrChargeIncomplete() {
  static const Error err("el cobro no se completó");
  return err;
}

Error IncompleteCharge(std::string_view what, money::Amount amount) {
  return Error("No se completó el cobro: " + std::string(what) + " (" + amount.CLPString() + ")",
               ErrChargeIncomplete());
}

bool SpeaksForTheTerminal(const Error& e) {
  return e.Is(ErrTerminalRefused()) || e.Is(ErrChargeIncomplete());
}

}  // namespace pos::checkout
