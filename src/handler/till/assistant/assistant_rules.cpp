/*
 * These functions turn a step's configured bounds into refusals, subtitles and rule lines, and
 * read from the cart what a step already holds. Nearly all of them build on StepMaxUnits and
 * service::StepMinUnits, so a cap or a minimum reads the same in every message. Screens are
 * numbered from 0, and the index equal to the number of steps is the summary. Units are added up
 * with saturation, so an absurd total stays at the 64-bit maximum instead of wrapping below a cap.
 */
#include "handler/till/assistant/assistant_rules.h"

#include <fmt/core.h>

#include <charconv>

#include "base/text.h"
#include "handler/till/pos/form_values.h"

namespace pos::handler {

bool StepIsMultiple(const config::AssistantStep& step) {
  // Zero and negative values have no cap, so they count as multiple too.
  return step.max_select != 1;
}

bool StepTakesUnits(const config::AssistantStep& step) {
  return step.allow_repeat && StepIsMultiple(step);
}

int64_t StepMaxUnits(const config::AssistantStep& step) {
  // A single choice also gives 0 here. That is why StepMinimumError asks for "una opción" when
  // max_select is 1 and the minimum is 1, and not for "exactamente 1 unidades".
  return step.max_select >= 2 ? step.max_select : 0;
}

std::string StepRole(const config::AssistantStep& step) {
  return text::EqualFold(text::TrimSpace(step.stock_role), "base") ? "base" : "addon";
}

std::optional<std::string> UnitsCapError(const config::AssistantStep& step, int64_t chosen,
                                         int64_t adding) {
  // A single choice or an uncapped step is never refused here.
  if (step.max_select < 2) return std::nullopt;
  int64_t after = 0;
  // A sum past the 64-bit range is past any cap.
  const bool overflow = __builtin_add_overflow(chosen, adding, &after);
  if (!overflow && after <= step.max_select) return std::nullopt;
  // Cap and minimum both 3, with 3 chosen and 1 being added: the sum is 4, and the message tells
  // the cashier to remove an option first, since the step can only hold exactly 3.
  if (step.max_select == service::StepMinUnits(step)) {
    return fmt::format(
        "Este paso lleva exactamente {} unidades: quita una opción para cambiar la mezcla.",
        step.max_select);
  }
  return fmt::format("Máximo {} unidades en este paso.", step.max_select);
}

std::optional<std::string> StepMinimumError(const config::AssistantStep& step, int64_t chosen) {
  const int64_t min = service::StepMinUnits(step);
  if (min <= 0 || chosen >= min) return std::nullopt;
  // The minimum is above 0 at this point, so the 0 of an uncapped step cannot match it.
  if (min == StepMaxUnits(step)) {
    return fmt::format("Debes seleccionar exactamente {} unidades en este paso (llevas {}).", min,
                       chosen);
  }
  if (min > 1) {
    return fmt::format("Selecciona al menos {} unidades para continuar (llevas {}).", min, chosen);
  }
  return std::string("Selecciona una opción para continuar.");
}

namespace {

std::string MaxSuffix(int64_t max) {
  return max > 0 ? fmt::format(" (máximo {})", max) : std::string();
}

}  // namespace

std::string StepSubtitle(const config::AssistantStep& step) {
  const int64_t min = service::StepMinUnits(step);
  const int64_t max = StepMaxUnits(step);
  const bool multiple = StepIsMultiple(step);
  // The test for a positive cap matters: an optional step without a cap has 0 for both bounds and
  // must not read as "exactamente 0".
  if (max > 0 && max == min) return fmt::format("Elige exactamente {} unidades.", min);
  if (min > 1) return fmt::format("Elige al menos {} unidades{}.", min, MaxSuffix(max));
  if (step.required) {
    if (multiple) return fmt::format("Elige una o varias opciones{}.", MaxSuffix(max));
    return "Elige una opción.";
  }
  if (multiple) return fmt::format("Elige varias opciones o ninguna{}.", MaxSuffix(max));
  return "Paso opcional: puedes omitirlo.";
}

std::string StepRuleLine(const config::AssistantStep& step) {
  const int64_t min = service::StepMinUnits(step);
  const int64_t max = StepMaxUnits(step);
  if (max > 0 && max == min) return fmt::format("Exactamente {} unidades", max);
  // The order goes from the tightest rule to the loosest: bounds 2 and 4 give "Entre 2 y 4",
  // bounds 0 and 4 give "Hasta 4". A minimum without a cap is not mentioned in this line.
  if (max > 0 && min > 0) return fmt::format("Entre {} y {} unidades", min, max);
  if (max > 0) return fmt::format("Hasta {} unidades", max);
  if (StepTakesUnits(step)) return "Toca una opción para sumar unidades; − para quitar";
  return "Toca para marcar o desmarcar";
}

std::string CapitalizeFirst(std::string_view s) {
  if (s.empty()) return std::string();
  size_t len = 0;
  // The length of the first character is in bytes, so an accented first letter is cut and
  // upper-cased whole.
  text::DecodeRune(s, len);
  return text::ToUpper(s.substr(0, len)) + std::string(s.substr(len));
}

std::string StepLabel(const config::AssistantStep& step, size_t index) {
  std::string_view key = text::TrimSpace(step.key);
  if (!key.empty()) return CapitalizeFirst(key);
  std::string_view title = text::TrimSpace(step.title);
  if (!title.empty()) return std::string(title);
  return fmt::format("Paso {}", index + 1);
}

std::vector<StepperEntry> BuildStepper(const config::AssistantDefinition& def, int64_t current) {
  std::vector<StepperEntry> out;
  const int64_t n = static_cast<int64_t>(def.steps.size());
  for (int64_t i = 0; i < n; ++i) {
    out.push_back({i + 1, StepLabel(def.steps[static_cast<size_t>(i)], static_cast<size_t>(i)),
                   i < current, i == current});
  }
  // With 3 steps this entry is number 4 and becomes active at index 3. An index clamped by
  // ClampScreenIndex never goes past it, so it is not shown as done.
  out.push_back({n + 1, "Confirmar", n < current, current == n});
  return out;
}

int64_t ClampScreenIndex(const config::AssistantDefinition& def, int64_t index) {
  const int64_t n = static_cast<int64_t>(def.steps.size());
  if (index < 0) return 0;
  return index > n ? n : index;
}

const checkout::CartItem* CompositeLine(const service::Cart& cart) {
  if (!cart.composite_ctx) return nullptr;
  const int64_t i = cart.composite_ctx->item_index;
  // The sign is checked before the cast, because a negative index would become a huge unsigned
  // one. The returned pointer refers into the cart passed in and lasts only as long as its items
  // stay in place.
  if (i < 0 || static_cast<uint64_t>(i) >= cart.items.size()) return nullptr;
  return &cart.items[static_cast<size_t>(i)];
}

std::map<std::string, int64_t> SelectedByStep(const service::Cart& cart, int64_t step_index) {
  std::map<std::string, int64_t> out;
  const checkout::CartItem* line = CompositeLine(cart);
  if (!line) return out;
  for (const auto& child : line->children) {
    if (child.step_index != step_index) continue;
    // A product seen for the first time starts at 0, and repeated children of the same product add
    // to one entry.
    int64_t& units = out[child.product_id];
    if (__builtin_add_overflow(units, child.EffectiveQuantity(), &units)) units = INT64_MAX;
  }
  return out;
}

int64_t SumUnits(const std::map<std::string, int64_t>& units) {
  int64_t total = 0;
  for (const auto& [id, n] : units) {
    if (__builtin_add_overflow(total, n, &total)) return INT64_MAX;
  }
  return total;
}

int64_t ParseIntOrZero(std::string_view text) {
  return WholeNumberOr(text::TrimSpace(text), 0);
}

}  // namespace pos::handler
