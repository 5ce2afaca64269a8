#include "core/checkout/preparation.h"

#include <string>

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

std::optional<StepMinimum> FirstShortStep(const CartItem& line) {
  for (const StepMinimum& step : line.required_steps) {
    if (UnitsInStep(line, step.step_index) < step.units) return step;
  }
  return std::nullopt;
}

bool Prepared(const CartItem& line) {
  return !FirstShortStep(line).has_value();
}

Status CheckPrepared(const Cart& cart) {
  for (const CartItem& line : cart.items) {
    if (!Prepared(line)) {
      return Fail("Completa la preparación de " + line.product_name + " antes de cobrar");
    }
  }
  return Ok();
}

}  // namespace pos::checkout
