// Writing, hashing and reading a catalogue-sized dump (rows like the products table).
#include <benchmark/benchmark.h>

#include <string>

#include "service/dump/dump_codec.h"

namespace {

// Makes the same rows for the same count, with fixed times and ids derived from `i`, so runs can
// be compared with one another.
pos::dump::DatabaseDump MakeDump(int rows) {
  using pos::dump::DumpValue;
  pos::dump::DatabaseDump d;
  d.meta = {"1", "2026-03-01T15:04:05Z", "queltpos-catalog", "", "branch-1", "term-1"};
  // The name must match the key used in `tables` on the next line, since the order and the rows
  // are kept apart.
  d.table_order = {"products"};
  auto& list = d.tables["products"];
  for (int i = 0; i < rows; ++i) {
    pos::dump::DumpRow r;
    // Adding 100000000000 keeps the last group of the id at twelve digits: row 7 ends in
    // 100000000007. The barcode below does likewise, 780 plus ten digits, so rows hardly differ in
    // size.
    r["id"] = DumpValue::Text("0b6f6c1e-1a2b-4c3d-8e9f-" + std::to_string(100000000000 + i));
    r["category_id"] = DumpValue::Text("cat-1");
    r["sku"] = DumpValue::Text("SKU-" + std::to_string(i));
    r["barcode"] = DumpValue::Text("780" + std::to_string(1000000000 + i));
    r["name"] = DumpValue::Text("Producto de prueba número " + std::to_string(i));
    r["description"] = DumpValue::Text("");
    r["price"] = DumpValue::Integer(150000 + i);
    r["cost"] = DumpValue::Integer(90000);
    r["tax_rate"] = DumpValue::Integer(19);
    r["type"] = DumpValue::Text("simple");
    r["color"] = DumpValue::Text("#10B981");
    r["is_active"] = DumpValue::Integer(1);
    // The one real number of the row, so that text, integers and reals all pass through the codec.
    r["weight"] = DumpValue::Real(0.25);
    r["created_at"] = DumpValue::Text("2026-03-01T12:00:00.123456789Z");
    r["updated_at"] = DumpValue::Text("2026-03-01T12:00:00Z");
    list.push_back(std::move(r));
  }
  return d;
}

// The dump is built once before the loop, so only the writing is timed; items are rows, 5000 for
// each pass.
void BM_WriteDump(benchmark::State& state) {
  auto d = MakeDump(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(pos::dump::WriteDatabaseDumpJSON(d));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteDump)->Arg(5000);

// The hash is given the tables and the files but neither `meta` nor `table_order`. MakeDump adds
// no files, so the rows are what is hashed.
void BM_CatalogVersionHash(benchmark::State& state) {
  auto d = MakeDump(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(pos::dump::CatalogVersionHash(d.tables, d.files));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CatalogVersionHash)->Arg(5000);

// Decodes text made by the project's own writer, so the input has the form WriteDatabaseDumpJSON
// gives it. The speed is reported both in rows and in bytes of that text.
void BM_DecodeDump(benchmark::State& state) {
  const std::string text =
      pos::dump::WriteDatabaseDumpJSON(MakeDump(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(pos::dump::DecodeDatabaseDump(text));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeDump)->Arg(5000);

}  // namespace
