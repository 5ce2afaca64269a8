// Restores into real migrated database files: what a full and a catalogue restore replace, what
// they keep, how they fail without changing anything, and export -> restore -> export.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "platform/db/db_fixture.h"
#include "platform/db/migrate.h"
#include "platform/db/seed.h"
#include "repository/sqlite/tx_fixture.h"
#include "service/dump/catalog_export.h"
#include "service/dump/dump_codec.h"
#include "service/dump/dump_restore.h"
#include "service/dump/kept_products.h"

namespace pos::dump {
namespace {

using db::testing::Snapshot;

// 22:30 on 1 March 2026 in Santiago (UTC-3): already 2 March in UTC.
Time EveningSale() {
  // Civil time is read in the zone of the process, so this gives the intended instant only after
  // SetUp has set TZ.
  return *Time::FromLocalCivil(Civil{2026, 3, 1, 22, 30, 0, 0});
}

std::string SnapshotOf(const db::Database& d) {
  // The text serves to compare a database before and after a restore. A failed snapshot gives a
  // marker instead of stopping the test.
  auto s = d.WithConn([](db::Conn& c) -> Result<std::string> { return Snapshot(c); });
  return s.value_or("<error>");
}

// Restores run against real files. The base fixture supplies one pair of databases, which target_
// points at; FreshPair adds empty pairs to restore into, and SourceFor exports from either. The
// clocks of source and target are fixed, so two exports can be compared byte for byte and the
// names of the backup copies are known in advance.
class DumpRestore : public sqlite::txtest::TxRepoTest {
 protected:
  void SetUp() override {
    // The zone is set before the base fixture runs, so whatever it does with times already happens
    // in Santiago time.
    setenv("TZ", "America/Santiago", 1);
    tzset();
    TxRepoTest::SetUp();
    // Copies mt_db_ and tx_db_ as they stand at this point, so it comes after the base SetUp.
    target_ = TargetFor(mt_db_, tx_db_, dir_->path() + "/asistente.json");
    // Only target_ gets a gate. Targets built by TargetFor for a fresh pair keep the default.
    target_.gate = &gate_;
  }
  void TearDown() override {
    // The extra pairs live in folders under dir_, so they are closed before the base fixture takes
    // its own things down.
    for (auto& d : extra_) d.Close();
    TxRepoTest::TearDown();
  }

  RestoreTarget TargetFor(const db::MtDB& mt, const db::TxDB& tx, const std::string& side) {
    RestoreTarget t;
    t.mt = mt;
    t.tx = tx;
    t.sync_files = {side};
    t.backup_dir = dir_->path() + "/bk";
    // Counting the calls lets a test tell a restore that announced new data from one that was
    // refused.
    t.republish = [this] { ++republished_; };
    // A constant clock: backup copies are named after it, and two restores fall in the same second
    // on purpose.
    t.now = [] { return EveningSale(); };
    return t;
  }
  DumpSource SourceFor(const db::MtDB& mt, const db::TxDB& tx, const std::string& side) {
    DumpSource s;
    s.mt = mt;
    s.tx = tx;
    s.sync_files = {side};
    s.branch = "branch-1";
    // exported_at is part of the written file, so a moving clock would make two exports of equal
    // data differ.
    s.now = [] { return Time::FromUnix(1772377445); };
    s.pin_hashes = true;  // whole copies, as a till pulling with the key gets them
    return s;
  }

  // Another migrated, empty pair in its own folder.
  void FreshPair(const std::string& name, db::MtDB& mt, db::TxDB& tx) {
    std::filesystem::create_directories(dir_->path() + "/" + name);
    auto m = db::OpenMtDB(dir_->path() + "/" + name + "/pos-mt.db");
    ASSERT_TRUE(m) << m.error().Message();
    auto t = db::OpenTxDB(dir_->path() + "/" + name + "/pos-tx.db");
    ASSERT_TRUE(t) << t.error().Message();
    // Migrated but not seeded: the tables exist and hold none of the till's data, so what a later
    // export finds there came from the restore.
    ASSERT_TRUE(db::MigrateMt(*m));
    ASSERT_TRUE(db::MigrateTx(*t));
    // The caller's handles are set only once both databases are open and migrated. A failed ASSERT
    // above returns to the test with the handles still as they were passed in.
    mt = *m;
    tx = *t;
    // Kept so that TearDown can close them; the tests do not close a fresh pair themselves.
    extra_.push_back(*m);
    extra_.push_back(*t);
  }

  // A till with its seeded catalogue, stock, a count template and one evening sale.
  void SeedTill() {
    db::SeedSettings s{"company-1", "Heladería", "76.000.000-0", "branch-1", "Centro",
                       "Calle 1",   "term-1",    "Caja 1",       "1234"};
    ASSERT_TRUE(db::SeedOperationalData(mt_db_, &s));
    ASSERT_TRUE(db::SeedDemoData(mt_db_, &s));
    // Adds a stock row for each product that lacks one. The update below then sets every row to 7,
    // a figure a later check can recognise as stock that survived a restore.
    Exec(mt_db_,
         "INSERT INTO stock (id, product_id, stock_fisico, stock_logico) SELECT 'st-' || id, id, "
         "7, 7 FROM products WHERE id NOT IN (SELECT product_id FROM stock)");
    Exec(mt_db_, "UPDATE stock SET stock_fisico = 7, stock_logico = 7");
    Exec(mt_db_, "INSERT INTO count_templates (id, name) VALUES ('tpl-1', 'Semanal')");
    // One template line per product, so a restore that drops products has lines to clean up.
    Exec(mt_db_,
         "INSERT INTO count_template_items (id, template_id, product_id) SELECT 'ti-' || id, "
         "'tpl-1', id FROM products");
    // Parents go in before children: shift, sale, line, payment. The figures agree with each
    // other: 3 x 135000 = 405000, and 500000 paid leaves 95000 of change.
    ASSERT_TRUE(tx_db_.Exec(
        "INSERT INTO shifts (id, terminal_id, cashier_id, opened_at) VALUES ('shift-1', "
        "'term-1', 'cashier-001', ?)",
        EveningSale()));
    ASSERT_TRUE(tx_db_.Exec(
        "INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number, subtotal, total, "
        "status, created_at, updated_at) VALUES ('sale-1', 'term-1', 'shift-1', 'cashier-001', "
        "1001, 405000, 405000, 'completed', ?, ?)",
        EveningSale(), EveningSale()));
    ASSERT_TRUE(tx_db_.Exec(
        "INSERT INTO sale_items (id, sale_id, product_id, product_name, quantity, unit_price, "
        "subtotal, total, created_at) VALUES ('line-1', 'sale-1', 'prod-001', 'Helado', 3, "
        "135000, 405000, 405000, ?)",
        EveningSale()));
    ASSERT_TRUE(tx_db_.Exec(
        "INSERT INTO payments (id, sale_id, method, amount, change_given, created_at) VALUES "
        "('pay-1', 'sale-1', 'cash', 500000, 95000, ?)",
        EveningSale()));
  }

