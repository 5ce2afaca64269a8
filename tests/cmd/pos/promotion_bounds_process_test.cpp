// A promotion out of bounds comes in by none of the console's doors: the express card, the
// builder and the promotions file each refuse it in Spanish naming the field, the builder keeps
// what was typed, nothing is stored, and three units of $800 still sell for $2.400. The
// promotions file is read as strictly as a dump: a repeated key, a member of another kind, a
// weekday or date order the engine cannot keep refuse the whole file, naming entry and member.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

// What an owner's typo or a hand-edited form sends in one field, and the answer it gets.
struct Typo {
  const char* name;
  std::string fields;  // form fields after name and type ("&value=250")
  const char* type;
  std::string message;
};

const std::vector<Typo>& Typos() {
  static const std::vector<Typo> typos = {
      // The form's reader refuses a figure past its bound as typed, naming the field.
      {"250 % for 25 %", "&value=250", "percentage",
       "Porcentaje inválido: &quot;250&quot; en «Descuento (%)» (máximo 100%)"},
      {"a fixed amount of -$5.000", "&value=-500000", "fixed_amount",
       "Número inválido: &quot;-500000&quot; en «Monto»"},
      // A typed amount is read before the promotion is bounded (the page escapes its quotes).
      {"a cap of -$1", "&value=10&max_discount=-1", "percentage",
       "Precio inválido: &quot;-1&quot; en «Descuento máximo»"},
      {"an unknown type", "&value=10", "mitad", "el tipo de promoción «mitad» no existe"},
      {"a start at 25:99", "&value=10&time_start=25:99&time_end=19:00", "time_range",
       "la hora de inicio «25:99» no es una hora (HH:MM)"},
      {"an end on 2026-02-30", "&value=10&valid_from=2026-02-01&valid_until=2026-02-30",
       "percentage", "la fecha de fin «2026-02-30» no existe"},
      {"a start that is no date", "&value=10&valid_from=ma%C3%B1ana", "percentage",
       "la fecha de inicio «mañana» no es una fecha (AAAA-MM-DD)"},
  };
  return typos;
}

// The page from its first refusal on, for a failure's message.
std::string Said(const std::string& body) {
  const size_t at = body.find("Error:");
  return body.substr(at == std::string::npos ? 0 : at, 300);
}

class PromotionBoundsProcess : public ConsoleFolder {};

