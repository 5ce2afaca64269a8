// Reading the whole active catalogue, as the selling screen does on every catalogue load.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>

#include <fmt/core.h>

#include "platform/db/db.h"
#include "platform/db/migrate.h"
#include "repository/sqlite/category_repository.h"
#include "repository/sqlite/product_repository.h"

namespace {

using namespace pos;

// BM_ProductGetAll counts any other list length as an error, so the fill has to store exactly this
// many products that GetAll returns.
constexpr int kProducts = 5000;
constexpr int kCategories = 25;

struct Catalogue {
  std::filesystem::path dir;
  db::MtDB db;

  Catalogue() {
    // mkdtemp writes the final name over the trailing X's in place, so it needs a writable buffer,
    // and tmpl holds the real folder name afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "product-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    dir = tmpl;
    auto opened = db::OpenMtDB((dir / "pos-mt.db").string());
    if (!opened || !db::MigrateMt(*opened)) abort();
    db = *opened;
    // Categories are stored first, so the category_id of every product row already has its row.
    sqlite::CategoryRepository categories(db);
    sqlite::ProductRepository products(db);
    const Time now = Time::Now();
    for (int c = 0; c < kCategories; ++c) {
      domain::Category cat;
      cat.id = fmt::format("cat-{}", c);
      cat.name = fmt::format("Categoría {}", c);
      cat.color = "#3B82F6";
      cat.is_active = true;
      cat.created_at = cat.updated_at = now;
      if (!categories.Create(cat)) abort();
    }
    // One transaction for the fill; the benchmark measures the reads only.
    auto filled = db.WithTx([&](db::Conn& c) -> Status {
      // Categories repeat every 25 products: product 26 goes to cat-1. The name numbers are
      // scattered against the id order: product 1 is named 02919 and product 2 is named 00838. As
      // 7919 shares no factor with 5000, each number from 00000 to 04999 is used exactly once.
      // Every tenth product, starting with 0, is composite.
      for (int i = 0; i < kProducts; ++i) {
        auto st = c.Exec(
            "INSERT INTO products (id, category_id, sku, barcode, name, description, price, cost, "
            "tax_rate, type, image_url, color, sort_order, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, 'Producto de prueba', ?, ?, 1900, ?, '', '#10B981', ?, ?, ?)",
            fmt::format("prod-{:05}", i), fmt::format("cat-{}", i % kCategories),
            fmt::format("SKU{:05}", i), fmt::format("780{:010}", i),
            fmt::format("Producto {:05}", (i * 7919) % kProducts), money::Amount(100 * (i + 1)),
            money::Amount(50 * (i + 1)), i % 10 == 0 ? "composite" : "simple", i % 100, now, now);
        if (!st) return st;
      }
      return Ok();
    });
    if (!filled) abort();
  }
  ~Catalogue() {
    db.Close();
    std::filesystem::remove_all(dir);
  }
};

// Built on the first call and destroyed at program exit, so both benchmarks read the same rows.
// They call it before their loops, which keeps the fill out of the timing.
Catalogue& Shared() {
  static Catalogue c;
  return c;
}

void BM_ProductGetAll(benchmark::State& state) {
  sqlite::ProductRepository products(Shared().db);
  for (auto _ : state) {
    auto list = products.GetAll();
    if (!list || list->size() != static_cast<size_t>(kProducts)) {
      state.SkipWithError("unexpected product list");
      break;
    }
    benchmark::DoNotOptimize(list->data());
  }
  state.SetItemsProcessed(state.iterations() * kProducts);
}
BENCHMARK(BM_ProductGetAll)->Unit(benchmark::kMillisecond);

void BM_ProductSearch(benchmark::State& state) {
  sqlite::ProductRepository products(Shared().db);
  for (auto _ : state) {
    // Names carry five digits, so this text begins the 1000 names from 04000 to 04999. Only an
    // empty result counts as an error here.
    auto list = products.Search("Producto 04");
    if (!list || list->empty()) {
      state.SkipWithError("unexpected search result");
      break;
    }
    benchmark::DoNotOptimize(list->data());
  }
}
BENCHMARK(BM_ProductSearch)->Unit(benchmark::kMicrosecond);

}  // namespace
