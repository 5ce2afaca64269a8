// Memory of a full restore of a large dump uploaded through the console's form: the body as the
// HTTP front leaves it in a temporary file, the form read from it, the dump restored from the
// part's file. Reports the peak resident size of the process during the restore
// (peak_rss_mib) next to the size of the dump (dump_mib).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/db/migrate.h"
#include "platform/db/pool.h"
#include "server/http.h"
#include "service/dump/dump_restore.h"

namespace {

namespace fs = std::filesystem;

// The boundary as the Content-Type header gives it. In the body each delimiter has two more dashes
// in front, so a line there starts with six, and the last one also ends in two.
constexpr char kBoundary[] = "----restorebench";

// Writes the upload body straight to disk: the dump is never held whole by the bench either.
size_t WriteUploadBody(const std::string& path, size_t dump_bytes) {
  std::ofstream out(path, std::ios::binary);
  out << "--" << kBoundary << "\r\nContent-Disposition: form-data; name=\"confirm\"\r\n\r\n"
      << "RESTAURAR\r\n--" << kBoundary
      << "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"grande.json\"\r\n"
      << "Content-Type: application/json\r\n\r\n";
  // Marks where the file part's content begins, so the form's own headers count neither towards
  // the size asked for nor towards the size returned.
  const auto start = out.tellp();
  out << "{\n  \"meta\": {\"version\": \"1\", \"source\": \"bench\"},\n"
      << "  \"table_order\": [\"customers\"],\n  \"tables\": {\n    \"customers\": [\n";
  char row[512];
  // The size is checked before each row, so the dump ends with the first row that reaches the
  // target and is a little larger than asked, never smaller.
  for (size_t i = 0; static_cast<size_t>(out.tellp() - start) < dump_bytes; ++i) {
    // The separator comes before every row but the first, which avoids a trailing comma. The
    // remainders keep the numbers at eight digits, so a row stays far below the 512 bytes of the
    // buffer and `n` is its true length.
    int n = std::snprintf(row, sizeof row,
                          "%s      {\"id\": \"cust-%09zu\", \"name\": \"Cliente de prueba número "
                          "%zu\", \"email\": \"cliente%zu@ejemplo.cl\", \"phone\": \"+56 9 "
                          "%08zu\", \"tax_id\": \"%zu-K\", \"is_vip\": %d}",
                          i ? ",\n" : "", i, i, i, i % 100000000, 10000000 + i % 9000000,
                          static_cast<int>(i % 2));
    out.write(row, n);
  }
  out << "\n    ]\n  }\n}\n";
  // Taken before the closing delimiter is written, so it is the length of the JSON alone.
  const size_t dump = static_cast<size_t>(out.tellp() - start);
  out << "\r\n--" << kBoundary << "--\r\n";
  return dump;
}

// VmHWM of this process in MiB.
double PeakResidentMiB() {
  // Reads the file word by word: the first word of a line is its key, and the rest of the line is
  // skipped unless the key is the one wanted. The value is in KiB, so 204800 gives 200. Where the
  // file or the key is absent the result is -1.
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
    status.ignore(1 << 10, '\n');
  }
  return -1;
}

