/*
 * Tests the life of a composite line in CartService: starting it, choosing components step by
 * step, then confirming or cancelling. StartComposite appends the line and opens composite_ctx,
 * whose item_index tells the later component calls which line to change; confirming, cancelling or
 * removing that line closes it. Each test builds its own service and uses the single cart key "k",
 * so the order of calls inside a test matters but the order of tests does not. Results are checked
 * through the returned cart, the children of the open line, and the subtotal.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/checkout/preparation.h"
#include "service/cart/cart_fixtures.h"
#include "service/cart/cart_service.h"
#include "service/cart/snapshot.h"

namespace pos::service {
namespace {

using money::Amount;
using testing::MakeProduct;
using testing::Must;

// The name matters as well as the type: with no stored size, the master size is read from "Copa
// Doble", and the default base bars also depend on the name. Tests that need another size or bar
// count change a copy of this product.
domain::Product Copa() {
  domain::Product p = MakeProduct("copa", "Copa Doble", 250000);
  p.type = "composite";
  p.base_cat_id = "sabores";
  p.addon_cat_id = "toppings";
  return p;
}
// The two flavours cost nothing, so in these tests a composite's subtotal rises above its own
// price only through salsa, 30000 per unit.
const domain::Product kChoco = MakeProduct("choco", "Chocolate", 0);
const domain::Product kVaini = MakeProduct("vaini", "Vainilla", 0);
const domain::Product kSalsa = MakeProduct("salsa", "Salsa", 30000);
const domain::Product kTe = MakeProduct("te", "Té", 100000);

// The children of the line the context names, as (product, step, quantity).
std::vector<std::tuple<std::string, int64_t, int64_t>> Children(const Cart& cart) {
  // An empty result means either no open context or an open line without components. Tests that
  // look at a line after ConfirmComposite therefore read cart.items directly.
  std::vector<std::tuple<std::string, int64_t, int64_t>> out;
  if (!cart.composite_ctx) return out;
  for (const checkout::CartChild& c : cart.items.at(cart.composite_ctx->item_index).children) {
    out.emplace_back(c.product_id, c.step_index, c.quantity);
  }
  return out;
}
using Kids = std::vector<std::tuple<std::string, int64_t, int64_t>>;

TEST(CompositeCart, StartAppendsTheLineAndOpensTheContext) {
  CartService s;
  // A plain line first puts the composite at index 1, so the item_index check below can't pass on
  // a zero default.
  Must(s.AddItem("k", kTe, 1, {}, {}, ""));
  domain::Product copa = Copa();
  // The padding and the capital letter check that a stored size is trimmed and lowercased before
  // it reaches the context.
  copa.ice_cream_size = " Triple ";
  Cart cart = Must(s.StartComposite("k", copa));
  ASSERT_EQ(cart.items.size(), 2u);
  const checkout::CartItem& line = cart.items[1];
  EXPECT_TRUE(line.is_composite);
  EXPECT_EQ(line.unit_price, Amount(250000));
  EXPECT_EQ(line.quantity, 1);
  EXPECT_TRUE(line.children.empty());
  ASSERT_TRUE(cart.composite_ctx.has_value());
  EXPECT_EQ(cart.composite_ctx->item_index, 1);
  EXPECT_EQ(cart.composite_ctx->base_category_id, "sabores");
  EXPECT_EQ(cart.composite_ctx->addon_category_id, "toppings");
  EXPECT_EQ(cart.composite_ctx->master_size, "triple");  // stored size wins over the name
  EXPECT_EQ(cart.subtotal, Amount(350000));

  // Clearing the cart also drops the open context; otherwise the next start would be refused as a
  // second preparation.
  s.ClearCart("k");
  cart = Must(s.StartComposite("k", Copa()));
  EXPECT_EQ(cart.composite_ctx->master_size, "doble");  // from the name
}

struct StepCase {
  std::string name;
  std::vector<std::pair<domain::Product, bool>> toggles_step0;  // product, single choice
  // Compared as a vector, so the order in which components were chosen counts, not just which ones
  // remain.
  Kids want;
};

TEST(CompositeCart, ToggleSwitchesComponentsWithinTheirStep) {
  const std::vector<StepCase> cases = {
      {"toggling twice leaves the step empty", {{kChoco, false}, {kChoco, false}}, {}},
      {"single choice replaces the earlier choice",
       {{kChoco, true}, {kVaini, true}},
       {{"vaini", 0, 1}}},
      {"several choices stay together",
       {{kChoco, false}, {kVaini, false}},
       {{"choco", 0, 1}, {"vaini", 0, 1}}},
      {"a second click on the single choice clears it", {{kChoco, true}, {kChoco, true}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh service per case, because a context left open by one case would block the start of
    // the next.
    CartService s;
    Must(s.StartComposite("k", Copa()));
    for (const auto& [product, single] : c.toggles_step0) {
      Must(s.ToggleCompositeChildScoped("k", product, "base", single, "", 0));
    }
    EXPECT_EQ(Children(s.GetCart("k")), c.want);
  }
}

TEST(CompositeCart, SameProductInTwoStepsIsTwoComponents) {
  CartService s;
  Must(s.StartComposite("k", Copa()));
  Must(s.ToggleCompositeChildScoped("k", kSalsa, "addon", false, "", 0));
  // A component is identified by product and step together. The single choice here clears only
  // step 1, so the salsa in step 0 stays and both are charged: 250000 + 30000 + 30000 = 310000.
  Cart cart = Must(s.ToggleCompositeChildScoped("k", kSalsa, "addon", true, "tamaño Doble", 1));
  EXPECT_EQ(Children(cart), (Kids{{"salsa", 0, 1}, {"salsa", 1, 1}}));
  EXPECT_EQ(cart.items[0].children[1].price_detail, "tamaño Doble");
  EXPECT_EQ(cart.items[0].children[1].category_role, "addon");
  EXPECT_EQ(cart.subtotal, Amount(250000 + 2 * 30000));
  cart = Must(s.ToggleCompositeChildScoped("k", kSalsa, "addon", true, "", 1));
  EXPECT_EQ(Children(cart), (Kids{{"salsa", 0, 1}}));
  EXPECT_EQ(cart.subtotal, Amount(280000));
}

TEST(CompositeCart, AdjustQuantityAddsRaisesAndRemoves) {
  CartService s;
  Must(s.StartComposite("k", Copa()));
  // Lowering a component that isn't there leaves the line as it is and stores no negative count:
  // the +1 that follows gives 1, not 0.
  EXPECT_EQ(Children(Must(s.AdjustCompositeChildQty("k", kSalsa, "addon", -1, "", 2))), Kids{});
  EXPECT_EQ(Children(Must(s.AdjustCompositeChildQty("k", kSalsa, "addon", 1, "", 2))),
            (Kids{{"salsa", 2, 1}}));
  Cart cart = Must(s.AdjustCompositeChildQty("k", kSalsa, "addon", 2, "", 2));
  EXPECT_EQ(Children(cart), (Kids{{"salsa", 2, 3}}));
  EXPECT_EQ(cart.subtotal, Amount(250000 + 3 * 30000));
  cart = Must(s.AdjustCompositeChildQty("k", kSalsa, "addon", 0, "", 2));  // no change
  EXPECT_EQ(Children(cart), (Kids{{"salsa", 2, 3}}));
  // 3 - 3 = 0, and a component that reaches zero is removed rather than kept with quantity 0.
  cart = Must(s.AdjustCompositeChildQty("k", kSalsa, "addon", -3, "", 2));
  EXPECT_EQ(Children(cart), Kids{});
  EXPECT_EQ(cart.subtotal, Amount(250000));
  // A positive change on a new component takes the change as its quantity.
  cart = Must(s.AdjustCompositeChildQty("k", kChoco, "base", 4, "", 0));
  EXPECT_EQ(Children(cart), (Kids{{"choco", 0, 4}}));
  // A huge change is refused instead of wrapping the quantity.
  EXPECT_FALSE(s.AdjustCompositeChildQty("k", kChoco, "base", INT64_MAX, "", 0).has_value());
  EXPECT_EQ(Children(s.GetCart("k")), (Kids{{"choco", 0, 4}}));
}

TEST(CompositeCart, ConfirmOrdersByStepAndClosesTheContext) {
  CartService s;
  Must(s.StartComposite("k", Copa()));
  Must(s.ToggleCompositeChildScoped("k", kSalsa, "addon", false, "", 2));
  Must(s.ToggleCompositeChildScoped("k", kVaini, "base", false, "", 0));
  Must(s.ToggleCompositeChildScoped("k", kChoco, "base", false, "", 1));
  // Added last, this must move ahead of chocolate in step 1 and salsa in step 2, yet stay behind
  // vainilla in its own step.
  Must(s.ToggleCompositeChildScoped("k", kChoco, "base", false, "", 0));
  Cart cart = Must(s.ConfirmComposite("k"));
  EXPECT_FALSE(cart.composite_ctx.has_value());
  std::vector<std::pair<std::string, int64_t>> order;
  for (const checkout::CartChild& c : cart.items[0].children)
    order.emplace_back(c.product_id, c.step_index);
  // Stable: vainilla was chosen before chocolate in step 0.
  EXPECT_EQ(order, (std::vector<std::pair<std::string, int64_t>>{
                       {"vaini", 0}, {"choco", 0}, {"choco", 1}, {"salsa", 2}}));
  // Without a context the component operations change nothing.
  cart = Must(s.ToggleCompositeChildScoped("k", kSalsa, "addon", false, "", 3));
  EXPECT_EQ(cart.items[0].children.size(), 4u);
  // The line was started without a plan and its name gives no default, so its bars are 0 and the 7
  // must not reach it.
  EXPECT_EQ(Must(s.SetCompositeBaseBarUnits("k", 7)).items[0].base_bar_units, 0);
  // With no context open, cancelling has no line to remove, so the confirmed cup stays.
  cart = Must(s.CancelComposite("k"));
  EXPECT_EQ(cart.items.size(), 1u);
}

TEST(CompositeCart, CancelRemovesOnlyTheCompositeLine) {
  CartService s;
  Must(s.AddItem("k", kTe, 1, {}, {}, ""));
  Must(s.StartComposite("k", Copa()));
  Must(s.ToggleCompositeChildScoped("k", kSalsa, "addon", false, "", 1));
  // The same product is also a component of the cup, so the result shows that the add-on goes with
  // its line while the separate sale of two stays, moving from index 2 to 1.
  Must(s.AddItem("k", kSalsa, 2, {}, {}, ""));  // a plain line behind the composite
  Cart cart = Must(s.CancelComposite("k"));
  ASSERT_EQ(cart.items.size(), 2u);
  EXPECT_EQ(cart.items[0].product_id, "te");
  EXPECT_EQ(cart.items[1].product_id, "salsa");
  EXPECT_FALSE(cart.composite_ctx.has_value());
  EXPECT_EQ(cart.subtotal, Amount(100000 + 60000));
}

TEST(CompositeCart, ContextFollowsLineRemovals) {
  CartService s;
  Must(s.AddItem("k", kTe, 1, {}, {}, ""));
  Must(s.AddItem("k", kSalsa, 1, {}, {}, ""));
  Must(s.StartComposite("k", Copa()));
  Must(s.AddItem("k", kVaini, 1, {}, {}, ""));    // behind the composite: no effect on the index
  // Quantity 0 removes the line. The lines were te, salsa, copa, vaini; without te the cup moves
  // from index 2 to 1, and the context has to move with it or later toggles would hit the wrong
  // line.
  Cart cart = Must(s.UpdateQuantity("k", 0, 0));  // a line before the composite
  ASSERT_TRUE(cart.composite_ctx.has_value());
  EXPECT_EQ(cart.composite_ctx->item_index, 1);
  cart = Must(s.RemoveItem("k", 2));  // a line behind it
  EXPECT_EQ(cart.composite_ctx->item_index, 1);
  cart = Must(s.ToggleCompositeChildScoped("k", kChoco, "base", false, "", 0));
  EXPECT_EQ(cart.items[1].product_id, "copa");
  EXPECT_EQ(cart.items[1].children.size(), 1u);
  // Duplicating the composite line: the context stays on the original.
  cart = Must(s.DuplicateItem("k", 1));
  EXPECT_EQ(cart.composite_ctx->item_index, 1);
  // The copy at index 2 owns its own children: it keeps the one chocolate it was copied with while
  // the original gains vainilla.
  cart = Must(s.ToggleCompositeChildScoped("k", kVaini, "base", false, "", 0));
  EXPECT_EQ(cart.items[1].children.size(), 2u);
  EXPECT_EQ(cart.items[2].children.size(), 1u);
  // Removing the composite line itself closes the context.
  cart = Must(s.UpdateQuantity("k", 1, 0));
  EXPECT_FALSE(cart.composite_ctx.has_value());
  EXPECT_EQ(cart.items.size(), 2u);
}

// One preparation at a time, checked and started in one step: a start while a line is being
// built changes nothing, the plan's bars and steps go on the line it starts, and starts racing
// from many threads make one line.
TEST(CompositeCart, ASecondStartWhileALineIsBeingBuiltIsRefused) {
  CartService s;
  const CompositePlan plan{"copa", {{0, 1}}, 7};
  Cart first = Must(s.StartComposite("k", Copa(), plan));
  EXPECT_EQ(first.items.at(0).base_bar_units, 7);
  Must(s.ToggleCompositeChildScoped("k", kChoco, "base", false, "", 0));
  // An equal version afterwards shows that a refused start writes nothing, not merely that no line
  // was added.
  const Cart before = s.GetCart("k");
  auto refused = s.StartComposite("k", Copa(), plan);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Is(ErrPreparationInProgress()));
  EXPECT_EQ(s.GetCart("k").version, before.version);
  EXPECT_EQ(s.GetCart("k").items.size(), 1u);

  // Once confirmed, the next cup starts.
  Must(s.ConfirmComposite("k"));
  Cart second = Must(s.StartComposite("k", Copa()));
  EXPECT_EQ(second.items.size(), 2u);
  EXPECT_EQ(second.composite_ctx->item_index, 1);
  // Leaves the first, confirmed cup and no open context, so the race below begins with one line
  // and room for exactly one start.
  Must(s.CancelComposite("k"));

  std::vector<std::thread> taps;
  std::atomic<int> started{0};
  for (int i = 0; i < 8; ++i) {
    taps.emplace_back([&] {
      if (s.StartComposite("k", Copa(), plan)) ++started;
    });
  }
  // The threads hold references to the service, the plan and the counter, so all must finish
  // before the results are read or the locals go away.
  for (std::thread& t : taps) t.join();
  EXPECT_EQ(started.load(), 1);
  // The confirmed cup plus the single line that won the race.
  EXPECT_EQ(s.GetCart("k").items.size(), 2u);
}

// A line started with a plan carries what its preparation requires and keeps it wherever it
// goes: copied half-made, the copy is still short of its base until chosen;
// the context remembers the assistant and the screen it last showed.
TEST(CompositeCart, ALineKeepsWhatItsPreparationRequires) {
  CartService s;
  // The one required step is step 0, and a single component chosen there satisfies it.
  const CompositePlan plan{"copa-helado", {{0, 1}}};
  Cart cart = Must(s.StartComposite("k", Copa(), plan));
  EXPECT_EQ(cart.composite_ctx->assistant_id, "copa-helado");
  EXPECT_EQ(cart.composite_ctx->screen, 0);
  EXPECT_FALSE(checkout::Prepared(cart.items[0]));

  const uint64_t version = cart.version;
  cart = Must(s.SetCompositeScreen("k", 0));
  EXPECT_EQ(cart.version, version);  // the same screen changes nothing
  cart = Must(s.SetCompositeScreen("k", 2));
  EXPECT_EQ(cart.composite_ctx->screen, 2);
  EXPECT_GT(cart.version, version);

  // A choice in step 1 does not count towards step 0, so the copy has a component and is still
  // unprepared.
  Must(s.ToggleCompositeChildScoped("k", kSalsa, "addon", false, "", 1));
  cart = Must(s.DuplicateItem("k", 0));  // a copy of the cup half-made
  EXPECT_EQ(cart.composite_ctx->item_index, 0);
  EXPECT_EQ(cart.items[1].required_steps.size(), 1u);
  EXPECT_FALSE(checkout::Prepared(cart.items[1]));
  cart = Must(s.ToggleCompositeChildScoped("k", kChoco, "base", true, "", 0));
  EXPECT_TRUE(checkout::Prepared(cart.items[0]));
  EXPECT_FALSE(checkout::Prepared(cart.items[1]));
  // One unprepared line is enough to refuse the whole cart, even though the original is now
  // complete. The message names the product of that line and is compared word for word.
  auto refused = checkout::CheckPrepared(SnapshotCart(cart));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "Completa la preparación de Copa Doble antes de cobrar");

  // Without a line being built there is no screen to remember.
  Must(s.ConfirmComposite("k"));
  EXPECT_FALSE(Must(s.SetCompositeScreen("k", 1)).composite_ctx.has_value());
}

TEST(CompositeCart, RemoveAddonTouchesOnlyAddonChildren) {
  CartService s;
  Must(s.StartComposite("k", Copa()));
  Must(s.ToggleCompositeChildScoped("k", kChoco, "base", false, "", 0));
  Must(s.ToggleCompositeChildScoped("k", kSalsa, "addon", false, "", 1));
  Must(s.ToggleCompositeChildScoped("k", kSalsa, "addon", false, "", 2));
  // Add-ons are removed by line index, not through the context, so this works on a line that is
  // already confirmed.
  Must(s.ConfirmComposite("k"));
  Cart cart = Must(s.RemoveCompositeAddon("k", 0, "choco"));  // a base: stays
  EXPECT_EQ(cart.items[0].children.size(), 3u);
  cart = Must(s.RemoveCompositeAddon("k", 0, "salsa"));  // first add-on only
  ASSERT_EQ(cart.items[0].children.size(), 2u);
  // The salsa of step 1 went and that of step 2 remains, leaving 250000 + 30000.
  EXPECT_EQ(cart.items[0].children[1].step_index, 2);
  EXPECT_EQ(cart.subtotal, Amount(280000));
  cart = Must(s.RemoveCompositeAddon("k", 5, "salsa"));  // index out of range
  EXPECT_EQ(cart.items[0].children.size(), 2u);
}

TEST(CompositeCart, BaseBarUnitsOnlyWhileBuildingAndPositive) {
  CartService s;
  domain::Product copa = Copa();
  copa.name = "Vaso To Go Small";
  Cart cart = Must(s.StartComposite("k", copa));
  EXPECT_EQ(cart.items[0].base_bar_units, 5);  // default for the name
  // Zero and negative values are ignored without an error and the earlier count stays.
  EXPECT_EQ(Must(s.SetCompositeBaseBarUnits("k", 0)).items[0].base_bar_units, 5);
  EXPECT_EQ(Must(s.SetCompositeBaseBarUnits("k", -2)).items[0].base_bar_units, 5);
  cart = Must(s.SetCompositeBaseBarUnits("k", 6));
  EXPECT_EQ(cart.items[0].base_bar_units, 6);
  EXPECT_EQ(cart.subtotal, Amount(250000));  // bars do not enter the price
}

TEST(CompositeCart, DuplicateIsIndependentOfItsOriginal) {
  CartService s;
  Must(s.StartComposite("k", Copa()));
  Must(s.ToggleCompositeChildScoped("k", kSalsa, "addon", false, "", 1));
  Must(s.ConfirmComposite("k"));
  Must(s.DuplicateItem("k", 0));
  Must(s.UpdateQuantity("k", 1, 3));
  Cart cart = Must(s.RemoveCompositeAddon("k", 1, "salsa"));
  EXPECT_EQ(cart.items[0].quantity, 1);
  EXPECT_EQ(cart.items[0].children.size(), 1u);
  EXPECT_TRUE(cart.items[1].children.empty());
  // The original keeps its add-on, 250000 + 30000 = 280000; the copy has lost its own and counts
  // three times, 750000.
  EXPECT_EQ(cart.subtotal, Amount(280000 + 3 * 250000));
}

}  // namespace
}  // namespace pos::service