  // Every user table of both databases, in restore order.
  std::vector<std::string> AllTables() {
    std::vector<std::string> names;
    for (const db::Database* d :
         {static_cast<const db::Database*>(&mt_db_), static_cast<const db::Database*>(&tx_db_)}) {
      auto listed = d->WithConn([](db::Conn& c) { return db::ListUserTables(c); });
      EXPECT_TRUE(listed);
      for (auto& n : listed.value_or(std::vector<std::string>{})) names.push_back(n);
    }
    // The names of both databases are put into one list, which is sorted so that a single dump can
    // cover them in restore order.
    return OrderTablesForRestore(names);
  }

  std::string FullDumpOf(const DumpSource& source, const std::vector<std::string>& tables) {
    // The source label matters on the way back: a document marked queltpos-catalog is refused by a
    // full restore, this one is taken.
    auto d = ExportDatabaseJSONTables(source, tables, "queltpos-full");
    EXPECT_TRUE(d) << d.error().Message();
    return d ? WriteDatabaseDumpJSON(*d) : "";
  }

  // Gives -1 when the query fails. The failure is recorded as well, so a test that happens to
  // expect -1 does not pass by accident.
  static int64_t Int(const db::Database& d, const std::string& sql) {
    auto n = d.QueryInt(sql);
    EXPECT_TRUE(n) << sql << ": " << n.error().Message();
    return n.value_or(-1);
  }