// On Linux, writing 5 here lowers the recorded peak to the present resident size. The stream is a
// temporary, so it is flushed and closed before the function returns.
void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_RestoreUploadedDump(benchmark::State& state) {
  // The argument is in MiB and the shift turns it into bytes: 200 becomes 209715200.
  const size_t dump_bytes = static_cast<size_t>(state.range(0)) << 20;
  std::string tmpl = (fs::temp_directory_path() / "restore-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return state.SkipWithError("mkdtemp");
  const fs::path dir = tmpl;
  const std::string body = (dir / "upload-body").string();
  const size_t dump = WriteUploadBody(body, dump_bytes);

  for (auto _ : state) {
    // Each pass restores into new, empty databases, and making them is kept out of the time.
    state.PauseTiming();
    fs::remove_all(dir / "data");
    fs::create_directories(dir / "data" / "bk");
    auto tx = pos::db::OpenTxDB((dir / "data" / "pos-tx.db").string());
    auto mt = pos::db::OpenMtDB((dir / "data" / "pos-mt.db").string());
    if (!tx || !mt || !pos::db::MigrateMt(*mt) || !pos::db::MigrateTx(*tx)) {
      return state.SkipWithError("databases");
    }
    pos::dump::RestoreTarget target;
    target.mt = *mt;
    target.tx = *tx;
    target.backup_dir = (dir / "data" / "bk").string();
    // Done after the migrations so that their memory peak is forgotten; `before` is then close to
    // what the process holds as the restore starts.
    ResetPeakResident();
    const double before = PeakResidentMiB();
    state.ResumeTiming();

    pos::server::Request r;
    r.method = "POST";
    r.headers.emplace("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
    // The form is parsed inside the timed part because it belongs to an upload. The check for an
    // empty list must come before `front()` below.
    if (!pos::server::ParseBodyFile(r, body) || r.files.empty()) {
      return state.SkipWithError("form");
    }
    auto report = pos::dump::ImportDatabaseFile(target, *r.files.front().content_file);
    if (!report) return state.SkipWithError(report.error().Message().c_str());

    // The peak is read while the request and the report are still alive, and with the clock
    // stopped, so reading it adds nothing to the time.
    state.PauseTiming();
    state.counters["rows"] = static_cast<double>(report->rows);
    state.counters["rss_before_mib"] = before;
    state.counters["peak_rss_mib"] = PeakResidentMiB();
    state.counters["dump_mib"] = static_cast<double>(dump) / (1 << 20);
    // Closed before the next pass, or the end of the benchmark, deletes the files under them.
    tx->Close();
    mt->Close();
    state.ResumeTiming();
  }
  fs::remove_all(dir);
}
// One pass over a 200 MiB dump; the memory counters are the result sought, and they do not need
// repeating to settle as short timings do.
BENCHMARK(BM_RestoreUploadedDump)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);

// Forged dumps of `mib` MiB whose bulk is one thing a till never writes: one customer's name of
// that size (kText), one row of that many members (kMembers), or that many tables (kTables).
enum Shape { kText, kMembers, kTables };

// Writes the same form as WriteUploadBody around a different dump. Each shape grows until the size
// is reached and closes what it opened, so the text is complete JSON in all three cases.
size_t WriteForgedBody(const std::string& path, size_t dump_bytes, Shape shape) {
  std::ofstream out(path, std::ios::binary);
  out << "--" << kBoundary << "\r\nContent-Disposition: form-data; name=\"confirm\"\r\n\r\n"
      << "RESTAURAR\r\n--" << kBoundary
      << "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"forjado.json\"\r\n"
      << "Content-Type: application/json\r\n\r\n";
  const auto start = out.tellp();
  out << "{\"meta\": {\"version\": \"1\", \"source\": \"bench\"}, \"tables\": {";
  const std::string chunk(1 << 20, 'n');
  switch (shape) {
    // One string made of 1 MiB pieces, so it can pass the target by nearly a whole piece.
    case kText:
      out << "\"customers\": [{\"id\": \"c-1\", \"name\": \"";
      while (static_cast<size_t>(out.tellp() - start) < dump_bytes) out << chunk;
      out << "\"}]";
      break;
    case kMembers:
      out << "\"customers\": [{\"id\": \"c-1\"";
      // The comma is unconditional because "id" already stands before the first member: the row
      // reads "id": "c-1", "m0": 0, "m1": 1 and so on.
      for (size_t i = 0; static_cast<size_t>(out.tellp() - start) < dump_bytes; ++i) {
        out << ", \"m" << i << "\": " << i;
      }
      out << "}]";
      break;
    case kTables:
      // Tables with null in place of a list of rows: "t0": null, "t1": null. The first has nothing
      // before it, so it gets no comma.
      for (size_t i = 0; static_cast<size_t>(out.tellp() - start) < dump_bytes; ++i) {
        out << (i ? ", " : "") << "\"t" << i << "\": null";
      }
      break;
  }
  out << "}}\n";
  const size_t dump = static_cast<size_t>(out.tellp() - start);
  out << "\r\n--" << kBoundary << "--\r\n";
  return dump;
}

// A forged dump is refused; what the restore held before it said so is the figure.
void BM_RestoreForgedDump(benchmark::State& state) {
  const size_t dump_bytes = static_cast<size_t>(state.range(0)) << 20;
  // Benchmark arguments are plain integers, so the shape travels as its enum value and is turned
  // back here.
  const Shape shape = static_cast<Shape>(state.range(1));
  std::string tmpl = (fs::temp_directory_path() / "restore-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return state.SkipWithError("mkdtemp");
  const fs::path dir = tmpl;
  const std::string body = (dir / "upload-body").string();
  const size_t dump = WriteForgedBody(body, dump_bytes, shape);
  fs::create_directories(dir / "data" / "bk");
  auto tx = pos::db::OpenTxDB((dir / "data" / "pos-tx.db").string());
  auto mt = pos::db::OpenMtDB((dir / "data" / "pos-mt.db").string());
  if (!tx || !mt || !pos::db::MigrateMt(*mt) || !pos::db::MigrateTx(*tx)) {
    return state.SkipWithError("databases");
  }
  pos::dump::RestoreTarget target;
  target.mt = *mt;
  target.tx = *tx;
  target.backup_dir = (dir / "data" / "bk").string();
  for (auto _ : state) {
    state.PauseTiming();
    // Writing the body and migrating the databases came before this, so the peak is reset for the
    // restore alone.
    ResetPeakResident();
    const double before = PeakResidentMiB();
    state.ResumeTiming();
    pos::server::Request r;
    r.method = "POST";
    r.headers.emplace("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
    if (!pos::server::ParseBodyFile(r, body) || r.files.empty()) {
      return state.SkipWithError("form");
    }
    auto report = pos::dump::ImportDatabaseFile(target, *r.files.front().content_file);
    state.PauseTiming();
    // Here success is the failure: a restore that went through would make the memory figure
    // meaningless, so the run is marked as failed.
    if (report) return state.SkipWithError("a forged dump was restored");
    // Shows which refusal was reached beside the figures, cut to 120 bytes to keep the output on
    // one line.
    state.SetLabel(report.error().Message().substr(0, 120));
    state.counters["rss_before_mib"] = before;
    state.counters["peak_rss_mib"] = PeakResidentMiB();
    state.counters["dump_mib"] = static_cast<double>(dump) / (1 << 20);
    // MiB of memory gained for each MiB of dump: from 20 to 170 with a dump of 150 gives 1.0. A
    // value well below 1 means the dump was not held whole.
    state.counters["growth_per_file"] =
        (PeakResidentMiB() - before) / (static_cast<double>(dump) / (1 << 20));
    state.ResumeTiming();
  }
  tx->Close();
  mt->Close();
  fs::remove_all(dir);
}
// One run for each shape at 150 MiB; the first number is read as range(0) and the second as
// range(1).
BENCHMARK(BM_RestoreForgedDump)
    ->Args({150, kText})
    ->Args({150, kMembers})
    ->Args({150, kTables})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
