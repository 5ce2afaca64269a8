/*
 * Finds the first cart line that lacks units in a required step. CheckPrepared walks the cart in
 * order and, through Prepared and FirstShortStep, compares UnitsInStep with the minimums
 * RequiredSteps returns. Nothing is modified or cached, so each call judges the cart as it stands.
 */
#include "core/checkout/preparation.h"

namespace pos::checkout {

int64_t UnitsInStep(const CartItem& line, int64_t step_index) {
  int64_t units = 0;
  for (const CartChild& child : line.children) {
    if (child.step_index != step_index) continue;
    // Past the range of a count there are more units than any step asks for.
    if (__builtin_add_overflow(units, child.EffectiveQuantity(), &units)) return INT64_MAX;
  }
  return units;
}

std::vector<StepMinimum> RequiredSteps(const CartItem& line, const RequiredStepsOf& required_of) {
  // A composite line keeps its recorded steps even when that list is empty. The test for an empty
  // `required_of` matters because calling an empty std::function throws.
  if (line.is_composite || !required_of) return line.required_steps;
  // No answer becomes an empty list, so the line counts as prepared.
  return required_of(line).value_or(std::vector<StepMinimum>{});
}

std::optional<StepMinimum> FirstShortStep(const CartItem& line,
                                          const RequiredStepsOf& required_of) {
  for (const StepMinimum& step : RequiredSteps(line, required_of)) {
    if (UnitsInStep(line, step.step_index) < step.units) return step;
  }
  return std::nullopt;
}

bool Prepared(const CartItem& line, const RequiredStepsOf& required_of) {
  return !FirstShortStep(line, required_of).has_value();
}

Status CheckPrepared(const Cart& cart, const RequiredStepsOf& required_of) {
  for (const CartItem& line : cart.items) {
    if (!Prepared(line, required_of)) {
      return Fail("Completa la preparación de " + line.product_name + " antes de cobrar");
    }
  }
  return Ok();
}

}  // namespace pos::checkout