  RestoreTarget target_;
  // Held by the test itself where a restore has to find the till busy.
  db::MaintenanceGate gate_;
  std::atomic<int> republished_{0};
  std::vector<db::Database> extra_;
};

TEST_F(DumpRestore, CatalogueExportRestoredIntoAFreshPairExportsTheSameBytes) {
  SeedTill();
  auto first = WriteCatalogJSON(SourceFor(mt_db_, tx_db_, dir_->path() + "/asistente.json"));
  ASSERT_TRUE(first) << first.error().Message();

  db::MtDB mt;
  db::TxDB tx;
  FreshPair("fresh", mt, tx);
  auto report =
      ImportCatalogJSON(TargetFor(mt, tx, dir_->path() + "/fresh/asistente.json"), *first);
  ASSERT_TRUE(report) << report.error().Message();
  EXPECT_GT(report->rows, 0);
  // A catalogue import reports no backup copies, unlike a full restore into the same kind of
  // target.
  EXPECT_TRUE(report->backups.empty());

  auto again = WriteCatalogJSON(SourceFor(mt, tx, dir_->path() + "/fresh/asistente.json"));
  ASSERT_TRUE(again) << again.error().Message();
  // Equal bytes mean the restore lost and added nothing that the catalogue export shows, header
  // and version included.
  EXPECT_EQ(*again, *first);
}

TEST_F(DumpRestore, FullDumpRestoredIntoAFreshPairExportsTheSameBytes) {
  SeedTill();
  // Written before the export so that the side file travels in the dump too.
  ASSERT_TRUE(files::WriteAtomic(dir_->path() + "/asistente.json", "{\"flujos\":[]}\n", 0644));
  // The list is taken once and used for both exports, so a difference in bytes can only come from
  // the data.
  const auto tables = AllTables();
  const std::string first =
      FullDumpOf(SourceFor(mt_db_, tx_db_, dir_->path() + "/asistente.json"), tables);

  db::MtDB mt;
  db::TxDB tx;
  FreshPair("fresh", mt, tx);
  auto report =
      ImportDatabaseJSON(TargetFor(mt, tx, dir_->path() + "/fresh/asistente.json"), first);
  ASSERT_TRUE(report) << report.error().Message();
  // One restore announces itself once, however many tables it replaced.
  EXPECT_EQ(republished_, 1);
  EXPECT_EQ(files::Read(dir_->path() + "/fresh/asistente.json").value_or(""), "{\"flujos\":[]}\n");

  // The dates make the whole trip here: local text in the first pair, UTC in the dump, local text
  // again in the second.
  EXPECT_EQ(FullDumpOf(SourceFor(mt, tx, dir_->path() + "/fresh/asistente.json"), tables), first);
}

// A sale's document type travels in the dump; a dump older than the column restores its sales
// without one (read then as the setting); a type no till makes is refused.
TEST_F(DumpRestore, TheSalesDocumentTypeTravelsAndOldDumpsStillRestore) {
  SeedTill();
  ASSERT_TRUE(tx_db_.Exec("UPDATE sales SET document_type = 41"));
  const auto tables = AllTables();
  const std::string dump =
      FullDumpOf(SourceFor(mt_db_, tx_db_, dir_->path() + "/asistente.json"), tables);
  // The comma belongs to the search text: cutting it out along with the member leaves valid JSON.
  // This relies on document_type not being the last column of the row.
  const std::string typed = "\"document_type\": 41,";
  ASSERT_NE(dump.find(typed), std::string::npos) << dump;
  struct Case {
    const char* name;
    std::string doc;
    int64_t stored;  // -1: refused
  };
  std::string old_dump = dump, invoice = dump;
  // Imitates a dump made before the column existed. There is a single sale, so removing the first
  // match is enough.
  old_dump.erase(old_dump.find(typed), typed.size());
  invoice.replace(invoice.find(typed), typed.size(), "\"document_type\": 33,");
  // A row without the member is stored as 0, while 33 is a number like 41 but not a type the
  // restore accepts.
  const Case cases[] = {{"typed", dump, 41}, {"older", old_dump, 0}, {"an invoice", invoice, -1}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db::MtDB mt;
    db::TxDB tx;
    // Each case gets its own folder and empty pair, so a sale left by one cannot answer for the
    // next.
    const std::string folder = "typed-" + std::to_string(++n);
    FreshPair(folder, mt, tx);
    auto report = ImportDatabaseJSON(
        TargetFor(mt, tx, dir_->path() + "/" + folder + "/asistente.json"), c.doc);
    if (c.stored < 0) {
      ASSERT_FALSE(report);
      // Only part of the message is checked, since it also says where in the dump the value
      // stands.
      EXPECT_NE(report.error().Message().find("tipo de documento 33 desconocido"),
                std::string::npos)
          << report.error().Message();
      continue;
    }
    ASSERT_TRUE(report) << report.error().Message();
    EXPECT_EQ(Int(tx, "SELECT document_type FROM sales WHERE id = 'sale-1'"), c.stored);
  }
}

TEST_F(DumpRestore, AnEveningSaleKeepsItsDayInThePanel) {
  SeedTill();
  const std::string dump = FullDumpOf(SourceFor(mt_db_, tx_db_, dir_->path() + "/asistente.json"),
                                      {"shifts", "sales", "sale_items", "payments"});
  // 22:30 at UTC-3 is 01:30 of the next day in UTC. A restore that stored this text unchanged
  // would move the sale to 2 March.
  EXPECT_NE(dump.find("\"created_at\": \"2026-03-02T01:30:00Z\""), std::string::npos)
      << "the dump holds UTC";

  db::MtDB mt;
  db::TxDB tx;
  FreshPair("fresh", mt, tx);
  auto report = ImportDatabaseJSON(TargetFor(mt, tx, dir_->path() + "/fresh/asistente.json"), dump);
  ASSERT_TRUE(report) << report.error().Message();
  // One row each for the shift, the sale, its line and its payment.
  EXPECT_EQ(report->rows, 4);
  // The panel's day and time of a sale: the first characters of its stored creation time.
  EXPECT_EQ(Int(tx,
                "SELECT COUNT(*) FROM sales WHERE substr(created_at,1,10) BETWEEN '2026-03-01' "
                "AND '2026-03-01' AND status='completed'"),
            1);
  // Characters 12 to 19 of the stored text are the local time of day.
  auto time = tx.QueryOne("SELECT substr(created_at,12,8) FROM sales",
                          [](db::Row& r) { return r.Text(0); });
  EXPECT_EQ(time.value_or(""), "22:30:00");
}

TEST_F(DumpRestore, FullRestoreCopiesBothDatabasesFirst) {
  SeedTill();
  const std::string dump =
      FullDumpOf(SourceFor(mt_db_, tx_db_, dir_->path() + "/asistente.json"), AllTables());
  // The sale is removed after the dump was taken, so finding one sale further down proves that the
  // restore brought it back.
  Exec(tx_db_, "DELETE FROM payments; DELETE FROM sale_items; DELETE FROM sales");
  auto report = ImportDatabaseJSON(target_, dump);
  ASSERT_TRUE(report) << report.error().Message();
  // Both databases are copied, master first and then transactions. The file names carry the local
  // time of the target's clock, 22:30:00 on 1 March 2026.
  ASSERT_EQ(report->backups.size(), 2u);
  EXPECT_EQ(report->backups[0],
            dir_->path() + "/bk/pos-mt-antes-de-restaurar-20260301-223000.sqlite3");
  EXPECT_EQ(report->backups[1],
            dir_->path() + "/bk/pos-tx-antes-de-restaurar-20260301-223000.sqlite3");
  for (const auto& path : report->backups) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The copies hold everything in the databases, so only the owner may read or write them.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
  EXPECT_EQ(Count(tx_db_, "sales"), 1);
  EXPECT_EQ(RestoreMessage(*report), "Restauración completada: " + std::to_string(report->rows) +
                                         " filas importadas. Copias previas: " +
                                         report->backups[0] + ", " + report->backups[1] + ".");

  // A second restore in the same second keeps both earlier copies.
  auto second = ImportDatabaseJSON(target_, dump);
  // The clock has not moved, so the plain name is already taken. The new copy gets the suffix -2
  // instead of replacing the older one.
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(second->backups[0],
            dir_->path() + "/bk/pos-mt-antes-de-restaurar-20260301-223000-2.sqlite3");
}

TEST_F(DumpRestore, RefusedRestoresChangeNeitherDatabase) {
  SeedTill();
  // A real export, so the first case is refused for what it is, a catalogue, and not for a flaw in
  // a handmade text.
  const std::string catalogue =
      WriteCatalogJSON(SourceFor(mt_db_, tx_db_, dir_->path() + "/asistente.json")).value_or("");
  // The two fragments are valid rows. Most cases put them ahead of the bad row, so good rows are
  // on their way in when the restore fails.
  const std::string category = R"({"id":"cat-9","name":"Nueva"})";
  const std::string product =
      R"({"id":"p-9","category_id":"cat-9","sku":"N-1","name":"Nuevo","price":1000})";
  struct Case {
    const char* name;
    std::string doc;
    std::string error;  // prefix
  };
  // Errors of a cell name the table, the row counted from 1 and, where there is one, the column.
  // The case where the sale fails puts correct categories and products first: they belong to the
  // master database and the sale to the other, so a failure in the second must also undo the
  // first. The unknown table whose name contains SQL checks that names from the file are matched
  // against the schema, not run.
  const std::vector<Case> cases = {
      {"catalogue in a full restore", catalogue,
       "este archivo contiene solo catalogo; use la opcion Pull"},
      {"unsupported version", R"({"meta":{"version":"2"},"tables":{"products":[]}})",
       "version de respaldo no soportada: 2"},
      {"no tables", R"({"meta":{"version":"1"},"tables":{}})", "el archivo no contiene tablas"},
      {"no known table", R"({"tables":{"ghost":[{"a":1}],"products\"; DROP TABLE sales; --":[]}})",
       "el archivo no contiene tablas compatibles"},
      {"transaction database fails",
       R"({"table_order":["categories","products","sales"],"tables":{"categories":[)" + category +
           R"(],"products":[)" + product + R"(],"sales":[{"id":"s-9","folio_number":1}]}})",
       "restaurando sales: fila 1: falta el valor obligatorio de la columna "},
      {"broken reference",
       R"({"table_order":["categories","products","sale_items"],"tables":{"categories":[)" +
           category + R"(],"products":[)" + product +
           R"(],"sale_items":[{"id":"l-1","sale_id":"nowhere","product_id":"p-9",)"
           R"("product_name":"Nuevo","unit_price":1000,"subtotal":1000,"total":1000}]}})",
       "restaurando sale_items: fila 1, columna sale_id: la línea es de la venta \"nowhere\", "
       "que no está entre las filas de sales"},
      // A full restore empties every table and fills it in the file's order: the rowid the
      // check finds is the row of the file.
      {"a product of a category the dump lacks",
       R"({"tables":{"categories":[)" + category + R"(],"products":[)" + product +
           R"(,{"id":"p-10","category_id":"ghost","sku":"N-2","name":"Huerfano","price":1}]}})",
       "restaurando products: fila 2 (id \"p-10\"), columna category_id: \"ghost\" no existe en "
       "la tabla categories"},
      {"a year-0 date",
       R"({"tables":{"categories":[{"id":"cat-9","name":"Nueva",)"
       R"("created_at":"0000-01-01T00:00:00Z"}]}})",
       "restaurando categories: fila 1, columna created_at: la fecha y hora "
       "«0000-01-01T00:00:00Z» está fuera de rango (del año 1 al 9999)"},
      {"list as a value", R"({"tables":{"categories":[{"id":"cat-9","name":["no"]}]}})",
       "restaurando categories: fila 1, columna name: una lista u objeto no se puede guardar en "
       "una columna"},
      {"a second document after the dump",
       R"({"tables":{"categories":[)" + category + R"(]}} {"tables":{"categories":[]}})",
       "parseando JSON: hay datos después del documento"},
      {"a negative price",
       R"({"tables":{"categories":[)" + category +
           R"(],"products":[{"id":"p-9","category_id":"cat-9","sku":"N-1","name":"Nuevo",)"
           R"("price":-500}]}})",
       "restaurando products: fila 1, columna price: el monto no puede ser negativo"},
      {"a price past the ceiling, second row",
       R"({"tables":{"categories":[)" + category + R"(],"products":[)" + product +
           R"(,{"id":"p-10","category_id":"cat-9","sku":"N-2","name":"Caro",)"
           R"("price":1180591620717411303424}]}})",
       "restaurando products: fila 2, columna price: el monto está fuera de rango (máximo "
       "$1.000.000.000)"},
      {"a tax rate of -19 %",
       R"({"tables":{"categories":[)" + category + R"(],"products":[)" + product +
           R"(,{"id":"p-10","category_id":"cat-9","sku":"N-2","name":"Raro","tax_rate":-1900}]}})",
       "restaurando products: fila 2, columna tax_rate: la tasa de impuesto -1.900 está fuera de "
       "rango (de 0 a 10.000, es decir de 0 % a 100 %)"},
      {"a tax rate of 10^15",
       R"({"tables":{"categories":[)" + category +
           R"(],"products":[{"id":"p-9","category_id":"cat-9","sku":"N-1","name":"Nuevo",)"
           R"("tax_rate":1e15}]}})",
       "restaurando products: fila 1, columna tax_rate: la tasa de impuesto "
       "1.000.000.000.000.000 está fuera de rango"},
      {"a tax rate in words",
       R"({"tables":{"categories":[)" + category +
           R"(],"products":[{"id":"p-9","category_id":"cat-9","sku":"N-1","name":"Nuevo",)"
           R"("tax_rate":"diecinueve"}]}})",
       "restaurando products: fila 1, columna tax_rate: la tasa no es un número entero"},
      {"a price that is no number",
       R"({"tables":{"categories":[)" + category + R"(],"products":[)" + product +
           R"(,{"id":"p-10","category_id":"cat-9","sku":"N-2","name":"Raro","price":"abc"}]}})",
       "restaurando products: fila 2, columna price: el monto no es un número entero"},
      {"two users of one name",
       R"({"tables":{"cashiers":[{"id":"c-1","branch_id":"branch-1","name":"Juan Perez",)"
       R"("pin":"1111","role":"cajero"},{"id":"c-2","branch_id":"branch-1",)"
       R"("name":" juan PEREZ","pin":"2222","role":"cajero","is_active":0}]}})",
       "restaurando cashiers: Ya existe un usuario con el nombre Juan Perez (juan PEREZ)"},
      // A sale id the centre refuses would be sent again at every push.
      {"a sale id the centre refuses",
       R"({"tables":{"sales":[{"id":"venta é","terminal_id":"t-1","folio_number":1}]}})",
       "restaurando sales: fila 1, columna id: el id solo admite letras sin tilde, dígitos, «-» y "
       "«_»"},
      {"a payment in the transaction database",
       R"({"tables":{"payments":[{"id":"pay-1","sale_id":"s-1","method":"cash",)"
       R"("amount":12.5}]}})",
       "restaurando payments: fila 1, columna amount: el monto no es un número entero"},
  };
  // Taken after the catalogue export above, so only the restores that follow could make a
  // difference.
  const std::string mt_before = SnapshotOf(mt_db_);
  const std::string tx_before = SnapshotOf(tx_db_);
  for (const auto& c : cases) {
    // The same target serves every case, so each one also checks that the refusal before it left
    // the databases usable.
    auto r = ImportDatabaseJSON(target_, c.doc);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Message().starts_with(c.error)) << c.name << ": " << r.error().Message();
    EXPECT_EQ(SnapshotOf(mt_db_), mt_before) << c.name;
    // Both databases are compared for each case, even when the document names tables of only one
    // of them.
    EXPECT_EQ(SnapshotOf(tx_db_), tx_before) << c.name;
  }
  // A refused restore must not announce anything, because nothing has changed.
  EXPECT_EQ(republished_, 0);
  // The connections the refused restores used went back with foreign keys on.
  EXPECT_EQ(Int(mt_db_, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(Int(tx_db_, "PRAGMA foreign_keys"), 1);

  // A catalogue (which replaces the users) brings two of one name.
  auto clash = ImportCatalogJSON(
      target_, R"({"meta": {"source": "queltpos-catalog"}, "tables": {"cashiers": [)"
               R"({"id": "cashier-009", "name": "Rosa", "pin": "1111", "role": "cajero",)"
               R"( "branch_id": "branch-1"}, {"id": "cashier-010", "name": " ROSA", "pin": "2222",)"
               R"( "role": "cajero", "branch_id": "branch-1"}]}})");
  ASSERT_FALSE(clash);
  // Names are compared without case and without outer blanks, so "Rosa" and " ROSA" clash; the
  // message quotes the second one trimmed.
  EXPECT_EQ(clash.error().Message(),
            "restaurando cashiers: Ya existe un usuario con el nombre Rosa (ROSA)");
  EXPECT_EQ(SnapshotOf(mt_db_), mt_before);

  // A catalogue's dates pass the same door as a full restore's.
  auto year_zero = ImportCatalogJSON(
      target_, R"({"meta": {"source": "queltpos-catalog"}, "tables": {"categories": [)" + category +
                   R"(], "products": [{"id": "p-9", "category_id": "cat-9", "sku": "N-1",)"
                   R"( "name": "Nuevo", "price": 1000, "updated_at": "0000-01-01T00:00:00Z"}]}})");
  ASSERT_FALSE(year_zero);
  EXPECT_EQ(year_zero.error().Message(),
            "restaurando products: fila 1, columna updated_at: la fecha y hora "
            "«0000-01-01T00:00:00Z» está fuera de rango (del año 1 al 9999)");
  EXPECT_EQ(SnapshotOf(mt_db_), mt_before);

  // The pointer form must answer a null with an error instead of reading through it.
  auto empty = ImportCatalogDump(target_, nullptr);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "dump vacío");
  // Sales are a table the till knows, but not one of the catalogue, so nothing importable is left.
  auto sales_only = ImportCatalogJSON(target_, R"({"tables":{"sales":[]}})");
  ASSERT_FALSE(sales_only);
  EXPECT_EQ(sales_only.error().Message(), "el archivo no contiene tablas de catalogo compatibles");
  // The document is a catalogue, which a full restore refuses with another message. Getting this
  // one shows that the databases are checked first.
  auto unconfigured = ImportDatabaseJSON(RestoreTarget{}, catalogue);
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(unconfigured.error().Message(), "database not configured");
}