TEST_F(PromotionBoundsProcess, NoConsoleDoorStoresAPromotionOutOfBounds) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);
  // Only this test's promotions price the cart.
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", root).status, 303);
  ASSERT_EQ(CreateConsoleProduct(port_, root, {"JUGO-800", "cat-bebidas", "800", "19"}), 303);
  const std::string kPromotions = "SELECT COUNT(*) FROM promotions";
  const int64_t stored = Count("pos-mt.db", kPromotions);

  // The express card: the section redraws with the reason and nothing is stored.
  for (const Typo& t : Typos()) {
    SCOPED_TRACE(t.name);
    Answer a = Send(port_, "POST", "/admin/promotions/create",
                    std::string("name=Mitad&is_active=on&type=") + t.type + t.fields, root);
    EXPECT_EQ(a.status, 200) << a.head;
    EXPECT_NE(a.body.find("Error: " + t.message), std::string::npos) << Said(a.body);
    EXPECT_EQ(Count("pos-mt.db", kPromotions), stored);
  }

  // The refused promotions were to be active at once: three units of $800 still sell for
  // $2.400, never for $0.
  const std::string cashier = Login("Cajero+Prueba", "1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
      200);
  const std::string product =
      Texts("pos-mt.db", "SELECT id FROM products WHERE sku = 'JUGO-800'").at(0);
  ASSERT_EQ(
      Send(port_, "POST", "/pos/cart/add", "product_id=" + product + "&quantity=3", cashier).status,
      200);
  Answer paid = Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=5000", cashier);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  EXPECT_EQ(Count("pos-tx.db", "SELECT total FROM sales ORDER BY rowid DESC LIMIT 1"), 240000);

  // The builder: a refusal redraws it with the reason and what was typed; the stored row stays.
  Answer made = Send(port_, "POST", "/admin/promotions/create",
                     "name=Veinticinco&type=percentage&value=25&then_edit=1", root);
  ASSERT_EQ(made.status, 303);
  const std::string id = Find(made.head, "/admin/promotions/edit/([^?\r\n]+)");
  ASSERT_FALSE(id.empty()) << made.head;
  const std::string kRow =
      "SELECT type || '|' || value || '|' || max_discount || '|' || time_start || '|' || "
      "ifnull(valid_until, '') FROM promotions WHERE id = '" +
      id + "'";
  const std::vector<std::string> before = Texts("pos-mt.db", kRow);
  for (const Typo& t : Typos()) {
    SCOPED_TRACE(t.name);
    Answer a = Send(port_, "POST", "/admin/promotions/edit/" + id,
                    std::string("name=Veinticinco+editada&type=") + t.type + t.fields, root);
    EXPECT_EQ(a.status, 200) << a.head;
    EXPECT_NE(a.body.find("Error: " + t.message), std::string::npos) << Said(a.body);
    EXPECT_NE(a.body.find("Builder de promoción"), std::string::npos);
    EXPECT_NE(a.body.find("Veinticinco editada"), std::string::npos) << "the typed name is kept";
    EXPECT_EQ(Texts("pos-mt.db", kRow), before);
  }
  Answer typed = Send(port_, "POST", "/admin/promotions/edit/" + id,
                      "name=Veinticinco&type=percentage&value=250", root);
  // The refusal names what was typed; the builder keeps the stored figure in its field.
  EXPECT_NE(typed.body.find("Porcentaje inválido: &quot;250&quot;"), std::string::npos)
      << "the typed value is named";

  // The promotions file: one entry out of bounds refuses the whole file.
  const auto bundle = [](const std::string& second) {
    return R"({"version": 1, "promotions": [{"name": "Buena", "type": "percentage", "value": 10},)" +
           second + "]}";
  };
  // Each refusal names the entry and its member, as a dump door names its row and column.
  const struct {
    const char* name;
    std::string entry;
    std::string message;  // after "promoción 2 («Mitad»)"
  } files[] = {
      {"250 %", R"({"name": "Mitad", "type": "percentage", "value": 250})",
       ", campo «value»: el porcentaje 250 está fuera de rango (de 0 a 100)"},
      {"an end on 2026-02-30",
       R"({"name": "Mitad", "type": "percentage", "value": 25, "valid_until": "2026-02-30"})",
       ", campo «valid_until»: la fecha de fin «2026-02-30» no existe"},
      {"a cap of -$1",
       R"({"name": "Mitad", "type": "percentage", "value": 25, "max_discount": -100})",
       ", campo «max_discount»: el descuento máximo -$1 está fuera de rango (de $0 a "
       "$1.000.000.000)"},
      {"an end at 24:00",
       R"({"name": "Mitad", "type": "time_range", "value": 25, "time_start": "17:00", "time_end": "24:00"})",
       ", campo «time_end»: la hora de fin «24:00» no es una hora (HH:MM)"},
      {"a repeated key", R"({"name": "Mitad", "type": "percentage", "value": 250, "value": 15})",
       ": la clave «value» aparece dos veces"},
      {"a repeated key in other letters",
       R"({"name": "Mitad", "type": "percentage", "value": 25, "Value": 15})",
       ", campo «value»: la clave «Value» aparece dos veces"},
      {"a value in words", R"({"name": "Mitad", "type": "percentage", "value": "diez"})",
       ", campo «value»: se esperaba un número"},
      {"a null value", R"({"name": "Mitad", "type": "percentage", "value": null})",
       ", campo «value»: se esperaba un número"},
      {"a value with decimals", R"({"name": "Mitad", "type": "percentage", "value": 12.5})",
       ", campo «value»: se esperaba un número entero"},
      {"a priority in words",
       R"({"name": "Mitad", "type": "percentage", "value": 25, "priority": "alta"})",
       ", campo «priority»: se esperaba un número"},
      {"an active flag as text",
       R"({"name": "Mitad", "type": "percentage", "value": 25, "is_active": "sí"})",
       ", campo «is_active»: se esperaba un valor true o false"},
      {"a type as a number", R"({"name": "Mitad", "type": 3, "value": 25})",
       ", campo «type»: se esperaba un texto"},
      {"weekday 9",
       R"({"name": "Mitad", "type": "day_of_week", "value": 25, "days_of_week": "1,9"})",
       ", campo «days_of_week»: el día de la semana «9» no existe (de 1 = lunes a 7 = domingo)"},
      {"weekday by name",
       R"({"name": "Mitad", "type": "day_of_week", "value": 25, "days_of_week": "lunes"})",
       ", campo «days_of_week»: el día de la semana «lunes» no existe (de 1 = lunes a 7 = "
       "domingo)"},
      {"an end before the start",
       R"({"name": "Mitad", "type": "percentage", "value": 25, "valid_from": "2026-03-02", "valid_until": "2026-03-01"})",
       ", campo «valid_until»: la fecha de fin «2026-03-01» es anterior a la de inicio "
       "«2026-03-02»"},
      {"a start in 1999",
       R"({"name": "Mitad", "type": "percentage", "value": 25, "valid_from": "1999-12-31"})",
       ", campo «valid_from»: la fecha de inicio «1999-12-31» está fuera de rango (de 2000 a "
       "9999)"},
      {"products as a text",
       R"({"name": "Mitad", "type": "percentage", "value": 25, "product_skus": "HEL-01"})",
       ", campo «product_skus»: se esperaba una lista"},
      {"a product code as a number",
       R"({"name": "Mitad", "type": "percentage", "value": 25, "product_skus": ["HEL-01", 7]})",
       ", campo «product_skus»: elemento 2: se esperaba un texto"},
      {"an entry that is no object", R"("Mitad")", ": se esperaba un objeto"},
  };
  const int64_t with_builder = Count("pos-mt.db", kPromotions);
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    Answer a = Send(port_, "POST", "/admin/promotions/import",
                    "import_json=" + FormEscape(bundle(f.entry)), root);
    ASSERT_EQ(a.status, 303);
    const std::string entry = f.entry.starts_with("\"") ? "promoción 2" : "promoción 2 («Mitad»)";
    EXPECT_EQ(RedirectMessage(a), "Error: " + entry + f.message + "; no se importó ninguna");
    EXPECT_EQ(Count("pos-mt.db", kPromotions), with_builder);
  }
  Answer good = Send(
      port_, "POST", "/admin/promotions/import",
      "import_json=" + FormEscape(bundle(R"({"name": "Mitad", "type": "percentage", "value": 50,)"
                                         R"( "valid_until": "2028-02-29"})")),
      root);
  EXPECT_EQ(RedirectMessage(good), "Promociones importadas: 2");

  // What makes no promotions file at all is named once, for the whole file.
  const std::string kUseTheExport =
      "Usá el archivo exportado con 'Exportar JSON' de esta misma sección.";
  const int64_t imported = Count("pos-mt.db", kPromotions);
  const struct {
    const char* name;
    std::string body;
    std::string message;
  } whole[] = {
      {"promotions twice",
       R"({"version": 1, "promotions": [{"name": "A", "type": "percentage", "value": 1}], "promotions": []})",
       "Error: la clave «promotions» aparece dos veces; no se importó ninguna"},
      {"promotions in two spellings",
       R"({"Promotions": [{"name": "A", "type": "percentage", "value": 1}], "promotions": []})",
       "Error: la clave «promotions» aparece dos veces; no se importó ninguna"},
      {"promotions as an object", R"({"version": 1, "promotions": {"name": "A"}})",
       "Error: campo «promotions»: se esperaba una lista; no se importó ninguna"},
      // Text that is no JSON is named where it breaks, as the dump doors name it.
      {"something after the document", R"([{"name": "A", "type": "percentage", "value": 1}] x)",
       "Error: JSON inválido: línea 1, columna 51: valor no reconocido (se esperaba un objeto, una "
       "lista, un texto, un número, true, false o null). " +
           kUseTheExport},
      {"two documents", R"([{"name": "A", "type": "percentage", "value": 1}]
{"promotions": []})",
       "Error: JSON inválido: línea 2, columna 1: sobra texto después del documento. " +
           kUseTheExport},
      {"nested 65 deep", R"({"promotions": )" + std::string(65, '['),
       "Error: JSON inválido: línea 1, columna 79: JSON anidado a más de 64 niveles. " +
           kUseTheExport},
      {"invalid UTF-8", "[{\"name\": \"Caf\xe9\", \"type\": \"percentage\"}]",
       "Error: JSON inválido: línea 1, columna 16: texto con UTF-8 mal formado. " + kUseTheExport},
  };
  for (const auto& f : whole) {
    SCOPED_TRACE(f.name);
    Answer a =
        Send(port_, "POST", "/admin/promotions/import", "import_json=" + FormEscape(f.body), root);
    EXPECT_EQ(RedirectMessage(a), f.message);
  }
  EXPECT_EQ(Count("pos-mt.db", kPromotions), imported);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

}  // namespace
}  // namespace pos::process
