// How the selling screen grows with the catalogue and the cart: GET /pos, a product search
// (a rare word and a common one), a quantity change in a cart of 1, 100 and 500 lines, and the
// peak resident memory, on a till seeded with N products (one category holds a ninth of them,
// as a shop's largest one does). The handler is called in-process, without the network.
//
// The sizes come from POS_GROWTH_PRODUCTS (default "100"; CI runs only that):
//   POS_GROWTH_PRODUCTS=100,5000,50000 catalog_growth_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "handler/till/pos/till.h"

namespace {

using pos::handler::testing::Till;

constexpr int kCategories = 9;
const char* const kWords[] = {"Helado", "Ñandú", "Café",    "Té verde",  "Jugo", "Pan",
                              "Queso",  "Leche", "Galleta", "Chocolate", "Agua", "Bebida"};

double PeakRssMb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// One till per catalogue size, kept for the whole run.
Till& TillFor(int products) {
  static std::map<int, std::unique_ptr<Till>> tills;
  auto& slot = tills[products];
  if (slot) return *slot;
  std::string dir = (std::filesystem::temp_directory_path() / "pos-growth-XXXXXX").string();
  if (!::mkdtemp(dir.data())) std::abort();
  auto till = Till::Create(dir + "/till");
  if (!till || !(*till)->OpenShift()) std::abort();
  auto seeded = (*till)->mt.WithTx([&](pos::db::Conn& tx) -> pos::Status {
    for (int c = 0; c < kCategories; ++c) {
      auto s = tx.Exec("INSERT INTO categories (id, name, sort_order) VALUES (?, ?, ?)",
                       fmt::format("cat-{}", c), fmt::format("Categoría {}", c),
                       static_cast<int64_t>(c));
      if (!s) return s;
    }
    for (int i = 0; i < products; ++i) {
      const std::string id = fmt::format("p{:06}", i);
      auto s = tx.Exec(
          "INSERT INTO products (id, category_id, sku, barcode, name, price, type) "
          "VALUES (?, ?, ?, ?, ?, ?, 'simple')",
          id, fmt::format("cat-{}", i % kCategories), "SKU-" + id, fmt::format("780{:09}", i),
          fmt::format("{} {} {}", kWords[i % 12], i % 997, i), static_cast<int64_t>(100000 + i));
      if (!s) return s;
    }
    return pos::Ok();
  });
  if (!seeded) std::abort();
  slot = std::move(*till);
  return *slot;
}

void Check(benchmark::State& state, const pos::server::Response& w) {
  if (w.status != 200) state.SkipWithError(("status " + std::to_string(w.status)).c_str());
}

void BM_PosPage(benchmark::State& state) {
  Till& till = TillFor(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    auto w = till.Get("/pos");
    Check(state, w);
    bytes = w.body.size();
  }
  state.counters["kb"] = static_cast<double>(bytes) / 1024.0;
  state.counters["peak_rss_mb"] = PeakRssMb();
}

void BM_Search(benchmark::State& state, const char* query) {
  Till& till = TillFor(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    auto w = till.Get(std::string("/pos/search?q=") + query);
    Check(state, w);
    bytes = w.body.size();
  }
  state.counters["kb"] = static_cast<double>(bytes) / 1024.0;
  state.counters["peak_rss_mb"] = PeakRssMb();
}

// A quantity change of the middle line of a cart of range(1) lines.
void BM_CartChange(benchmark::State& state) {
  const int products = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  Till& till = TillFor(products);
  if (!till.cart->ClearCart("default")) std::abort();
  for (int i = 0; i < lines; ++i) {
    auto p = till.products->GetByID(fmt::format("p{:06}", i));
    if (!p || !till.cart->AddItem("default", *p, 1, {}, {}, "")) std::abort();
  }
  const int index = lines / 2;
  size_t bytes = 0;
  int64_t quantity = 1;
  for (auto _ : state) {
    quantity = quantity == 1 ? 2 : 1;
    auto w = till.Post("/pos/cart/update", fmt::format("index={}&quantity={}", index, quantity));
    Check(state, w);
    bytes = w.body.size();
  }
  state.counters["kb"] = static_cast<double>(bytes) / 1024.0;
  state.counters["peak_rss_mb"] = PeakRssMb();
}

std::vector<int64_t> Sizes() {
  const char* env = std::getenv("POS_GROWTH_PRODUCTS");
  std::stringstream in(env && *env ? env : "100");
  std::vector<int64_t> out;
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(std::stoll(item));
  }
  return out;
}

const bool registered = [] {
  for (int64_t n : Sizes()) {
    benchmark::RegisterBenchmark("BM_PosPage", BM_PosPage)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Search/rare", BM_Search, "chocolate%2099")
        ->Arg(n)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Search/common", BM_Search, "ela")
        ->Arg(n)
        ->Unit(benchmark::kMillisecond);
    for (int64_t lines : {1, 100, 500}) {
      if (lines > n) continue;
      benchmark::RegisterBenchmark("BM_CartChange", BM_CartChange)
          ->Args({n, lines})
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