TEST_F(DumpRestore, AFullDumpWithoutTransactionTablesKeepsTheSales) {
  SeedTill();
  auto r = ImportDatabaseJSON(
      target_, R"({"tables":{"categories":[{"id":"cat-9","name":"Nueva"}],"customers":[]}})");
  ASSERT_TRUE(r) << r.error().Message();
  // Only rows of the dump are counted. The product that is kept, checked below, does not add to
  // the figure.
  EXPECT_EQ(r->rows, 1);
  EXPECT_EQ(Count(tx_db_, "sales"), 1);
  // The master database is replaced whole, but for the product those sales name, kept switched
  // off with its category.
  EXPECT_EQ(Count(mt_db_, "products"), 1);
  EXPECT_EQ(Int(mt_db_, "SELECT COUNT(*) FROM products WHERE id = 'prod-001' AND is_active = 0"),
            1);
  // The new category and the one the kept product belongs to.
  EXPECT_EQ(Count(mt_db_, "categories"), 2);
}

TEST_F(DumpRestore, AFileIsReadAsOneReadingOfTheWholeDocumentWouldReadIt) {
  // Members in any order and in any case, and members of no meaning: what one whole reading
  // keeps is what the stream inserts.
  const std::string path = dir_->path() + "/dump.json";
  // The tables come before the header, customers before categories, and a null stands where a row
  // could be. The null is skipped, which leaves one customer and two categories: 3 rows.
  ASSERT_TRUE(files::WriteAtomic(path, R"({
    "TABLES": {
      "customers": [{"id": "cu-1", "name": "Ana", "tags": null}],
      "categories": [{"id": "cat-1", "name": "Uno"}, null, {"id": "cat-2", "name": "Dos"}]
    },
    "meta": {"version": "1", "source": "otra-caja"},
    "extra": {"anything": [1, 2, {"deep": true}]}
  })",
                                 0600));
  auto r = ImportDatabaseFile(target_, path);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->rows, 3);
  EXPECT_EQ(Int(mt_db_, "SELECT COUNT(*) FROM categories WHERE id IN ('cat-1', 'cat-2')"), 2);
  EXPECT_EQ(Count(mt_db_, "categories"), 2);
  EXPECT_EQ(Count(mt_db_, "customers"), 1);

  struct Case {
    const char* name;
    const char* doc;
    const char* error;
  };
  // The first case is hard for a reader that works as a stream: rows come by before the source
  // that forbids them, so nothing may be final until the end has been read. The torn text is 37
  // characters long, hence column 38. Keys given twice are refused at every depth, even in a
  // member that is otherwise ignored.
  const Case refused[] = {
      {"catalogue source after its tables",
       R"({"tables": {"categories": []}, "meta": {"source": "queltpos-catalog"}})",
       "este archivo contiene solo catalogo; use la opcion Pull"},
      {"torn", R"({"tables": {"categories": [{"id": "x")",
       "parseando JSON: línea 1, columna 38: el documento termina antes de tiempo (se esperaba "
       "«,» o «}»)"},
      {"a row that is no object", R"({"tables": {"categories": [1]}})",
       "parseando JSON: se esperaba un objeto en «tables.categories[0]», no un número"},
      {"a later version", R"({"meta": {"version": "2"}, "tables": {"categories": []}})",
       "version de respaldo no soportada: 2"},
      {"no tables", R"({"meta": {}})", "el archivo no contiene tablas"},
      // Two things said under one name: read as the last, the second "tables" would empty
      // every table, cashiers included.
      {"tables twice",
       R"({"tables": {"categories": [{"id": "c", "name": "C"}]}, "tables": {"customers": []}})",
       "parseando JSON: la clave «tables» aparece dos veces"},
      {"tables twice in two cases", R"({"tables": {"categories": []}, "Tables": {}})",
       "parseando JSON: la clave «tables» aparece dos veces"},
      {"a table twice", R"({"tables": {"categories": [], "customers": [], "categories": []}})",
       "parseando JSON: la clave «categories» aparece dos veces"},
      {"a column twice in the second row",
       R"({"tables": {"categories": [{"id": "c", "name": "C"}, {"id": "d", "id": "e"}]}})",
       "parseando JSON: la clave «id» aparece dos veces"},
      {"a key twice in a member of no meaning",
       R"({"tables": {"categories": []}, "extra": [{"a": 1, "a": 2}]})",
       "parseando JSON: la clave «a» aparece dos veces"},
      {"meta twice", R"({"meta": {}, "tables": {"categories": []}, "META": {}})",
       "parseando JSON: la clave «meta» aparece dos veces"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(files::WriteAtomic(path, c.doc, 0600));
    auto bad = ImportDatabaseFile(target_, path);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().Message().starts_with(c.error)) << bad.error().Message();
    // The two categories are those of the good import above, which each refused file has to leave
    // in place.
    EXPECT_EQ(Count(mt_db_, "categories"), 2) << "nothing changed";
  }
  auto missing = ImportDatabaseFile(target_, dir_->path() + "/none.json");
  ASSERT_FALSE(missing);
  // A file that cannot be opened is reported as such, before any JSON error could arise.
  EXPECT_TRUE(missing.error().Message().starts_with("abriendo ")) << missing.error().Message();
}

