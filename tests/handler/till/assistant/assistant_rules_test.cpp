/*
 * Checks the assistant's rules as plain functions, without a till or a page. Steps are built in
 * memory, and the functions turn them into unit bounds, roles, messages, subtitles and stepper
 * entries. A cart made by hand feeds the functions that count the units chosen in a step, and a
 * last test covers reading integers from form text. The tests share no state beyond the small step
 * builder.
 */
#include "handler/till/assistant/assistant_rules.h"

#include <gtest/gtest.h>

namespace pos::handler {
namespace {

// The maximum comes before the minimum, as in Step(true, 3, 0): a required step with a cap of 3
// and no minimum of its own.
config::AssistantStep Step(bool required, int64_t max, int64_t min, bool repeat = false) {
  config::AssistantStep s;
  s.required = required;
  s.max_select = max;
  s.min_select = min;
  s.allow_repeat = repeat;
  return s;
}

// Being required lifts a missing minimum to 1, so Step(true, 3, 0) gives 1 to 3. Negative bounds
// count as 0, and a maximum of 0 means no cap and a multiple choice. Units can be repeated only
// where the step is multiple and allows it.
TEST(AssistantRules, UnitBoundsOfAStep) {
  struct Case {
    config::AssistantStep step;
    int64_t min, max;
    bool multiple, units;
  };
  const std::vector<Case> cases = {
      {Step(true, 1, 0, true), 1, 0, false, false},  // a single choice ignores allow_repeat
      {Step(false, 0, 0, true), 0, 0, true, true},  {Step(false, -4, -2), 0, 0, true, false},
      {Step(true, 4, 2, true), 2, 4, true, true},   {Step(true, 3, 0), 1, 3, true, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    EXPECT_EQ(service::StepMinUnits(c.step), c.min);
    EXPECT_EQ(StepMaxUnits(c.step), c.max);
    EXPECT_EQ(StepIsMultiple(c.step), c.multiple);
    EXPECT_EQ(StepTakesUnits(c.step), c.units);
  }
}

// The role is trimmed and compared without regard to case, as a whole word: "bases" is not a base.
// Any text other than "base" falls back to "addon".
TEST(AssistantRules, RoleOfAStep) {
  for (const char* role : {"base", " BASE ", "Base"}) {
    config::AssistantStep s;
    s.stock_role = role;
    EXPECT_EQ(StepRole(s), "base") << role;
  }
  for (const char* role : {"", "none", "bases", "addon"}) {
    config::AssistantStep s;
    s.stock_role = role;
    EXPECT_EQ(StepRole(s), "addon") << role;
  }
}

// The two counts are added and held against the cap: 2 + 1 passes a cap of 3, while 3 + 1 does
// not.
TEST(AssistantRules, CapAndMinimumMessages) {
  // A cap equal to the minimum of a required step without min_select (1) is not "exact".
  EXPECT_EQ(UnitsCapError(Step(true, 2, 0), 2, 1), "Máximo 2 unidades en este paso.");
  EXPECT_EQ(UnitsCapError(Step(false, 3, 3, true), 3, 1),
            "Este paso lleva exactamente 3 unidades: quita una opción para cambiar la mezcla.");
  EXPECT_EQ(UnitsCapError(Step(false, 3, 3, true), 2, 1), std::nullopt);
  EXPECT_EQ(UnitsCapError(Step(false, 1, 0), 5, 5), std::nullopt);  // single choices have no cap
  // Adding 1 to INT64_MAX would overflow, so this passes only if the cap check avoids the plain
  // sum.
  EXPECT_EQ(UnitsCapError(Step(false, 4, 0, true), INT64_MAX, 1),
            "Máximo 4 unidades en este paso.");

  EXPECT_EQ(StepMinimumError(Step(false, 0, 0), 0), std::nullopt);
  EXPECT_EQ(StepMinimumError(Step(true, 1, 0), 0), "Selecciona una opción para continuar.");
  EXPECT_EQ(StepMinimumError(Step(true, 1, 0), 1), std::nullopt);
  // A single choice with min_select 2 can never be "exactly": its cap counts as none.
  EXPECT_EQ(StepMinimumError(Step(false, 1, 2), 1),
            "Selecciona al menos 2 unidades para continuar (llevas 1).");
  EXPECT_EQ(StepMinimumError(Step(false, 3, 3), 0),
            "Debes seleccionar exactamente 3 unidades en este paso (llevas 0).");
}

// An exact count is told first, then a minimum, then whether the step is required. A cap is named
// only when there is one, so a maximum of 0 leaves out the "máximo" part.
TEST(AssistantRules, SubtitleFollowsTheStepsRule) {
  struct Case {
    config::AssistantStep step;
    std::string subtitle;
  };
  const std::vector<Case> cases = {
      {Step(false, 3, 3), "Elige exactamente 3 unidades."},
      {Step(false, 4, 2), "Elige al menos 2 unidades (máximo 4)."},
      {Step(false, 0, 2), "Elige al menos 2 unidades."},
      {Step(true, 1, 0), "Elige una opción."},
      {Step(true, 0, 0), "Elige una o varias opciones."},
      {Step(true, 3, 0), "Elige una o varias opciones (máximo 3)."},
      {Step(false, 0, 0), "Elige varias opciones o ninguna."},
      {Step(false, 1, 0), "Paso opcional: puedes omitirlo."},
  };
  for (const auto& c : cases) EXPECT_EQ(StepSubtitle(c.step), c.subtitle);
}

TEST(AssistantRules, StepperLabelsAndMarks) {
  config::AssistantDefinition def;
  config::AssistantStep a, b, c;
  // This step has no title, so its label comes from the key, trimmed and capitalised. The first
  // letter takes two bytes in UTF-8, so changing a single byte would not be enough.
  a.key = " ñandú ";
  b.title = "  Toppings ";
  def.steps = {a, b, c};
  // Three steps give four entries, because the confirmation screen is added at the end. With index
  // 1, entry 0 is done and entry 1 is active.
  std::vector<StepperEntry> entries = BuildStepper(def, 1);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].label, "Ñandú");
  EXPECT_EQ(entries[1].label, "Toppings");
  EXPECT_EQ(entries[2].label, "Paso 3");
  EXPECT_EQ(entries[3].label, "Confirmar");
  EXPECT_EQ(entries[3].num, 4);
  EXPECT_TRUE(entries[0].done);
  EXPECT_FALSE(entries[1].done);
  EXPECT_TRUE(entries[1].active);
  EXPECT_FALSE(entries[3].active);
  std::vector<StepperEntry> summary = BuildStepper(def, 3);
  EXPECT_TRUE(summary[3].active);
  EXPECT_FALSE(summary[3].done);
  EXPECT_TRUE(summary[2].done);

