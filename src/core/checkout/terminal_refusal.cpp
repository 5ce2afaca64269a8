#include "core/checkout/terminal_refusal.h"

#include <utility>

namespace pos::checkout {

const Error& ErrTerminalRefused() {
  static const Error err("la terminal rechazó el cobro");
  return err;
}

Error TerminalRefusal(std::string words) {
  return Error(std::move(words), ErrTerminalRefused());
}

}  // namespace pos::checkout