TEST_F(DumpRestore, ACashierWithoutAPinKeepsTheOneItHas) {
  SeedTill();
  // A known hash, so that the check below can tell a kept PIN from a new or an empty one.
  Exec(mt_db_,
       "UPDATE cashiers SET pin = '$2b$10$N9qo8uLOickgx2ZMRZoMyeIjZAgcfl7p92ldGxad68LJZdL17lhWy' "
       "WHERE id = 'cashier-001'");
  // Three ways a PIN can arrive: left out for a cashier who already exists, empty for a new one,
  // and given.
  const std::string doc = R"({"meta": {"source": "queltpos-catalog"}, "tables": {"cashiers": [
      {"id": "cashier-001", "name": "Cajero Prueba", "role": "cajero", "branch_id": "branch-1"},
      {"id": "cashier-002", "name": "Nueva", "pin": "", "role": "cajero", "branch_id": "branch-1"},
      {"id": "cashier-003", "name": "Con PIN", "pin": "$2b$10$abcdefghijklmnopqrstuuN9qo8uLOickgx2ZMRZoMyeIjZAgcfl7p9", "role": "cajero", "branch_id": "branch-1"}]}})";
  auto r = ImportCatalogJSON(target_, doc);
  ASSERT_TRUE(r) << r.error().Message();
  auto pin_of = [&](const std::string& id) {
    return mt_db_
        .QueryOne(
            "SELECT pin FROM cashiers WHERE id = ?", [](db::Row& row) { return row.Text(0); }, id)
        .value_or("<none>");
  };
  // The cashiers are replaced by the import, so the old PIN has to be carried over to the new row
  // of the same id.
  EXPECT_EQ(pin_of("cashier-001"), "$2b$10$N9qo8uLOickgx2ZMRZoMyeIjZAgcfl7p92ldGxad68LJZdL17lhWy");
  EXPECT_EQ(pin_of("cashier-002"), "") << "nobody to keep a PIN from";
  EXPECT_EQ(pin_of("cashier-003"),
            "$2b$10$abcdefghijklmnopqrstuuN9qo8uLOickgx2ZMRZoMyeIjZAgcfl7p9");
}

