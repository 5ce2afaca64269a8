#pragma once
// In-memory carts of the selling screen, by key (the till uses "default"). One reader-writer
// lock guards every cart; each operation returns a deep copy made under the lock, which the
// caller owns. Operations that change prices return an error and leave the cart as it was
// when a total would leave the range of Amount, a line would hold more than
// checkout::kMaxLineQuantity units or the subtotal would pass checkout::MaxSaleTotal().
//
// While a checkout of a cart runs (TryBeginCheckout .. EndCheckout or FinishSoldCheckout),
// every change to that cart, clearing included, is refused with ErrCheckoutInProgress() and
// leaves it as it was: what is being charged is exactly what gets cleared.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "domain/catalog.h"
#include "domain/money/amount.h"
#include "service/cart/cart.h"

namespace pos::service {

// What a second checkout of a cart is refused with while the first one runs
// ("Ya hay un cobro en curso"); compare with Is().
const Error& ErrCheckoutInProgress();
// What a start of a composite line is refused with while another one is being built ("Ya hay
// una preparación en curso"); compare with Is().
const Error& ErrPreparationInProgress();

class CartService {
 public:
  CartService() = default;
  CartService(const CartService&) = delete;
  CartService& operator=(const CartService&) = delete;

  // The stored cart, or an empty cart that is not stored.
  Cart GetCart(const std::string& key) const;
  // The number of lines of the stored cart (0 without one), without copying it.
  size_t LineCount(const std::string& key) const;

  // Creating operations (these and ApplyPromoCode): they store an empty cart under the key
  // first when there is none.
  // Every price a line takes (the product's, its modifiers', add-ons' and components', the price
  // per kilogram, a factor's base) is the one a sale charges for it, in whole pesos
  // (checkout::ChargedPrice).
  // A plain add (no modifiers, no add-ons) raises the first line that TakesMoreUnitsOf the
  // product; anything else appends a line.
  pos::Result<Cart> AddItem(const std::string& key, const domain::Product& product,
                            int64_t quantity, std::vector<checkout::CartItemModifier> modifiers,
                            std::vector<checkout::CartItemAddon> addons, std::string notes);
  // Product price per kilogram × weight / units per kilogram (0 or less: 1000), whole pesos.
  pos::Result<Cart> AddWeightedItem(const std::string& key, const domain::Product& product,
                                    int64_t weight, int64_t units_per_kg);
  // Base amount × factor (0 or less: 1), whole pesos; the product's own price is not used.
  pos::Result<Cart> AddFactoredItem(const std::string& key, const domain::Product& product,
                                    double factor, money::Amount base);
  pos::Result<Cart> SetCustomerName(const std::string& key, const std::string& name);
  pos::Result<Cart> SetCustomer(const std::string& key, const std::string& customer_id,
                                const std::string& name);
  pos::Result<Cart> SetPromoCode(const std::string& key, const std::string& code);
  // Removes the id's first occurrence when present, appends it otherwise; empty ids do nothing.
  pos::Result<Cart> ToggleManualPromo(const std::string& key, const std::string& promotion_id);

  // Index operations: an index outside the lines changes nothing.
  pos::Result<Cart> RemoveItem(const std::string& key, int64_t index);
  // A quantity of 0 or less removes the line.
  pos::Result<Cart> UpdateQuantity(const std::string& key, int64_t index, int64_t quantity);
  // Appends a deep copy of the line; an open composite context stays on the original.
  pos::Result<Cart> DuplicateItem(const std::string& key, int64_t index);
  // The cart's one discount has one source, the last one given: a manual amount or the promo
  // code. The total becomes subtotal minus the discount, 0 when negative.
  // A manual discount: the promo code is cleared; 0 leaves the cart with no discount at all.
  pos::Result<Cart> ApplyDiscount(const std::string& key, money::Amount amount);
  // The code and its discount as the code's promotion grants it now; a manual one is replaced.
  // A code typed before any line creates the cart that holds it.
  pos::Result<Cart> ApplyPromoCode(const std::string& key, const std::string& code,
                                   money::Amount amount);
  Status ClearCart(const std::string& key);
  // Removes from every cart the lines of the products `exists` denies (asked once per product,
  // without the lock held), totals recomputed; a cart being checked out is left as it is.
  // Returns the number of lines removed.
  int64_t DropLinesOfMissingProducts(const std::function<bool(const std::string&)>& exists);

  // The carts with lines that no checkout holds, with their keys (copies).
  std::vector<std::pair<std::string, Cart>> OpenCarts() const;
  // A change made elsewhere changed what the key's cart costs: when the cart is still at
  // `before.version` and no checkout holds it, it moves to a new version and keeps `before` in
  // its repriced_from. False, and nothing changed, otherwise.
  bool MarkRepriced(const std::string& key, CartPrice before);
  // Takes the names of the lines taken out by a bulk change that no cart panel has said yet.
  std::vector<std::string> TakeUnsaidRemovals(const std::string& key);

