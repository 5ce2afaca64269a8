// Money formatting and the JSON form of a 20-line sale: both sit on every screen and every
// outbox payload.
#include <benchmark/benchmark.h>

#include "base/json.h"
#include "domain/json.h"
#include "domain/records.h"
#include "domain/money/amount.h"

namespace {

using pos::money::Amount;

// The amount moves by 137 on each pass, from 987654321 to 987654458 and so on, so its digits
// change and the call cannot be reduced to one constant result.
void BM_CLPString(benchmark::State& state) {
  int64_t v = 987654321;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Amount(v).CLPString());
    v += 137;
  }
}
BENCHMARK(BM_CLPString);

// Builds a sale whose figures agree with each other: 20 lines of 500000 add up to 10000000, and
// the single payment is for that sum.
pos::domain::Sale TwentyLineSale() {
  pos::domain::Sale s;
  s.id = "5f0c2a9e-3b7d-4c1e-9a2f-0d6b8e4f1a23";
  s.terminal_id = "T01";
  s.branch_id = "B01";
  s.company_id = "C01";
  s.folio_number = 123456;
  s.status = "completed";
  s.created_at = pos::Time::FromCivil({2025, 3, 1, 14, 3, 27, 120000000}, -3 * 3600, "-03");
  s.updated_at = s.created_at;
  for (int i = 0; i < 20; ++i) {
    pos::domain::SaleItem it;
    it.id = "line-" + std::to_string(i);
    it.sale_id = s.id;
    it.product_id = "prod-" + std::to_string(i);
    // The &, < and > are there because some JSON writers escape them, which costs more than
    // copying plain letters.
    it.product_name = "Helado de chocolate & menta <doble>";
    it.sku = "SKU" + std::to_string(i);
    it.quantity = 2;
    it.unit_price = Amount(250000);
    it.tax_rate = 1900;
    // Tax contained in the line's total at 19 %: 500000 x 19 / 119 = 79831.9, rounded to 79832.
    it.tax_amount = Amount(79832);
    it.subtotal = Amount(500000);
    it.total = Amount(500000);
    it.sort_order = i;
    it.created_at = s.created_at;
    s.items.push_back(it);
    s.total += it.total;
  }
  pos::domain::Payment p;
  p.id = "pay-1";
  p.sale_id = s.id;
  p.method = "cash";
  p.amount = s.total;
  p.created_at = s.created_at;
  s.payments.push_back(p);
  return s;
}

// Times both halves together, building the JSON value from the record and writing it as text. The
// sale never changes, so the size kept from the last pass holds for all of them.
void BM_SaleJSON(benchmark::State& state) {
  auto sale = TwentyLineSale();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = pos::json::Write(pos::domain::ToJSON(sale));
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SaleJSON);

}  // namespace
