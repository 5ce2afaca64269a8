// The composite operations of CartService: a line whose components the preparation assistant
// chooses step by step, named by the cart's composite context while it is being built.
#include <algorithm>

#include "core/checkout/line_math.h"
#include "domain/base_bars.h"
#include "service/cart/cart_service.h"
#include "service/cart/line_factory.h"

namespace pos::service {

namespace {

// The composite line being built, or null without a context naming a line of the cart.
checkout::CartItem* BuildingLine(Cart& cart) {
  // The pointer leads into cart.items, so it holds only until a line is added or removed; each
  // operation asks for it again within its own change.
  if (!cart.composite_ctx) return nullptr;
  int64_t index = cart.composite_ctx->item_index;
  if (index < 0 || static_cast<uint64_t>(index) >= cart.items.size()) return nullptr;
  return &cart.items[index];
}

// A component is its product together with the step it was chosen in.
std::vector<checkout::CartChild>::iterator FindChild(checkout::CartItem& line,
                                                     const std::string& product_id,
                                                     int64_t step_index) {
  // The same product chosen in steps 1 and 2 is two children, each found and changed on its own.
  return std::find_if(line.children.begin(), line.children.end(),
                      [&](const checkout::CartChild& c) {
                        return c.product_id == product_id && c.step_index == step_index;
                      });
}

}  // namespace

pos::Result<Cart> CartService::StartComposite(const std::string& key,
                                              const domain::Product& product, CompositePlan plan) {
  return Mutate(key, true, [&](Cart& cart) -> pos::Result<Change> {
    // Checked and started under the one lock: a double tap must not make two cups.
    if (BuildingLine(cart)) return Fail(ErrPreparationInProgress());
    checkout::CartItem line = NewLine(product);
    line.quantity = 1;
    line.is_composite = true;
    line.required_steps = plan.required_steps;
    // A plan with 0 or fewer units leaves the value that NewLine gave the line.
    if (plan.base_bar_units > 0) line.base_bar_units = plan.base_bar_units;
    cart.items.push_back(std::move(line));
    // The index is taken after the push_back above: with two lines already in the cart, the new
    // one is at 2. Any earlier context that no longer names a line is overwritten here.
    cart.composite_ctx = CompositeContext{
        .item_index = static_cast<int64_t>(cart.items.size()) - 1,
        .base_category_id = product.base_cat_id,
        .addon_category_id = product.addon_cat_id,
        .master_size = domain::EffectiveSizeProfile(product.name, product.ice_cream_size),
        .assistant_id = plan.assistant_id,
    };
    return Change::kTotals;
  });
}

pos::Result<Cart> CartService::SetCompositeScreen(const std::string& key, int64_t screen) {
  return Mutate(key, false, [&](Cart& cart) -> pos::Result<Change> {
    // A line from BuildingLine means the context exists, so the second test may dereference it.
    // Showing the same screen again returns kNone, which keeps the version from rising on a mere
    // redraw.
    if (!BuildingLine(cart) || cart.composite_ctx->screen == screen) return Change::kNone;
    cart.composite_ctx->screen = screen;
    return Change::kChanged;
  });
}

pos::Result<Cart> CartService::ToggleCompositeChildScoped(
    const std::string& key, const domain::Product& component, const std::string& role,
    bool single_choice, const std::string& price_detail, int64_t step_index) {
  return Mutate(key, false, [&](Cart& cart) -> pos::Result<Change> {
    checkout::CartItem* line = BuildingLine(cart);
    if (!line) return Change::kNone;
    // This test comes before the single-choice clearing. Clicking the chosen component again
    // therefore leaves the step empty; the other way round, it would be cleared and added straight
    // back.
    if (auto it = FindChild(*line, component.id, step_index); it != line->children.end()) {
      line->children.erase(it);
      return Change::kTotals;
    }
    if (single_choice) {
      // Clears the whole step, not just one child, so that the push below leaves the new choice as
      // the step's only component. Children of other steps stay.
      std::erase_if(line->children,
                    [&](const checkout::CartChild& c) { return c.step_index == step_index; });
    }
    line->children.push_back(NewChild(component, role, 1, price_detail, step_index));
    return Change::kTotals;
  });
}

pos::Result<Cart> CartService::AdjustCompositeChildQty(const std::string& key,
                                                       const domain::Product& component,
                                                       const std::string& role, int64_t delta,
                                                       const std::string& price_detail,
                                                       int64_t step_index) {
  return Mutate(key, false, [&](Cart& cart) -> pos::Result<Change> {
    checkout::CartItem* line = BuildingLine(cart);
    if (!line || delta == 0) return Change::kNone;
    if (auto it = FindChild(*line, component.id, step_index); it != line->children.end()) {
      int64_t quantity;
      // Counts from EffectiveQuantity(), not the raw field. From an effective 2, a delta of 3
      // stores 5, while a delta of -2 gives 0 and removes the child. A sum outside int64_t is
      // refused before anything is written.
      if (__builtin_add_overflow(it->EffectiveQuantity(), delta, &quantity)) {
        return Fail("cantidad fuera de rango para \"" + it->product_name + "\"");
      }
      if (quantity > 0) {
        it->quantity = quantity;
      } else {
        line->children.erase(it);
      }
      return Change::kTotals;
    }
    // The component is not in this step, so there is nothing to lower. A positive delta becomes
    // the new child's starting quantity.
    if (delta < 0) return Change::kNone;
    line->children.push_back(NewChild(component, role, delta, price_detail, step_index));
    return Change::kTotals;
  });
}

// Units of 0 or less keep the earlier value. The change runs in place and does not recompute the
// totals.
pos::Result<Cart> CartService::SetCompositeBaseBarUnits(const std::string& key, int64_t units) {
  return MutateInfallible(key, false, [&](Cart& cart) {
    checkout::CartItem* line = BuildingLine(cart);
    if (line && units > 0) line->base_bar_units = units;
  });
}

pos::Result<Cart> CartService::ConfirmComposite(const std::string& key) {
  return MutateInfallible(key, false, [&](Cart& cart) {
    if (checkout::CartItem* line = BuildingLine(cart)) {
      // Children stand in the order they were chosen, which may jump between steps. Steps 2, 1, 2
      // become 1, 2, 2, and the stable sort keeps the two of step 2 in the order they were picked.
      std::stable_sort(line->children.begin(), line->children.end(),
                       [](const checkout::CartChild& a, const checkout::CartChild& b) {
                         return a.step_index < b.step_index;
                       });
    }
    // Outside the test above, so a context that names no line is closed too. After this
    // StartComposite accepts a new line.
    cart.composite_ctx.reset();
  });
}

pos::Result<Cart> CartService::CancelComposite(const std::string& key) {
  return Mutate(key, false, [&](Cart& cart) -> pos::Result<Change> {
    if (!cart.composite_ctx) return Change::kNone;
    // The erase reads item_index, so it must come before the reset. The plain erase is enough
    // because the context, which RemoveLine would have adjusted, is closed right after.
    if (BuildingLine(cart)) cart.items.erase(cart.items.begin() + cart.composite_ctx->item_index);
    cart.composite_ctx.reset();
    return Change::kTotals;
  });
}

// Takes the line by index and needs no open context, so it also works on lines already confirmed.
pos::Result<Cart> CartService::RemoveCompositeAddon(const std::string& key, int64_t index,
                                                    const std::string& product_id) {
  return Mutate(key, false, [&](Cart& cart) -> pos::Result<Change> {
    if (index < 0 || static_cast<uint64_t>(index) >= cart.items.size()) return Change::kNone;
    auto& children = cart.items[index].children;
    // The role is compared as well as the id, because the same product may also be a base child of
    // the line.
    auto it = std::find_if(children.begin(), children.end(), [&](const checkout::CartChild& c) {
      return c.product_id == product_id && c.category_role == "addon";
    });
    if (it != children.end()) children.erase(it);
    return Change::kTotals;
  });
}

}  // namespace pos::service
