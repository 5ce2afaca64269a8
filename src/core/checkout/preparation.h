#pragma once
// A composite line is sold only once it is made: every step its preparation requires holds its
// units. Any route that takes a payment comes through the checkout, which refuses a cart with a
// line short of one before anything is charged or stored.
#include <cstdint>
#include <optional>

#include "base/error.h"
#include "core/checkout/cart.h"

namespace pos::checkout {

// The units chosen in a step of the line (the effective quantities of its children there).
int64_t UnitsInStep(const CartItem& line, int64_t step_index);
// The first required step of the line holding fewer units than it needs, or nullopt.
std::optional<StepMinimum> FirstShortStep(const CartItem& line);
// True when no required step of the line is short. A line that requires nothing is prepared.
bool Prepared(const CartItem& line);
// "Completa la preparación de NAME antes de cobrar" for the first line not prepared.
Status CheckPrepared(const Cart& cart);

}  // namespace pos::checkout
