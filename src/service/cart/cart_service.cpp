/*
 * Keeps the selling screen's carts in memory and changes them under one lock. Changes that can
 * fail run on a working copy through Mutate, while simple field changes run in place through
 * MutateInfallible; both refuse a cart whose checkout is running. A stored change moves the cart's
 * version on, and repricing, bulk removal and the prices noted for screens all use that version to
 * tell which state of the cart they speak of. CheckoutGuard holds a cart's checkout for the length
 * of a payment and ends it either with the cart kept or with the cart cleared.
 */
#include "service/cart/cart_service.h"

#include <mutex>
#include <utility>

#include "core/checkout/line_math.h"
#include "domain/record_texts.h"
#include "service/cart/line_factory.h"

namespace pos::service {

namespace {

bool ValidIndex(const Cart& cart, int64_t index) {
  return index >= 0 && static_cast<uint64_t>(index) < cart.items.size();
}

// Removes the line and keeps the composite context naming the composite line.
void RemoveLine(Cart& cart, int64_t index) {
  // The context is closed before the erase when it names the removed line; otherwise it would go
  // on to name whichever line moves into that place.
  if (cart.composite_ctx && cart.composite_ctx->item_index == index) cart.composite_ctx.reset();
  cart.items.erase(cart.items.begin() + index);
  if (cart.composite_ctx && index < cart.composite_ctx->item_index) {
    --cart.composite_ctx->item_index;
  }
}

}  // namespace

const Error& ErrCheckoutInProgress() {
  static const Error err("Ya hay un cobro en curso");
  return err;
}

const Error& ErrPreparationInProgress() {
  static const Error err("Ya hay una preparación en curso");
  return err;
}

// Takes no lock itself, because the callers already hold mu_ and a shared_mutex must not be locked
// twice by one thread.
Status CartService::CheckUnlocked(const std::string& key) const {
  if (checkouts_.contains(key)) return Fail(ErrCheckoutInProgress());
  return Ok();
}

uint64_t CartService::FirstVersion() {
  // Each cart starts its count far above every count of the carts before it.
  return ++generations_ << 32;
}

// The value `change` returns decides what follows: kTotals recomputes the totals and checks the
// ceilings, kChanged stores the copy with the totals as `change` left them, and kNone leaves an
// already stored cart and its version alone. A new cart is stored only at the end, so a creating
// operation that fails leaves no empty cart behind.
pos::Result<Cart> CartService::Mutate(const std::string& key, bool create, const ChangeFn& change) {
  std::unique_lock lock(mu_);
  if (auto st = CheckUnlocked(key); !st) return std::unexpected(st.error());
  auto it = carts_.find(key);
  if (it == carts_.end() && !create) return Cart{};
  Cart work = it != carts_.end() ? it->second : Cart{};
  // mu_ is held exclusively here, so `change` must not call back into a public operation of the
  // service: it would wait for a lock its own thread holds.
  auto result = change(work);
  if (!result) return std::unexpected(result.error());
  if (*result == Change::kTotals) {
    if (auto st = RecomputeTotals(work); !st) return std::unexpected(st.error());
    if (auto st = CheckCartCeilings(work); !st) return std::unexpected(st.error());
  }
  // The working copy becomes the stored cart; the answer is the one copy handed out.
  if (it == carts_.end()) {
    work.version = FirstVersion();
    return carts_.emplace(key, std::move(work)).first->second;
  }
  if (*result != Change::kNone) {
    ++work.version;
    // These notes explain how the cart came to its previous state, so the next change drops them.
    // unsaid_removals is not dropped: it stays until TakeUnsaidRemovals collects it.
    work.repriced_from.clear();
    work.removed_from.clear();
    it->second = std::move(work);
  }
  return it->second;
}

// Works directly on the stored cart with no copy to fall back on, so `change` must not stop
// halfway. It neither recomputes totals nor checks ceilings, which makes it fit only for fields
// that do not enter the totals. The version rises even when `change` altered nothing.
pos::Result<Cart> CartService::MutateInfallible(const std::string& key, bool create,
                                                const std::function<void(Cart&)>& change) {
  std::unique_lock lock(mu_);
  if (auto st = CheckUnlocked(key); !st) return std::unexpected(st.error());
  auto it = carts_.find(key);
  if (it == carts_.end()) {
    if (!create) return Cart{};
    it = carts_.emplace(key, Cart{}).first;
    // One less than the first version, because the shared increment below adds it back; a new cart
    // thus ends at the same number Mutate would give it.
    it->second.version = FirstVersion() - 1;
  }
  change(it->second);
  ++it->second.version;
  it->second.repriced_from.clear();
  it->second.removed_from.clear();
  return it->second;
}

// The copies may be out of date as soon as the lock is released. MarkRepriced compares versions
// for this reason, so work done on a copy cannot be pinned to a cart that has since changed.
std::vector<std::pair<std::string, Cart>> CartService::OpenCarts() const {
  std::shared_lock lock(mu_);
  std::vector<std::pair<std::string, Cart>> out;
  for (const auto& [key, cart] : carts_) {
    if (!cart.items.empty() && !checkouts_.contains(key)) out.emplace_back(key, cart);
  }
  return out;
}

bool CartService::MarkRepriced(const std::string& key, CartPrice before) {
  std::unique_lock lock(mu_);
  auto it = carts_.find(key);
  if (it == carts_.end() || checkouts_.contains(key) || it->second.version != before.version) {
    return false;
  }
  // Appended and not replaced: several repricings in a row each leave their earlier price here
  // until the next ordinary change clears the list. `before` keeps the version from ahead of the
  // increment.
  it->second.repriced_from.push_back(std::move(before));
  ++it->second.version;
  return true;
}

std::vector<std::string> CartService::TakeUnsaidRemovals(const std::string& key) {
  std::unique_lock lock(mu_);
  auto it = carts_.find(key);
  if (it == carts_.end()) return {};
  // The exchange empties the stored list in the same step, so the names are handed out once. The
  // version stays, since nothing about the lines or the price changes here.
  return std::exchange(it->second.unsaid_removals, {});
}

void CartService::NoteShownPrice(const std::string& key, const std::string& method,
                                 CartPrice price) {
  std::unique_lock lock(mu_);
  auto it = carts_.find(key);
  // The cart may have changed while the screen was being drawn; a price of that earlier state
  // would be filed as if it were current. This return also keeps shown_ free of entries for keys
  // without a cart.
  if (it == carts_.end() || it->second.version != price.version) return;
  // A screen drawn a few changes ago may still pay from what it showed (a change made elsewhere
  // moved the cart on); older prices, and more than a bounded number, are forgotten.
  constexpr uint64_t kVersionsKept = 8;
  constexpr size_t kPricesKept = 64;
  std::vector<ShownEntry>& shown = shown_[key];
  // With the new price at version 20, an entry at 12 goes (12 + 8 <= 20) and one at 13 stays. An
  // entry with the same method, version and pesos is removed too, so that showing a price again
  // moves it to the newest end and does not store it twice.
  std::erase_if(shown, [&](const ShownEntry& s) {
    return s.price.version + kVersionsKept <= price.version || s.price.version > price.version ||
           (s.method == method && s.price.version == price.version &&
            s.price.total.Pesos() == price.total.Pesos());
  });
  // New entries go to the back, so the front one is the oldest. Dropping it at 64 keeps the list
  // from ever passing that size.
  if (shown.size() >= kPricesKept) shown.erase(shown.begin());
  shown.push_back({method, std::move(price)});
}

// Looks only for an exact match of method, version and pesos and does not ask for the cart's
// current version, since its use is to find what an outdated screen had shown.
std::optional<CartPrice> CartService::ShownPrice(const std::string& key, const std::string& method,
                                                 uint64_t version, int64_t pesos) const {
  std::shared_lock lock(mu_);
  auto it = shown_.find(key);
  if (it == shown_.end()) return std::nullopt;
  for (const ShownEntry& s : it->second) {
    if (s.method == method && s.price.version == version && s.price.total.Pesos() == pesos) {
      return s.price;
    }
  }
  return std::nullopt;
}

size_t CartService::LineCount(const std::string& key) const {
  std::shared_lock lock(mu_);
  auto it = carts_.find(key);
  return it != carts_.end() ? it->second.items.size() : 0;
}

// Works in three passes: product ids are collected under a shared lock, `exists` is asked with no
// lock so that a slow answer does not hold up the till, and the lines are then removed under the
// exclusive lock. Carts may change in between, so the last pass looks for the ids afresh and
// relies on no index from the first.
int64_t CartService::DropLinesOfMissingProducts(
    const std::function<bool(const std::string&)>& exists) {
  std::set<std::string, std::less<>> ids;
  {
    std::shared_lock lock(mu_);
    for (const auto& [key, cart] : carts_) {
      for (const checkout::CartItem& item : cart.items) ids.insert(item.product_id);
    }
  }
  std::set<std::string, std::less<>> gone;
  for (const std::string& id : ids) {
    if (!exists(id)) gone.insert(id);
  }
  if (gone.empty()) return 0;

  int64_t removed = 0;
  std::unique_lock lock(mu_);
  for (auto& [key, cart] : carts_) {
    if (checkouts_.contains(key)) continue;
    Cart work = cart;
    RemovedLines taken{cart.version, {}};
    // Goes from the last line to the first, because an erase moves only the lines behind it. With
    // A, B, C and both A and C gone, C is removed first and then A; inserting each name in front
    // still gives A, C.
    for (int64_t i = static_cast<int64_t>(work.items.size()) - 1; i >= 0; --i) {
      const checkout::CartItem& item = work.items[static_cast<size_t>(i)];
      if (!gone.contains(item.product_id)) continue;
      // The name is copied before RemoveLine, whose erase ends the validity of `item`.
      taken.names.insert(taken.names.begin(), item.product_name);
      RemoveLine(work, i);
    }
    const auto here = static_cast<int64_t>(taken.names.size());
    // Fewer lines can only lower the totals; a failure keeps the cart as it was.
    if (here == 0 || !RecomputeTotals(work)) continue;
    // The screen that showed the lines is told which went, when drawn and when it pays.
    work.unsaid_removals.insert(work.unsaid_removals.end(), taken.names.begin(), taken.names.end());
    // `taken` carries the version that still had the lines, which is why it was filled from the
    // cart before the increment below.
    work.removed_from.push_back(std::move(taken));
    ++work.version;
    cart = std::move(work);
    removed += here;
  }
  return removed;
}

Cart CartService::GetCart(const std::string& key) const {
  std::shared_lock lock(mu_);
  auto it = carts_.find(key);
  return it != carts_.end() ? it->second : Cart{};
}

pos::Result<Cart> CartService::AddItem(const std::string& key, const domain::Product& product,
                                       int64_t quantity,
                                       std::vector<checkout::CartItemModifier> modifiers,
                                       std::vector<checkout::CartItemAddon> addons,
                                       std::string notes) {
  return Mutate(key, true, [&](Cart& cart) -> pos::Result<Change> {
    if (modifiers.empty() && addons.empty()) {
      for (checkout::CartItem& item : cart.items) {
        if (!TakesMoreUnitsOf(item, product.id)) continue;
        int64_t sum;
        // Adding two int64_t values past their range is undefined in C++, so the sum is tested
        // first. The error leaves only the working copy behind, and Mutate throws that away.
        if (__builtin_add_overflow(item.quantity, quantity, &sum)) {
          return Fail("cantidad fuera de rango para \"" + item.product_name + "\"");
        }
        item.quantity = sum;
        return Change::kTotals;
      }
    }
    // The lambda moves out of the caller's arguments, which works because Mutate runs it at most
    // once.
    checkout::CartItem item = NewLine(product, std::move(modifiers), std::move(addons));
    item.quantity = quantity;
    item.notes = std::move(notes);
    cart.items.push_back(std::move(item));
    return Change::kTotals;
  });
}

pos::Result<Cart> CartService::AddWeightedItem(const std::string& key,
                                               const domain::Product& product, int64_t weight,
                                               int64_t units_per_kg) {
  // The line is built before Mutate, so a weight or price that fails neither takes the lock nor
  // creates a cart.
  auto item = NewWeighedLine(product, weight, units_per_kg);
  if (!item) return std::unexpected(item.error());
  return Mutate(key, true, [&](Cart& cart) -> pos::Result<Change> {
    cart.items.push_back(*item);
    return Change::kTotals;
  });
}

pos::Result<Cart> CartService::AddFactoredItem(const std::string& key,
                                               const domain::Product& product, double factor,
                                               money::Amount base) {
  // As with weighed lines, a failure here returns before any cart is created.
  auto item = NewFactoredLine(product, factor, base);
  if (!item) return std::unexpected(item.error());
  return Mutate(key, true, [&](Cart& cart) -> pos::Result<Change> {
    cart.items.push_back(*item);
    return Change::kTotals;
  });
}

namespace {

// What the customer box sets is what the sale will store: held to those columns' kinds before the
// cart keeps it (a name in its normal form; none typed clears it).
pos::Result<std::pair<std::string, std::string>> CheckedCustomer(std::string_view customer_id,
                                                                 std::string_view name) {
  auto id = domain::StoredText("sales", "customer_id", customer_id);
  if (!id) return std::unexpected(id.error());
  auto stored = domain::StoredText("sales", "customer_name", name);
  if (!stored) return std::unexpected(stored.error());
  return std::pair{*std::move(id), *std::move(stored)};
}

}  // namespace

pos::Result<Cart> CartService::SetCustomerName(const std::string& key, const std::string& name) {
  auto checked = CheckedCustomer("", name);
  if (!checked) return std::unexpected(checked.error());
  // Only the name is written. The empty id passed to the check above is not stored, so the cart
  // keeps the customer_id it had.
  return MutateInfallible(key, true, [&](Cart& cart) { cart.customer_name = checked->second; });
}

pos::Result<Cart> CartService::SetCustomer(const std::string& key, const std::string& customer_id,
                                           const std::string& name) {
  auto checked = CheckedCustomer(customer_id, name);
  if (!checked) return std::unexpected(checked.error());
  // Both fields change under one lock, so no reader gets the new id beside the old name.
  return MutateInfallible(key, true, [&](Cart& cart) {
    cart.customer_id = checked->first;
    cart.customer_name = checked->second;
  });
}

pos::Result<Cart> CartService::SetPromoCode(const std::string& key, const std::string& code) {
  // Stores the text alone; the discount and total stay as they are. ApplyPromoCode is the
  // operation that sets the code together with its amount.
  return MutateInfallible(key, true, [&](Cart& cart) { cart.promo_code = code; });
}

pos::Result<Cart> CartService::ToggleManualPromo(const std::string& key,
                                                 const std::string& promotion_id) {
  return MutateInfallible(key, true, [&](Cart& cart) {
    if (promotion_id.empty()) return;
    auto& ids = cart.manual_promo_ids;
    for (auto it = ids.begin(); it != ids.end(); ++it) {
      if (*it == promotion_id) {
        ids.erase(it);
        // Leaves at once, since the erase made `it` invalid and only the first occurrence is to
        // go.
        return;
      }
    }
    ids.push_back(promotion_id);
  });
}

pos::Result<Cart> CartService::RemoveItem(const std::string& key, int64_t index) {
  return Mutate(key, false, [&](Cart& cart) -> pos::Result<Change> {
    if (!ValidIndex(cart, index)) return Change::kNone;
    RemoveLine(cart, index);
    return Change::kTotals;
  });
}

pos::Result<Cart> CartService::UpdateQuantity(const std::string& key, int64_t index,
                                              int64_t quantity) {
  return Mutate(key, false, [&](Cart& cart) -> pos::Result<Change> {
    if (!ValidIndex(cart, index)) return Change::kNone;
    if (quantity <= 0) {
      RemoveLine(cart, index);
    } else {
      // There is no upper limit here: Mutate checks the ceilings after the new totals and discards
      // the copy when they are passed.
      cart.items[index].quantity = quantity;
    }
    return Change::kTotals;
  });
}

pos::Result<Cart> CartService::DuplicateItem(const std::string& key, int64_t index) {
  return Mutate(key, false, [&](Cart& cart) -> pos::Result<Change> {
    if (!ValidIndex(cart, index)) return Change::kNone;
    checkout::CartItem copy = cart.items[index];
    // Added at the end, so no existing line changes its index and an open composite context still
    // names the original.
    cart.items.push_back(std::move(copy));
    return Change::kTotals;
  });
}

namespace {

// The discount and the total that follows it; the rest of the cart as it was.
Status SetDiscount(Cart& cart, money::Amount amount, checkout::DiscountOrigin origin) {
  auto total = cart.subtotal.CheckedSub(amount);
  if (!total) return Fail(Error::Wrap("descuento", checkout::ErrAmountOverflow()));
  cart.discount = amount;
  cart.discount_origin = origin;
  cart.total = total->IsNegative() ? money::Amount() : *total;
  return Ok();
}

}  // namespace

pos::Result<Cart> CartService::ApplyDiscount(const std::string& key, money::Amount amount) {
  return Mutate(key, false, [&](Cart& cart) -> pos::Result<Change> {
    const auto origin =
        amount.IsZero() ? checkout::DiscountOrigin::kNone : checkout::DiscountOrigin::kManual;
    if (auto st = SetDiscount(cart, amount, origin); !st) return std::unexpected(st.error());
    cart.promo_code.clear();
    // kChanged and not kTotals, because SetDiscount has already worked out the total and no line
    // was touched.
    return Change::kChanged;
  });
}

pos::Result<Cart> CartService::ApplyPromoCode(const std::string& key, const std::string& code,
                                              money::Amount amount) {
  return Mutate(key, true, [&](Cart& cart) -> pos::Result<Change> {
    auto st = SetDiscount(cart, amount, checkout::DiscountOrigin::kPromoCode);
    if (!st) return std::unexpected(st.error());
    cart.promo_code = code;
    return Change::kChanged;
  });
}

Status CartService::ClearCart(const std::string& key) {
  std::unique_lock lock(mu_);
  if (auto st = CheckUnlocked(key); !st) return st;
  carts_.erase(key);
  // The noted prices belong to the cart being cleared and go with it. Clearing a key without a
  // cart succeeds as well.
  shown_.erase(key);
  return Ok();
}

bool CartService::TryBeginCheckout(const std::string& key) {
  std::unique_lock lock(mu_);
  // The insert tests and takes the key in one step, so of two simultaneous requests just one gets
  // true. It does not need a stored cart; while the key is held, none can be created under it
  // either.
  return checkouts_.insert(key).second;
}

void CartService::EndCheckout(const std::string& key) {
  std::unique_lock lock(mu_);
  checkouts_.erase(key);
}

void CartService::FinishSoldCheckout(const std::string& key) {
  std::unique_lock lock(mu_);
  carts_.erase(key);
  shown_.erase(key);
  checkouts_.erase(key);
}

// held_ is initialized from key_ and carts_, so it must stay declared after them in the class. The
// key is read from the member because the parameter has been moved from.
CheckoutGuard::CheckoutGuard(CartService& carts, std::string key)
    : carts_(carts), key_(std::move(key)), held_(carts_.TryBeginCheckout(key_)) {}

CheckoutGuard::~CheckoutGuard() {
  // A guard that did not get the checkout must not end it, or it would release the one another
  // request is still charging.
  if (held_) carts_.EndCheckout(key_);
}

void CheckoutGuard::Sold() {
  if (!held_) return;
  carts_.FinishSoldCheckout(key_);
  // Keeps the destructor from calling EndCheckout afterwards, when the key may already belong to a
  // new checkout.
  held_ = false;
}

}  // namespace pos::service