TEST_F(DumpRestore, OnlyNamesOfTheSchemaReachTheDatabase) {
  auto r = ImportDatabaseJSON(target_, R"({
    "table_order": ["categories", "categories", "customers"],
    "tables": {
      "categories": [
        {"id": "cat-1", "name": "Uno", "color\" TEXT); DROP TABLE products; --": "x", "extra": 1},
        {},
        {"nothing": "here"},
        {"id": "cat-2", "name": "Dos", "sort_order": 2}
      ],
      "customers": [{"id": "cu-1", "name": "Ana", "is_vip": true}],
      "payment_methods": [{"id": "pm-1", "code": "cash", "label": "Efectivo"}]
    }})");
  ASSERT_TRUE(r) << r.error().Message();
  // Two categories and one customer. The row {} and the row holding only "nothing" both end up
  // without a known column; the hostile column name and "extra" are dropped from a row that
  // otherwise goes in.
  EXPECT_EQ(r->rows, 3) << "empty rows are skipped and not counted; a repeated table goes in once";
  EXPECT_EQ(Int(mt_db_, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'products'"), 1);
  EXPECT_EQ(Int(mt_db_, "SELECT sort_order FROM categories WHERE id = 'cat-2'"), 2);
  // A JSON true is stored as 1.
  EXPECT_EQ(Int(mt_db_, "SELECT is_vip FROM customers"), 1);
  // Once a dump has a table_order, it decides: a table that has rows but is not listed stays out.
  EXPECT_EQ(Count(mt_db_, "payment_methods"), 0) << "not in table_order";
  // A column the row leaves out takes its default.
  EXPECT_EQ(Int(mt_db_, "SELECT COUNT(*) FROM categories WHERE created_at IS NOT NULL"), 2);
}

TEST_F(DumpRestore, CatalogueRestoreMendsStockAndKeepsWhatItDoesNotHold) {
  SeedTill();
  // The lowest id is picked from the seeded data, so the new catalogue can name a product the till
  // already has.
  auto kept = mt_db_.QueryOne("SELECT id FROM products ORDER BY id LIMIT 1",
                              [](db::Row& r) { return r.Text(0); });
  ASSERT_TRUE(kept);
  const int64_t customers = Count(mt_db_, "customers");
  const int64_t sales = Count(tx_db_, "sales");
  // The raw string is interrupted to put that id in. Promotions are given as an empty list and
  // customers not at all, which are two different requests: replace with nothing, and leave alone.
  const std::string doc = R"({"meta":{"source":"queltpos-catalog"},"table_order":["products",
    "promotions","sales"],"tables":{"products":[
      {"id":")" + *kept + R"(","category_id":"x","sku":"A","name":"Se queda","price":100},
      {"id":"p-new","category_id":"x","sku":"B","name":"Nuevo","price":200}],
    "promotions":[],"sales":[]}})";
  auto r = ImportCatalogJSON(target_, doc);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->rows, 2);
  EXPECT_EQ(Count(mt_db_, "products"), 2);
  EXPECT_EQ(Count(mt_db_, "promotions"), 0);
  EXPECT_EQ(Count(mt_db_, "customers"), customers);
  // Sales are listed in the document, even as an empty list, but a catalogue import does not touch
  // them.
  EXPECT_EQ(Count(tx_db_, "sales"), sales);
  // Stock follows the products: rows of products that are gone are removed, the product that stays
  // keeps its 7, and the new one gets a row with both figures at 0.
  EXPECT_EQ(Count(mt_db_, "stock"), 2);
  EXPECT_EQ(Int(mt_db_, "SELECT stock_fisico FROM stock WHERE product_id = '" + *kept + "'"), 7);
  EXPECT_EQ(Int(mt_db_, "SELECT stock_fisico + stock_logico FROM stock WHERE product_id = 'p-new'"),
            0);
  // Template lines of products that went are removed as well; only the line of the kept one
  // remains.
  EXPECT_EQ(Count(mt_db_, "count_template_items"), 1);
  // Products and promotions changed: what the selling screen holds of them is read again.
  EXPECT_EQ(republished_, 1);

  auto with_methods = ImportCatalogJSON(
      target_, R"({"tables":{"payment_methods":[{"id":"pm-9","code":"qr","label":"QR"}]}})");
  ASSERT_TRUE(with_methods) << with_methods.error().Message();
  // Payment methods alone are enough to call republish; the document held no products.
  EXPECT_EQ(republished_, 2);
}

