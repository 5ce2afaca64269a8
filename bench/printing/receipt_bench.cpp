// Laying out a receipt, with and without the non-fiscal footer (whose stamp picture is decoded
// and converted for every ticket), and the raster conversion alone.
#include <benchmark/benchmark.h>

#include "printing/printer.h"
#include "printing/raster.h"
#include "printing/receipt_fixtures.h"
#include "printing/stamp_image.h"

namespace pos::printing {
namespace {

using namespace test_support;

domain::Sale BenchSale() {
  domain::Sale sale;
  sale.id = "v-0001";
  sale.folio_number = 1234;
  sale.created_at = SaleTime();
  for (int i = 0; i < 8; ++i) {
    domain::SaleItem item =
        Line("Copa de helado artesanal con frutas " + std::to_string(i), 2, 3500);
    item.addons = {Addon("base-bars", "Barras base", 0, 1, 3), Addon("salsa", "Salsa", 500, 1)};
    item.notes = "sin crema";
    sale.items.push_back(item);
  }
  // Set by hand, not summed from the lines: 8 lines of 2 x 3500 make 56000 and 8 salsas at 500
  // make 4000, hence 60000. A change to the loop above needs a new figure here.
  sale.subtotal = Pesos(60000);
  sale.discount_total = Pesos(6000);
  return sale;
}

void BM_FormatReceipt(benchmark::State& state) {
  config::Config cfg = ShopConfig(80);
  // The benchmark argument switches the footer, 0 for off and 1 for on, so the gap between the two
  // results is its cost. It is set before Receipt, which is handed the same config.
  cfg.dte.dnf_enabled = state.range(0) != 0;
  cfg.dte.res_nro = 123;
  domain::Sale sale = BenchSale();
  ReceiptData data = Receipt(cfg, sale, {Pay("cash", 60000, "", 6000), Pay("debit", 1, "AUT")});
  for (auto _ : state) benchmark::DoNotOptimize(FormatReceiptFor(&cfg, data));
}
BENCHMARK(BM_FormatReceipt)->Arg(0)->Arg(1)->ArgName("dnf");

void BM_StampRaster(benchmark::State& state) {
  const std::string& png = StampPNG();
  for (auto _ : state) benchmark::DoNotOptimize(EscposRasterImage(png, 576));
}
BENCHMARK(BM_StampRaster);

}  // namespace
}  // namespace pos::printing

namespace pos::printing {
namespace {

// Times decoding alone, on the same PNG bytes BM_StampRaster converts, so the two results can be
// set side by side.
void BM_StampDecode(benchmark::State& state) {
  const std::string& png = StampPNG();
  for (auto _ : state) benchmark::DoNotOptimize(DecodePNG(png));
}
BENCHMARK(BM_StampDecode);

}  // namespace
}  // namespace pos::printing
