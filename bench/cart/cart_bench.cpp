// A till's busiest path: lines going into the cart one tap at a time, each followed by new
// totals, and the totals of a full cart on their own.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "service/cart/cart_service.h"

namespace {

using pos::money::Amount;

std::vector<pos::domain::Product> Products(int n) {
  std::vector<pos::domain::Product> out;
  for (int i = 0; i < n; ++i) {
    pos::domain::Product p;
    p.id = "prod-" + std::to_string(i);
    p.name = "Producto " + std::to_string(i);
    p.sku = "SKU" + std::to_string(i);
    p.barcode = "7800000" + std::to_string(i);
    p.category_id = "cat";
    p.price = Amount(100000 + i * 100);
    p.tax_rate = 1900;
    out.push_back(p);
  }
  return out;
}

const std::vector<pos::checkout::CartItemModifier> kModifiers = {
    {"g", "o", "Leche de avena", Amount(30000)}};
const std::vector<pos::checkout::CartItemAddon> kAddons = {{"a", "Crema", Amount(20000), 1}};

// 100 distinct lines (every third with a modifier and an add-on), through the service.
void BM_Add100LinesThroughService(benchmark::State& state) {
  const auto products = Products(100);
  for (auto _ : state) {
    pos::service::CartService carts;
    for (int i = 0; i < 100; ++i) {
      bool extras = i % 3 == 0;
      auto cart =
          carts.AddItem("default", products[i], 1, extras ? kModifiers : decltype(kModifiers){},
                        extras ? kAddons : decltype(kAddons){}, "");
      benchmark::DoNotOptimize(cart);
    }
    benchmark::DoNotOptimize(carts.GetCart("default").total);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Add100LinesThroughService);

// Totals of a 100-line cart on their own.
void BM_Totals100Lines(benchmark::State& state) {
  const auto products = Products(100);
  pos::service::CartService carts;
  for (int i = 0; i < 100; ++i) {
    (void)carts.AddItem("default", products[i], 2, kModifiers, kAddons, "");
  }
  pos::service::Cart cart = carts.GetCart("default");
  for (auto _ : state) {
    auto st = pos::service::RecomputeTotals(cart);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(cart.total);
  }
}
BENCHMARK(BM_Totals100Lines);

}  // namespace
