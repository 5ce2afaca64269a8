#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "service/cart/cart_fixtures.h"
#include "service/cart/cart_service.h"

namespace pos::service {
namespace {

using money::Amount;
using testing::MakeProduct;

// Many request threads on the one till cart. Each thread raises its own product's plain line,
// appends lines with an add-on, removes the first line every other round and holds the cart's
// checkout for a moment (changes meanwhile are refused and retried). The cart starts
// with enough add-on lines that every removal takes one of those, so the final cart is known
// exactly: a lost update, a torn copy or a line removed twice shows up.
TEST(CartConcurrency, ManyThreadsAddAndRemoveOnOneCart) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 24;
  constexpr int kRemovals = kThreads * (kRounds / 2);
  CartService s;
  const std::string key = "default";
  const domain::Product extra = MakeProduct("extra", "Con extra", 500);
  const checkout::CartItemAddon addon{"a", "extra", Amount(100), 1};
  for (int i = 0; i < kRemovals; ++i) ASSERT_TRUE(s.AddItem(key, extra, 1, {}, {addon}, ""));
  std::vector<domain::Product> own;
  for (int t = 0; t < kThreads; ++t) {
    own.push_back(MakeProduct("p" + std::to_string(t), "Producto", 1000 * (t + 1)));
  }

  std::atomic<bool> torn{false};
  std::atomic<bool> failed{false};
  std::atomic<int> holders{0};
  std::atomic<bool> double_checkout{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A change that meets another thread's checkout is refused and tried again; any other
      // refusal is a fault.
      auto change = [&](const std::function<pos::Result<Cart>()>& op) {
        while (true) {
          auto r = op();
          if (r) return;
          if (!r.error().Is(ErrCheckoutInProgress())) {
            failed = true;
            return;
          }
          std::this_thread::yield();
        }
      };
      for (int i = 0; i < kRounds; ++i) {
        change([&] { return s.AddItem(key, own[t], 1, {}, {}, ""); });
        change([&] { return s.AddItem(key, extra, 1, {}, {addon}, ""); });
        if (i % 2 == 1) change([&] { return s.RemoveItem(key, 0); });

        Cart seen = s.GetCart(key);
        Amount sum;
        for (const checkout::CartItem& line : seen.items) sum += line.LineTotal().value();
        if (sum != seen.subtotal || seen.total != seen.subtotal) torn = true;

        CheckoutGuard guard(s, key);
        if (guard.Held()) {
          if (holders.fetch_add(1) != 0) double_checkout = true;
          std::this_thread::yield();
          holders.fetch_sub(1);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(failed.load());
  EXPECT_FALSE(torn.load());
  EXPECT_FALSE(double_checkout.load());

  Cart cart = s.GetCart(key);
  // Pre-filled lines all removed, every appended add-on line kept, one line per own product.
  ASSERT_EQ(cart.items.size(), static_cast<size_t>(kThreads * kRounds + kThreads));
  int64_t extras = 0;
  Amount want;
  for (const checkout::CartItem& line : cart.items) {
    if (line.product_id == "extra") {
      ++extras;
      EXPECT_EQ(line.quantity, 1);
      want += Amount(600);
      continue;
    }
    int t = std::stoi(line.product_id.substr(1));
    EXPECT_EQ(line.quantity, kRounds) << line.product_id;
    want += Amount(int64_t{1000} * (t + 1) * kRounds);
  }
  EXPECT_EQ(extras, kThreads * kRounds);
  EXPECT_EQ(cart.subtotal, want);
  EXPECT_TRUE(s.TryBeginCheckout(key));  // every guard released its hold
}

}  // namespace
}  // namespace pos::service
