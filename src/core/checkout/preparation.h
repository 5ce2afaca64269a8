#pragma once
// A composite line is sold only once it is made: every step its preparation requires holds its
// units. Any route that takes a payment comes through the checkout, which refuses a cart with a
// line short of one before anything is charged or stored, however the line got into the cart.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/checkout/cart.h"

namespace pos::checkout {

// What the preparation of the line's product requires now: the steps of the assistant that makes
// it, or nullopt when none does. It answers for a line that no assistant started (one added while
// its product was not yet made by an assistant, say), which must then hold those steps too. It
// reads the product as the line holds it (its id and category): the check runs under the cart's
// lock for every line of the cart, so it reads nothing from storage.
using RequiredStepsOf =
    std::function<std::optional<std::vector<StepMinimum>>(const CartItem& line)>;

// The units chosen in a step of the line (the effective quantities of its children there).
int64_t UnitsInStep(const CartItem& line, int64_t step_index);
// The steps the line must hold: those its assistant recorded when it started the line, else
// those `required_of` gives for its product (none without it).
std::vector<StepMinimum> RequiredSteps(const CartItem& line, const RequiredStepsOf& required_of);
// The first required step of the line holding fewer units than it needs, or nullopt.
std::optional<StepMinimum> FirstShortStep(const CartItem& line,
                                          const RequiredStepsOf& required_of = {});
// True when no required step of the line is short. A line that requires nothing is prepared.
bool Prepared(const CartItem& line, const RequiredStepsOf& required_of = {});
// "Completa la preparación de NAME antes de cobrar" for the first line not prepared.
Status CheckPrepared(const Cart& cart, const RequiredStepsOf& required_of = {});

}  // namespace pos::checkout
