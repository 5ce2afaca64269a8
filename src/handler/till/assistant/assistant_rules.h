#pragma once
// The rules of the preparation assistant's screens that need no service: the messages of a
// step's bounds, the stepper and the units already chosen per step. The handler feeds them from
// the cart and the catalogue; which product an assistant makes, its generated assistant and the
// minimum of a step are the cart's (service/cart/preparations.h), shared with the checkout.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/assistants.h"
#include "domain/catalog.h"
#include "service/cart/cart.h"
#include "service/cart/preparations.h"

namespace pos::handler {

inline constexpr char kAssistantOpenEvent[] = "pos:assistant-open";
inline constexpr char kAssistantClosedEvent[] = "pos:assistant-closed";
inline constexpr char kAssistantTarget[] = "#modal-content";
inline constexpr char kDefaultOptionColor[] = "#10B981";
inline constexpr char kNoStepProductsMessage[] = "No hay productos configurados para este paso.";
inline constexpr char kNoAssistantMessage[] = "No hay asistente configurado para este producto";
inline constexpr char kSizeProfileWarning[] =
    "⚠ El producto principal no tiene perfil de tamaño: las opciones con precio por tamaño "
    "usarán su precio de catálogo. Configúralo en Admin → Productos → Preparación.";
inline constexpr char kSummaryTitle[] = "Confirmar preparación";
inline constexpr char kSummaryHelp[] = "Revisa la preparación antes de agregarla al ticket.";

// max_select 1 is a single choice whatever allow_repeat says.
bool StepIsMultiple(const config::AssistantStep& step);
// Options take units (tap adds, minus removes) instead of toggling.
bool StepTakesUnits(const config::AssistantStep& step);
// max_select when 2 or more, else 0 (no cap).
int64_t StepMaxUnits(const config::AssistantStep& step);
// "base" (any case, blanks around) or "addon".
std::string StepRole(const config::AssistantStep& step);

// The refusal of adding `adding` units to a step that already holds `chosen`, or nullopt.
std::optional<std::string> UnitsCapError(const config::AssistantStep& step, int64_t chosen,
                                         int64_t adding);
// The refusal of leaving a step that holds `chosen` units, or nullopt.
std::optional<std::string> StepMinimumError(const config::AssistantStep& step, int64_t chosen);

// The subtitle that states the step's rule, and the rule line of a multiple step.
std::string StepSubtitle(const config::AssistantStep& step);
std::string StepRuleLine(const config::AssistantStep& step);
inline constexpr char kSummarySubtitle[] = "Último paso: revisa y confirma.";

// The key with its first character upper-cased, else the title, else "Paso N".
std::string StepLabel(const config::AssistantStep& step, size_t index);
std::string CapitalizeFirst(std::string_view s);

struct StepperEntry {
  int64_t num = 0;
  std::string label;
  bool done = false;
  bool active = false;
};
// One entry per step and a final "Confirmar" entry for the summary.
std::vector<StepperEntry> BuildStepper(const config::AssistantDefinition& def, int64_t current);

// Below 0 gives 0; past the steps gives the summary (the number of steps).
int64_t ClampScreenIndex(const config::AssistantDefinition& def, int64_t index);

// The line the assistant is building, when the cart's context names a line of it.
const checkout::CartItem* CompositeLine(const service::Cart& cart);
// Units chosen in a step per product id (each child's effective quantity).
std::map<std::string, int64_t> SelectedByStep(const service::Cart& cart, int64_t step_index);
int64_t SumUnits(const std::map<std::string, int64_t>& units);

// A whole number of the forms after trimming; anything else gives 0 (WholeNumberOr).
int64_t ParseIntOrZero(std::string_view text);

}  // namespace pos::handler