// A catalogue import never deletes a product this till sold or moved in stock: left out, it
// stays switched off with its stock, its category comes back switched off when the catalogue
// drops that too, neither they nor their stock point at a missing row, and the report names what it
// kept.
TEST_F(DumpRestore, ACatalogueNeverDeletesAProductWithSalesOrStockHistory) {
  SeedTill();  // prod-001 sold
  // prod-002 has no sale, only this movement, so each of the two products is kept for a different
  // reason.
  Exec(mt_db_,
       "INSERT INTO stock_history (id, stock_id, product_id, type, quantity) SELECT 'h-1', id, "
       "product_id, 'adjustment', -1 FROM stock WHERE product_id = 'prod-002'");
  auto text = [&](const std::string& sql) {
    return mt_db_.QueryOne(sql, [](db::Row& r) { return r.Text(0); }).value_or("");
  };
  const std::string sold = text("SELECT name FROM products WHERE id = 'prod-001'");
  const std::string moved = text("SELECT name FROM products WHERE id = 'prod-002'");
  const std::string category = text("SELECT category_id FROM products WHERE id = 'prod-001'");
  std::vector<std::string> names = {sold, moved};
  // The report lists the names sorted, so the expected ones are sorted as well.
  std::sort(names.begin(), names.end());
  const int64_t history = Count(mt_db_, "stock_history");

  // The rounds run on the same till, so the second starts from what the first left. The two
  // products are already switched off by then and must still be kept and reported.
  for (const bool with_categories : {false, true}) {
    SCOPED_TRACE(with_categories ? "categories replaced too" : "products only");
    // In the first round the new product uses the existing category, which stays active. In the
    // second the document brings its own category x and leaves the old one out.
    const std::string doc =
        std::string(R"({"meta":{"source":"queltpos-catalog"},"tables":{"products":[)") +
        R"({"id":"p-new","category_id":")" + (with_categories ? "x" : category) +
        R"(","sku":"B","name":"Nuevo","price":200}])" +
        (with_categories ? R"(,"categories":[{"id":"x","name":"Nueva"}])" : "") + "}}";
    auto r = ImportCatalogJSON(target_, doc);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->switched_off, names);
    // The new product plus the two that were kept.
    EXPECT_EQ(Count(mt_db_, "products"), 3);
    EXPECT_EQ(Int(mt_db_, "SELECT COUNT(*) FROM products WHERE is_active = 0"), 2);
    EXPECT_EQ(Int(mt_db_,
                  "SELECT COUNT(*) FROM stock WHERE product_id IN ('prod-001', "
                  "'prod-002')"),
              2);
    EXPECT_EQ(Count(mt_db_, "stock_history"), history);
    EXPECT_EQ(Int(mt_db_, "SELECT COUNT(*) FROM categories WHERE id = '" + category +
                              "' AND is_active = " + (with_categories ? "0" : "1")),
              1);
    EXPECT_EQ(Int(mt_db_,
                  "SELECT COUNT(*) FROM pragma_foreign_key_check WHERE \"table\" IN "
                  "('products', 'stock', 'stock_history')"),
              0);
  }
  // The note starts with a blank so that it can be added to the end of another sentence.
  EXPECT_EQ(KeptProductsNote({"Maní"}),
            " 1 producto con ventas o historial de stock quedó desactivado en vez de "
            "eliminarse: \"Maní\".");
  // At most five names are spelled out: with seven products, 7 - 5 = 2 are left to the closing
  // count.
  EXPECT_EQ(KeptProductsNote({"a", "b", "c", "d", "e", "f", "g"}),
            " 7 productos con ventas o historial de stock quedaron desactivados en vez de "
            "eliminarse: \"a\", \"b\", \"c\", \"d\", \"e\" y 2 más.");
  EXPECT_EQ(KeptProductsNote({}), "");
}

