#include "core/checkout/preparation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pos::checkout {
namespace {

CartChild Child(std::string id, int64_t step, int64_t quantity) {
  CartChild c;
  c.product_id = std::move(id);
  c.step_index = step;
  c.quantity = quantity;
  return c;
}

// A cup whose base (step 0) takes one unit and whose mix (step 1) takes three.
CartItem Cup(std::vector<CartChild> children) {
  CartItem line;
  line.product_name = "Vaso Grande";
  line.is_composite = true;
  line.required_steps = {{0, 1}, {1, 3}};
  line.children = std::move(children);
  return line;
}

TEST(Preparation, ALineIsPreparedWhenEveryRequiredStepHoldsItsUnits) {
  struct Case {
    const char* name;
    CartItem line;
    bool prepared;
    int64_t short_step;  // the first short step, -1 when none
  };
  CartItem plain;
  plain.product_name = "Café";
  CartItem free_cup = Cup({});
  free_cup.required_steps.clear();
  const std::vector<Case> cases = {
      {"a line that requires nothing", plain, true, -1},
      {"a composite line with no required step", free_cup, true, -1},
      {"nothing chosen yet", Cup({}), false, 0},
      {"the base alone", Cup({Child("crema", 0, 1)}), false, 1},
      {"base and mix", Cup({Child("crema", 0, 1), Child("choco", 1, 2), Child("vaini", 1, 1)}),
       true, -1},
      // A quantity of 0 counts once, as it does in the price.
      {"units of 0 count once", Cup({Child("crema", 0, 0), Child("choco", 1, 3)}), true, -1},
      // Units chosen in another step do not fill this one.
      {"the mix without its base", Cup({Child("choco", 1, 3), Child("crema", 2, 1)}), false, 0},
      {"more units than any count holds",
       Cup({Child("crema", 0, 1), Child("choco", 1, INT64_MAX), Child("vaini", 1, 5)}), true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Prepared(c.line), c.prepared);
    auto short_step = FirstShortStep(c.line);
    EXPECT_EQ(short_step ? short_step->step_index : -1, c.short_step);
  }
}

TEST(Preparation, TheCheckoutRefusesACartWithALineNotPreparedByName) {
  Cart cart;
  CartItem plain;
  plain.product_name = "Café";
  cart.items = {plain, Cup({Child("crema", 0, 1), Child("choco", 1, 3)})};
  EXPECT_TRUE(CheckPrepared(cart).has_value());

  cart.items.push_back(Cup({Child("choco", 1, 3)}));
  auto refused = CheckPrepared(cart);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "Completa la preparación de Vaso Grande antes de cobrar");
}

// A line no assistant started is held to what its product's assistant requires now: a bare
// cup (added while its product was plain, say) is refused like a half-made one, a plain
// product passes, and a line the assistant started keeps the steps it recorded.
TEST(Preparation, ALineNoAssistantStartedIsHeldToItsProductsAssistant) {
  const RequiredStepsOf required_of =
      [](const CartItem& line) -> std::optional<std::vector<StepMinimum>> {
    if (line.product_id == "vaso") return std::vector<StepMinimum>{{0, 1}};
    if (line.product_id == "libre") return std::vector<StepMinimum>{};
    return std::nullopt;
  };
  auto line = [](std::string id, std::string name) {
    CartItem l;
    l.product_id = std::move(id);
    l.product_name = std::move(name);
    l.quantity = 1;
    return l;
  };
  struct Case {
    const char* name;
    CartItem line;
    bool prepared;
  };
  CartItem started = Cup({Child("crema", 0, 1), Child("choco", 1, 3)});
  started.product_id = "vaso";
  const std::vector<Case> cases = {
      {"a bare cup", line("vaso", "Vaso Grande"), false},
      {"a bare cup whose assistant requires nothing", line("libre", "Vaso Libre"), true},
      {"a product no assistant makes", line("cafe", "Café"), true},
      {"a cup the assistant made", started, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Prepared(c.line, required_of), c.prepared);
    EXPECT_TRUE(Prepared(c.line) || c.line.is_composite);  // without the look-up: its own steps
  }
  Cart cart;
  cart.items = {line("cafe", "Café"), line("vaso", "Vaso Grande")};
  auto refused = CheckPrepared(cart, required_of);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "Completa la preparación de Vaso Grande antes de cobrar");
}

}  // namespace
}  // namespace pos::checkout