  // Valid screens run from 0 to the number of steps, here 3, and the last of them is the summary.
  EXPECT_EQ(ClampScreenIndex(def, -1), 0);
  EXPECT_EQ(ClampScreenIndex(def, 2), 2);
  EXPECT_EQ(ClampScreenIndex(def, INT64_MAX), 3);
}

TEST(AssistantRules, UnitsChosenPerStep) {
  service::Cart cart;
  checkout::CartItem other, line;
  // The two numbers near the end of each child are its quantity and its step. Product "a"
  // therefore has 2 units in step 0 and, as a separate child, 1 unit in step 1.
  line.children = {{"a", "A", {}, "", "base", 2, 0, ""},
                   {"a", "A", {}, "", "base", 0, 1, ""},  // quantity 0 counts as 1
                   {"b", "B", {}, "", "base", 3, 0, ""}};
  other.children = {{"a", "A", {}, "", "base", 9, 0, ""}};
  cart.items = {other, line};
  EXPECT_TRUE(SelectedByStep(cart, 0).empty());  // nothing being built
  // Index 1 names `line`, so the 9 units of "a" in the other line must stay out of the counts.
  cart.composite_ctx = service::CompositeContext{1, "", "", ""};
  EXPECT_EQ(SelectedByStep(cart, 0), (std::map<std::string, int64_t>{{"a", 2}, {"b", 3}}));
  EXPECT_EQ(SumUnits(SelectedByStep(cart, 1)), 1);
  cart.composite_ctx->item_index = 5;  // a context naming no line
  EXPECT_TRUE(SelectedByStep(cart, 0).empty());
}

// The whole text, once trimmed, has to be an integer. Otherwise the result is 0, and that includes
// a number too large for 64 bits, which is not cut down to the maximum.
TEST(AssistantRules, FormIntegers) {
  struct Case {
    const char* text;
    int64_t value;
  };
  const std::vector<Case> cases = {{"3", 3}, {" -1 ", -1}, {"+2", 2},  {"", 0},
                                   {"x", 0}, {"1.5", 0},   {"+-1", 0}, {"99999999999999999999", 0},
                                   {"-0", 0}};
  for (const auto& c : cases) EXPECT_EQ(ParseIntOrZero(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace pos::handler