// A full restore empties every master table, but never takes away a product the history it
// leaves names: the till's sales it keeps (a dump of the master data alone), or the stock
// movements it brings itself. Such a product stays switched off, with its category, and every
// reference holds; one that history no longer names goes.
TEST_F(DumpRestore, AFullRestoreKeepsTheProductsItsHistoryNames) {
  SeedTill();  // prod-001 sold
  const std::string sold = mt_db_
                               .QueryOne("SELECT name FROM products WHERE id = 'prod-001'",
                                         [](db::Row& r) { return r.Text(0); })
                               .value_or("");
  // Only the members of "tables", without the braces around them, so that the second restore can
  // add more tables behind.
  const std::string kProducts =
      R"("categories": [{"id": "c-new", "name": "Nueva"}], "products": [{"id": "p-new", )"
      R"("category_id": "c-new", "sku": "N", "name": "Nuevo", "price": 100}])";
  const std::string kActive = "SELECT COUNT(*) FROM products WHERE is_active = 1";
  auto restore = [&](const std::string& tables) {
    // The source is not the catalogue's label, which a full restore would refuse.
    return ImportDatabaseJSON(target_,
                              R"({"meta": {"source": "otra"}, "tables": {)" + tables + "}}");
  };

  // The master data alone: the till's sales stay, and so does the product they name.
  auto master = restore(kProducts);
  ASSERT_TRUE(master) << master.error().Message();
  EXPECT_EQ(master->switched_off, std::vector<std::string>{sold});
  EXPECT_EQ(Count(mt_db_, "products"), 2);
  EXPECT_EQ(Int(mt_db_, kActive), 1);
  EXPECT_EQ(Int(mt_db_,
                "SELECT COUNT(*) FROM categories WHERE id = (SELECT category_id FROM products "
                "WHERE id = 'prod-001') AND is_active = 0"),
            1);
  // The dump names no table of the transaction database, so that database is left as it is.
  EXPECT_EQ(Count(tx_db_, "sales"), 1);

  // Both databases, no sales, a movement of the product: the movement keeps it.
  auto moved = restore(kProducts +
                       R"(, "stock": [{"id": "st-x", "product_id": "prod-001"}], "stock_history": )"
                       R"([{"id": "h-x", "stock_id": "st-x", "product_id": "prod-001", "type": )"
                       R"("ajuste", "quantity": 1}], "sales": [])");
  ASSERT_TRUE(moved) << moved.error().Message();
  // The empty sales list has removed the sale, so the movement in the dump is now the only thing
  // that names the product.
  EXPECT_EQ(moved->switched_off, std::vector<std::string>{sold});
  EXPECT_EQ(Count(tx_db_, "sales"), 0);
  EXPECT_EQ(Count(mt_db_, "products"), 2);

  // Neither sales nor movements name it any more: it goes.
  auto gone = restore(kProducts);
  ASSERT_TRUE(gone) << gone.error().Message();
  EXPECT_TRUE(gone->switched_off.empty());
  // The sale went with the restore before, and this one empties the stock history along with the
  // rest of the master data, so only the new product is left.
  EXPECT_EQ(Count(mt_db_, "products"), 1);
}

TEST_F(DumpRestore, WritesOnlyTheConfiguredSideFiles) {
  // The document needs at least one catalogue table to be taken, hence the empty customers. Of the
  // three file names, only the one that matches a configured side file is used.
  auto r = ImportCatalogJSON(target_, R"({"tables":{"customers":[]},
    "files":{"asistente.json":"{\"nuevo\":true}","../../etc/passwd":"x","otro.json":"y"}})");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(files::Read(dir_->path() + "/asistente.json").value_or(""), "{\"nuevo\":true}");
  struct stat st {};
  ASSERT_EQ(::stat((dir_->path() + "/asistente.json").c_str(), &st), 0);
  // The side file is readable by everyone, unlike the backup copies, which are 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The name is harmless, but no side file of that name is configured, so it is not created.
  EXPECT_FALSE(files::Exists(dir_->path() + "/otro.json"));
}

TEST_F(DumpRestore, WaitsForTheSaleInProgress) {
  SeedTill();
  const std::string before = SnapshotOf(mt_db_);
  // Stands in for a sale. The guard lives until the end of the test, so the gate stays taken
  // during the whole import.
  auto hold = gate_.TryExclusive(std::chrono::milliseconds(0));
  ASSERT_TRUE(hold);
  // Short, so that the test does not sit through the normal wait before the refusal.
  target_.gate_wait = std::chrono::milliseconds(20);
  auto r = ImportCatalogJSON(target_, R"({"tables":{"customers":[]}})");
  ASSERT_FALSE(r);
  // Callers can recognise this error by its kind, without comparing the Spanish text.
  EXPECT_TRUE(r.error().Is(ErrRestoreBusy()));
  EXPECT_EQ(r.error().Message(), "hay una venta en curso, intente de nuevo");
  EXPECT_EQ(SnapshotOf(mt_db_), before);
}

TEST_F(DumpRestore, BigIntegersKeepTheirDigits) {
  // The number is 2^53 + 1. If it passed through a double anywhere on the way in or out, it would
  // come back as 9007199254740992.
  auto r = ImportDatabaseJSON(target_, R"({"tables":{"categories":[{"id":"c","name":"n",)"
                                       R"("sort_order":9007199254740993}]}})");
  ASSERT_TRUE(r) << r.error().Message();
  auto d = ExportDatabaseJSONTables(SourceFor(mt_db_, tx_db_, ""), {"categories"}, "x");
  ASSERT_TRUE(d);
  // The type is checked along with the digits: the cell must come back as an integer, not as a
  // real.
  EXPECT_EQ(d->tables.at("categories").at(0).at("sort_order"),
            DumpValue::Integer(9007199254740993));
}

}  // namespace
}  // namespace pos::dump
