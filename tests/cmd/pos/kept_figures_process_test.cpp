// The figures a shop keeps besides its sales, at their forms and back from every copy: each form
// stores its extreme values (a shift's opening and closing cash of $1.000.000.000, a promotion
// valid from 2000-01-01 to 9999-12-31, a stock of 1.000.000.000 units made at creation and by an
// adjustment, a count of as many) and refuses one past them in Spanish, storing nothing; then the
// safety copy the wipe takes ("Restaurar copia"), the till's own catalogue dump and a JSON dump of
// the stored rows each bring every one of them back, whole. The till keeps Santiago's time, west
// of Greenwich, where the last second of 9999-12-31 is already the year 10000 in UTC.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

class KeptFigures : public ConsoleFolder {
 protected:
  void SetUp() override {
    if (const char* tz = ::getenv("TZ")) tz_ = tz;
    ::setenv("TZ", "America/Santiago", 1);
    ::tzset();
    ConsoleFolder::SetUp();
  }
  void TearDown() override {
    ConsoleFolder::TearDown();
    if (tz_) {
      ::setenv("TZ", tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  // The figures the forms stored, one text per row, in a fixed order.
  std::vector<std::string> Figures() {
    std::vector<std::string> out;
    for (const auto& [db, sql] : std::vector<std::pair<std::string, std::string>>{
             {"pos-tx.db",
              "SELECT id || '|' || opening_cash || '|' || ifnull(closing_cash, '') FROM shifts "
              "ORDER BY id"},
             {"pos-mt.db",
              "SELECT name || '|' || ifnull(valid_from, '') || '|' || ifnull(valid_until, '') || "
              "'|' || days_of_week FROM promotions WHERE name LIKE 'Extrem%' ORDER BY name"},
             {"pos-mt.db",
              "SELECT p.sku || '|' || s.stock_fisico || '|' || s.stock_logico FROM stock s JOIN "
              "products p ON p.id = s.product_id WHERE p.sku LIKE 'TOPE%' ORDER BY p.sku"},
             {"pos-mt.db",
              "SELECT p.sku || '|' || h.type || '|' || h.quantity || '|' || h.stock_anterior || "
              "'|' || h.stock_posterior FROM stock_history h JOIN products p ON p.id = "
              "h.product_id WHERE p.sku LIKE 'TOPE%' ORDER BY h.rowid"},
             {"pos-mt.db",
              "SELECT product_name || '|' || counted_qty FROM inventory_count_items ORDER BY "
              "product_name"},
         }) {
      for (std::string& row : Texts(db, sql)) out.push_back(db + ": " + row);
    }
    return out;
  }

  // The rows of `table` in data/`db` as a JSON list, each cell as stored.
  std::string Rows(const std::string& db, const std::string& table) {
    std::string fields;
    for (const std::string& c :
         Texts(db, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid")) {
      fields += (fields.empty() ? "'" : ", '") + c + "', \"" + c + "\"";
    }
    return Texts(db, "SELECT json_group_array(json_object(" + fields + ")) FROM \"" + table + "\"")
        .at(0);
  }

  void Wipe(const std::string& root) {
    Answer wiped = Send(port_, "POST", "/admin/tools/db-wipe", "confirm=BORRAR", root);
    ASSERT_TRUE(RedirectMessage(wiped).starts_with("Base de datos limpiada."))
        << RedirectMessage(wiped);
    ASSERT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM shifts"), 0);
  }

  // `dump` uploaded to the tools' restore, or to the catalogue pull for a catalogue dump.
  void Restore(const std::string& root, const std::string& dump, bool catalogue = false) {
    Answer a = SendMultipart(
        port_, catalogue ? "/admin/pull/catalog-import" : "/admin/tools/db-import",
        {{"confirm", catalogue ? "PULL" : "RESTAURAR"}}, "file", "copia.json", dump, root);
    ASSERT_EQ(a.status, 303);
    EXPECT_TRUE(RedirectMessage(a).starts_with(catalogue ? "Pull aplicado" : "Restauradas "))
        << RedirectMessage(a);
  }

  // The stored rows, without the mark the till changes at each catalogue change.
  std::string Stored(const std::string& db) {
    std::string out;
    const std::string all = Contents(db);
    for (size_t at = 0; at < all.size();) {
      const size_t end = all.find('\n', at);
      const std::string line = all.substr(at, end - at);
      if (!line.starts_with("catalog_changes: ")) out += line + "\n";
      at = end == std::string::npos ? all.size() : end + 1;
    }
    return out;
  }

  // A refusal the console drew on its page, or "" when it answered with a redirect.
  static std::string Refusal(const Answer& a) {
    return a.status == 303 ? "" : Find(a.body, "(Error: [^<]*)<");
  }

  std::optional<std::string> tz_;
};

TEST_F(KeptFigures, EachFormsExtremesComeBackFromEveryCopy) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string root = Login("root", kRootPassword);
  const std::string cashier = Login("Cajero+Prueba", "1234");
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", root).status, 303);

  // Promotions: the first and last day the bounds take, and one past them.
  const int64_t promotions = Count("pos-mt.db", "SELECT COUNT(*) FROM promotions");
  const struct {
    const char* name;
    std::string fields;
    std::string refusal;  // "" when made
  } promotion_cases[] = {
      {"Extremos", "&valid_from=2000-01-01&valid_until=9999-12-31&days_of_week=1,7", ""},
      {"Antes", "&valid_from=1999-12-31&valid_until=2026-01-01",
       "Error: la fecha de inicio «1999-12-31» está fuera de rango (de 2000 a 9999)"},
      {"Cero", "&valid_from=0000-01-01",
       "Error: la fecha de inicio «0000-01-01» está fuera de rango (de 2000 a 9999)"},
      {"Despues", "&valid_until=10000-01-01",
       "Error: la fecha de fin «10000-01-01» no es una fecha (AAAA-MM-DD)"},
      {"Reves", "&valid_from=2026-03-02&valid_until=2026-03-01",
       "Error: la fecha de fin «2026-03-01» es anterior a la de inicio «2026-03-02»"},
      {"Domingo0", "&days_of_week=0,6",
       "Error: el día de la semana «0» no existe (de 1 = lunes a 7 = domingo)"},
  };
  for (const auto& c : promotion_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Refusal(Send(port_, "POST", "/admin/promotions/create",
                           std::string("name=") + c.name +
                               "&type=percentage&value=10&is_active=on" + c.fields,
                           root)),
              c.refusal);
  }
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM promotions"), promotions + 1);

  // Products with their opening stock, then adjustments: up to 1.000.000.000 units held or
  // moved at once.
  const std::string category =
      Texts("pos-mt.db", "SELECT id FROM categories WHERE is_active = 1 ORDER BY id LIMIT 1").at(0);
  const struct {
    const char* sku;
    const char* stock;
    std::string refusal;
  } product_cases[] = {
      {"TOPE-A", "1000000000", ""},
      {"TOPE-B", "0", ""},
      {"TOPE-C", "1000000001",
       "Error: Cantidad inválida: &quot;1000000001&quot; en «Stock inicial» (máximo "
       "1.000.000.000)"},
      {"TOPE-D", "-1", "Error: Cantidad inválida: &quot;-1&quot; en «Stock inicial»"},
  };
  for (const auto& c : product_cases) {
    SCOPED_TRACE(c.sku);
    EXPECT_EQ(
        Refusal(Send(port_, "POST", "/admin/products/create",
                     std::string("name=") + c.sku + "&sku=" + c.sku + "&category_id=" + category +
                         "&type=simple&price=1000&tax_rate=19&stock=" + c.stock + "&is_active=on",
                     root)),
        c.refusal);
  }
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products WHERE sku LIKE 'TOPE%'"), 2);
  auto id_of = [&](const std::string& sku) {
    return Texts("pos-mt.db", "SELECT id FROM products WHERE sku = '" + sku + "'").at(0);
  };
  const std::string a_id = id_of("TOPE-A"), b_id = id_of("TOPE-B");
  // Past the bound, the form's reader refuses the figure as typed, naming the field.
  auto moved = [](const std::string& typed) {
    return "Error: Cantidad inválida: \"" + typed +
           "\" en «Cantidad» (de -1.000.000.000 a 1.000.000.000)";
  };
  const struct {
    std::string product;
    const char* quantity;
    std::string answer;
  } adjustments[] = {
      {a_id, "1",
       "Error: el stock quedaría en 1.000.000.001: la cantidad está fuera de rango (máximo "
       "1.000.000.000)"},
      {b_id, "1000000001", moved("1000000001")},
      {b_id, "1000000000000", moved("1000000000000")},
      {b_id, "1000000000", "Stock ajustado"},
      {b_id, "-1000000001", moved("-1000000001")},
      {b_id, "-1000000000", "Stock ajustado"},
      {b_id, "1000000000", "Stock ajustado"},
  };
  for (const auto& c : adjustments) {
    SCOPED_TRACE(c.quantity);
    Answer a = Send(port_, "POST", "/admin/stock/adjust",
                    "product_id=" + c.product + "&quantity=" + c.quantity + "&notes=tope", root);
    EXPECT_EQ(RedirectMessage(a), c.answer);
  }
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM stock_history WHERE notes = 'tope'"), 3);

  // A count of the most units one product holds.
  Answer tpl_made = Send(port_, "POST", "/admin/conteo/templates/create", "name=Bodega", root);
  const std::string tpl = Find(tpl_made.head, "template_id=([0-9a-f-]+)");
  ASSERT_EQ(tpl.size(), 36u) << tpl_made.head;
  ASSERT_EQ(Send(port_, "POST", "/admin/conteo/templates/" + tpl + "/items/add",
                 "product_id=" + a_id, root)
                .status,
            303);
  const std::string kCounted =
      "Error: «TOPE-A»: la cantidad está fuera de rango (máximo 1.000.000.000)";
  const struct {
    const char* typed;
    std::string answer;
  } counts[] = {
      {"1000000000%2C5", kCounted},
      {"100000000000000000000", kCounted},
      {"1000000000", "Conteo guardado correctamente"},
  };
  for (const auto& c : counts) {
    SCOPED_TRACE(c.typed);
    Answer a = Send(port_, "POST", "/conteo/save",
                    "template_id=" + tpl + "&qty_" + a_id + "=" + c.typed, cashier);
    EXPECT_EQ(RedirectMessage(a), c.answer);
  }
  Answer draft = Send(port_, "POST", "/conteo/borrador",
                      "template_id=" + tpl + "&qty_" + a_id + "=1000000001", cashier);
  EXPECT_NE(draft.body.find("la cantidad está fuera de rango (máximo 1.000.000.000)"),
            std::string::npos)
      << draft.body;
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM inventory_count_items"), 1);

  // A shift opened and closed with $1.000.000.000 in the drawer; a peso more is refused by both.
  // Refused by the form's reader at the drawer's bound, naming the field and what was typed.
  const std::string kOpening =
      "Monto inválido: &quot;1.000.000.001&quot; en «Efectivo inicial (fondo)» (máximo "
      "$1.000.000.000)";
  const std::string kClosing =
      "Monto inválido: &quot;1000000001&quot; en «Efectivo en caja» (máximo $1.000.000.000)";
  Answer too_much = Send(port_, "POST", "/shift/open",
                         "cashier_id=cashier-001&opening_cash=1.000.000.001", cashier);
  EXPECT_NE(too_much.body.find(kOpening), std::string::npos) << too_much.body;
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM shifts"), 0);
  ASSERT_EQ(Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=1.000.000.000",
                 cashier)
                .status,
            200);
  const std::string shift = Texts("pos-tx.db", "SELECT id FROM shifts").at(0);
  Answer close_too_much = Send(port_, "POST", "/shift/close",
                               "shift_id=" + shift + "&closing_cash=1000000001", cashier);
  EXPECT_NE(close_too_much.body.find(kClosing), std::string::npos) << close_too_much.body;
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM shifts WHERE closed_at IS NULL"), 1);
  Answer closed = Send(port_, "POST", "/shift/close",
                       "shift_id=" + shift + "&closing_cash=1.000.000.000", cashier);
  EXPECT_EQ(closed.body.find("alert-error"), std::string::npos) << closed.body;

  const std::vector<std::string> figures = Figures();
  ASSERT_EQ(figures.size(), 9u) << ::testing::PrintToString(figures);
  EXPECT_EQ(figures[0], "pos-tx.db: " + shift + "|100000000000|100000000000");
  EXPECT_TRUE(
      figures[1].starts_with("pos-mt.db: Extremos|2000-01-01 00:00:00 -0300 -03|"
                             "9999-12-31 23:59:59 -0300 -03|1,7"))
      << figures[1];
  EXPECT_EQ(figures[2], "pos-mt.db: TOPE-A|1000000000|1000000000");
  EXPECT_EQ(figures[3], "pos-mt.db: TOPE-B|1000000000|1000000000");
  EXPECT_EQ(figures[8], "pos-mt.db: TOPE-A|1000000000.0");
  const std::string mt = Stored("pos-mt.db"), tx = Stored("pos-tx.db");

  // The safety copy the wipe takes puts back both databases whole.
  Wipe(root);
  if (HasFatalFailure()) return;
  const std::string key = SafetyCopyKey(dir_ / "data", "pre-wipe-");
  ASSERT_FALSE(key.empty());
  Answer copied =
      Send(port_, "POST", "/admin/tools/db-import/copy", "confirm=RESTAURAR&copy=" + key, root);
  EXPECT_TRUE(RedirectMessage(copied).starts_with("Copia restaurada: ")) << RedirectMessage(copied);
  EXPECT_EQ(Figures(), figures);
  EXPECT_TRUE(Stored("pos-mt.db") == mt);
  EXPECT_TRUE(Stored("pos-tx.db") == tx);

  // The till's own catalogue dump, and a JSON dump of the stored rows.
  Answer catalogue = Send(port_, "GET", "/catalog/latest.json", "", root);
  ASSERT_EQ(catalogue.status, 200) << catalogue.body;
  std::string tables;
  for (const auto& [db, table] : std::vector<std::pair<std::string, std::string>>{
           {"pos-mt.db", "categories"},
           {"pos-mt.db", "products"},
           {"pos-mt.db", "stock"},
           {"pos-mt.db", "stock_history"},
           {"pos-mt.db", "promotions"},
           {"pos-mt.db", "count_templates"},
           {"pos-mt.db", "count_template_items"},
           {"pos-mt.db", "inventory_counts"},
           {"pos-mt.db", "inventory_count_items"},
           {"pos-tx.db", "shifts"},
       }) {
    tables += (tables.empty() ? "\"" : ", \"") + table + "\": " + Rows(db, table);
  }
  const std::string dump =
      R"({"meta": {"version": "1", "exported_at": "2026-03-01T10:00:00Z", "source": "prueba"},)"
      R"( "tables": {)" +
      tables + "}}";

  Wipe(root);
  if (HasFatalFailure()) return;
  Restore(root, catalogue.body, /*catalogue=*/true);
  std::vector<std::string> promotion;
  for (const std::string& f : Figures()) {
    if (f.find("Extremos") != std::string::npos) promotion.push_back(f);
  }
  EXPECT_EQ(promotion, std::vector<std::string>{figures[1]});

  Wipe(root);
  if (HasFatalFailure()) return;
  Restore(root, dump);
  EXPECT_EQ(Figures(), figures);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

}  // namespace
}  // namespace pos::process