  // What a screen showed the key's cart to cost paid with `method` (empty: no method chosen),
  // so that a payment refused for a total that changed since can say what changed. The prices
  // of the cart's last few versions are kept (a screen still showing one of them pays from it);
  // a price of another version than the current one is not noted.
  void NoteShownPrice(const std::string& key, const std::string& method, CartPrice price);
  // The price noted for `method` at `version` whose total shows as `pesos`; none when no screen
  // showed it.
  std::optional<CartPrice> ShownPrice(const std::string& key, const std::string& method,
                                      uint64_t version, int64_t pesos) const;

  // Composite lines built step by step by the preparation assistant, one at a time: while a
  // line is being built a start is refused with ErrPreparationInProgress() and changes nothing,
  // so that two starts at once make one line.
  pos::Result<Cart> StartComposite(const std::string& key, const domain::Product& product,
                                   CompositePlan plan = {});
  // Remembers the assistant screen shown for the line being built.
  pos::Result<Cart> SetCompositeScreen(const std::string& key, int64_t screen);
  // A second click on a chosen component of the step switches it off; in a single-choice step
  // a new choice replaces the step's earlier ones.
  pos::Result<Cart> ToggleCompositeChildScoped(const std::string& key,
                                               const domain::Product& component,
                                               const std::string& role, bool single_choice,
                                               const std::string& price_detail, int64_t step_index);
  // Adds `delta` to the component's quantity in the step; removes it at 0 or below.
  pos::Result<Cart> AdjustCompositeChildQty(const std::string& key,
                                            const domain::Product& component,
                                            const std::string& role, int64_t delta,
                                            const std::string& price_detail, int64_t step_index);
  pos::Result<Cart> SetCompositeBaseBarUnits(const std::string& key, int64_t units);
  // Orders the children by step (stable) and closes the context, keeping the line.
  pos::Result<Cart> ConfirmComposite(const std::string& key);
  // Removes the line being built and closes the context.
  pos::Result<Cart> CancelComposite(const std::string& key);
  // Removes the first "addon" child of the line with that product id; base children stay.
  pos::Result<Cart> RemoveCompositeAddon(const std::string& key, int64_t index,
                                         const std::string& product_id);

  // One checkout at a time per cart: true when the caller now holds the cart's checkout, false
  // when another checkout of it is running. The holder must call EndCheckout (the cart stays)
  // or FinishSoldCheckout.
  bool TryBeginCheckout(const std::string& key);
  void EndCheckout(const std::string& key);
  // Clears the sold cart and releases its checkout in one step, so that no change can slip in
  // between and be thrown away with it.
  void FinishSoldCheckout(const std::string& key);

 private:
  enum class Change { kNone, kChanged, kTotals };
  using ChangeFn = std::function<pos::Result<Change>(Cart&)>;

  // Runs `change` on a working copy of the key's cart under the exclusive lock and stores the
  // copy only when the change and, for kTotals, the new totals succeed: a failure leaves the
  // stored cart as it was. Without a stored cart and without `create`, nothing runs and an
  // empty cart comes back.
  pos::Result<Cart> Mutate(const std::string& key, bool create, const ChangeFn& change);
  uint64_t FirstVersion();  // the caller holds mu_
  // For the operations whose change cannot fail (the cart can still be locked by a checkout).
  pos::Result<Cart> MutateInfallible(const std::string& key, bool create,
                                     const std::function<void(Cart&)>& change);
  // ErrCheckoutInProgress() while the key's checkout runs; the caller holds mu_.
  Status CheckUnlocked(const std::string& key) const;

  mutable std::shared_mutex mu_;
  std::map<std::string, Cart, std::less<>> carts_;
  std::set<std::string, std::less<>> checkouts_;  // keys with a checkout in progress
  uint64_t generations_ = 0;                      // carts created so far (Cart::version)
  struct ShownEntry {
    std::string method;
    CartPrice price;
  };
  // Per key, the prices shown of the cart's last versions, oldest first.
  std::map<std::string, std::vector<ShownEntry>, std::less<>> shown_;
};

// Releases the cart's checkout on every path out of the paying request.
class CheckoutGuard {
 public:
  CheckoutGuard(CartService& carts, std::string key);
  ~CheckoutGuard();
  CheckoutGuard(const CheckoutGuard&) = delete;
  CheckoutGuard& operator=(const CheckoutGuard&) = delete;

  // False when another checkout of the cart was already running.
  bool Held() const { return held_; }
  // The sale is stored: clears the cart and releases the checkout at once.
  void Sold();

 private:
  CartService& carts_;
  std::string key_;
  bool held_;
};

}  // namespace pos::service
