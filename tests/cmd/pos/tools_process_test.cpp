// The database tools through the real executable: restores from an upload, a stored dump and
// an address, a dump download, the wipe and the example products, all as root; dumps, safety
// copies and an earlier installation's file holding sales the till could not have written
// refused whole, changing nothing; oversize uploads answered in the section, with a length
// or without; and every one of those routes refused to a cashier, whatever spelling of the
// path, an upload before its body is even read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_http_server.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

// A full dump holding one category and one product of that name and price (as JSON).
std::string DumpWith(const std::string& product, const std::string& price = "123400") {
  // The product name and the price are pasted in as they come. The price is raw JSON, so a caller
  // can pass -50000, 1234.5 or a quoted text; the name lands between quotes and must need no
  // escaping. "products" stays the last table because the builders below cut the text at its last
  // "]" to add more. A restore of this dump counts 2 rows, one category and one product.
  return R"({"meta": {"version": "1", "exported_at": "2026-03-01T10:00:00Z", "source": "queltpos"},
  "tables": {
    "categories": [{"id": "cat-r", "name": "Restaurada", "is_active": 1}],
    "products": [{"id": "p-r", "category_id": "cat-r", "sku": "R1", "name": ")" +
         product + R"(", "price": )" + price + R"(, "is_active": 1}]
  }})";
}

// The members of one row as JSON (name, value), `changes` replacing members or adding some.
using Members = std::vector<std::pair<std::string, std::string>>;
// Members keep the order they are given in; a changed one keeps its place and a new one goes to
// the end. Values are raw JSON, so a text must bring its own quotes: {"id": "a"} with the change
// total = 5 becomes {"id": "a", "total": 5}. There must be at least one member, since the opening
// brace is written together with the first.
std::string RowOf(Members members, const Members& changes) {
  for (const auto& [name, value] : changes) {
    // The search is linear and stops at the first member of that name, so a change replaces one
    // value and cannot put the same column twice in a row. A dump with a repeated column would be
    // refused by the parser before the rule under test is reached.
    auto it = std::find_if(members.begin(), members.end(),
                           [&](const auto& member) { return member.first == name; });
    if (it == members.end()) {
      members.emplace_back(name, value);
    } else {
      it->second = value;
    }
  }
  std::string out;
  for (const auto& [name, value] : members) {
    // An empty `out` marks the first member, which opens the object; the later ones put a comma
    // before their name instead.
    out += (out.empty() ? "{\"" : ", \"") + name + "\": " + value;
  }
  return out + "}";
}

// A $1.000 sale of one till and folio, a line of it, a payment of it and its shift.
std::string SaleRow(const std::string& id, const std::string& terminal, const std::string& folio,
                    const Members& changes = {}) {
  // Amounts are in hundredths of a peso: 100000 is the $1.000 the messages show. The shift is the
  // one ShiftRow makes, so a dump needs that row too. The folio is pasted in as raw JSON, which
  // lets a case write -7, 0 or 1.5 through `changes` or the parameter.
  return RowOf({{"id", "\"" + id + "\""},
                {"terminal_id", "\"" + terminal + "\""},
                {"shift_id", "\"turno-r\""},
                {"cashier_id", "\"cashier-001\""},
                {"folio_number", folio},
                {"subtotal", "100000"},
                {"total", "100000"},
                {"status", "\"completed\""},
                {"created_at", "\"2026-03-01T13:00:00Z\""},
                {"updated_at", "\"2026-03-01T13:00:00Z\""}},
               changes);
}
std::string LineRow(const std::string& id, const std::string& sale, const std::string& units,
                    const std::string& price = "100000", const std::string& total = "100000",
                    const Members& changes = {}) {
  // One `total` fills both subtotal and total, so the line balances without a discount whatever
  // its units and price are. That lets a case write 1000000000 units at price 0 for 80000 and be
  // refused for the units alone. The product is the p-r that DumpWith brings.
  return RowOf({{"id", "\"" + id + "\""},
                {"sale_id", "\"" + sale + "\""},
                {"product_id", "\"p-r\""},
                {"product_name", "\"Restaurado\""},
                {"quantity", units},
                {"unit_price", price},
                {"subtotal", total},
                {"total", total},
                {"created_at", "\"2026-03-01T13:00:00Z\""}},
               changes);
}
std::string PaymentRow(const std::string& id, const std::string& sale,
                       const std::string& amount = "100000", const Members& changes = {}) {
  // Cash with no change, so that amount less change equals the $1.000 total of SaleRow: 100000 - 0
  // = 100000. A case that changes the amount or the change must keep that difference if it wants
  // another rule to be the one that refuses it.
  return RowOf({{"id", "\"" + id + "\""},
                {"sale_id", "\"" + sale + "\""},
                {"method", "\"cash\""},
                {"amount", amount},
                {"change_given", "0"},
                {"created_at", "\"2026-03-01T13:00:00Z\""}},
               changes);
}

std::string ShiftRow(const Members& changes = {}) {
  // The single shift that SaleRow names as "turno-r". It belongs to caja-1, yet sales of caja-2
  // and caja-7 built by Sold name it as well, and the tests below expect those dumps to be taken.
  return RowOf({{"id", "\"turno-r\""},
                {"terminal_id", "\"caja-1\""},
                {"cashier_id", "\"cashier-001\""},
                {"status", "\"closed\""},
                {"opened_at", "\"2026-03-01T12:00:00Z\""}},
               changes);
}

// The sales tables of a full dump, as lists of JSON rows.
struct SalesTables {
  // Each member is the inside of a JSON list: rows joined by commas, without the brackets. An
  // empty string therefore gives an empty table, and one shift is there from the start because the
  // sales of SaleRow point to it.
  std::string shifts = ShiftRow();
  std::string sales;
  std::string lines;
  std::string payments;
  std::string addons;
  std::string receipts;
};

// Till, folio and id of each sale, sold whole: its line of one unit at $1.000 and its cash
// payment of $1.000 ("v-1": line "l-v-1", payment "pago-v-1").
SalesTables Sold(const std::vector<std::array<std::string, 3>>& sales) {
  // Each array is read in the order id, till, folio. Sales, lines and payments grow together, one
  // row per sale, so row n of one table belongs to row n of the others; the row numbers in the
  // expected messages count on it.
  SalesTables t;
  for (const auto& [id, terminal, folio] : sales) {
    // Taken before the sale is appended: the three lists are empty or filled at the same time, so
    // one comma serves them all. Computed after the append, the first line and the first payment
    // would start with a comma.
    const std::string comma = t.sales.empty() ? "" : ",";
    t.sales += comma + SaleRow(id, terminal, folio);
    t.lines += comma + LineRow("l-" + id, id, "1");
    t.payments += comma + PaymentRow("pago-" + id, id);
  }
  return t;
}

// One sale v-1 sold whole, its shift, header, line or payment changed.
SalesTables OneSale(const Members& shift, const Members& sale, const Members& line,
                    const Members& payment) {
  // The parameters run shift, sale, line, payment, and being of one type they can be swapped
  // without an error from the compiler. With four empty changes the result is a sale that a
  // restore accepts, which is what makes a refusal attributable to the change.
  SalesTables t;
  t.shifts = ShiftRow(shift);
  t.sales = SaleRow("v-1", "caja-1", "1", sale);
  t.lines = LineRow("l-v-1", "v-1", "1", "100000", "100000", line);
  t.payments = PaymentRow("pago-v-1", "v-1", "100000", payment);
  return t;
}

// A full dump of one product, one shift and these sales.
std::string DumpWithSales(const SalesTables& t) {
  std::string out = DumpWith("Restaurado");
  // Cuts the dump at the last "]", the end of the products list, and with it the closing braces;
  // the text added next closes that list again and then the document. It works as long as products
  // is the last table in DumpWith. One whole sale gives 6 rows: category, product, shift, sale,
  // line and payment.
  out.erase(out.rfind("]"));
  return out + "],\n    \"shifts\": [" + t.shifts + "],\n    \"sales\": [" + t.sales +
         "],\n    \"sale_items\": [" + t.lines + "],\n    \"payments\": [" + t.payments +
         "],\n    \"sale_item_addons\": [" + t.addons + "],\n    \"sync_received\": [" +
         t.receipts + "]\n  }}";
}

// A full dump of one product and one promotion of 25 %, `changes` made to the promotion.
std::string DumpWithPromotion(const Members& changes) {
  // The percentage is a plain number, 25 for 25 %, while the value of a fixed amount is in
  // hundredths of a peso, so -500000 reads as -$5.000. The table is joined at the last "]" as in
  // DumpWithSales, and the whole dump counts 3 rows.
  std::string out = DumpWith("Restaurado");
  out.erase(out.rfind("]"));
  return out + "],\n    \"promotions\": [" +
         RowOf({{"id", "\"promo-r\""},
                {"name", "\"Mitad\""},
                {"type", "\"percentage\""},
                {"value", "25"}},
               changes) +
         "]\n  }}";
}

// The centre's receipt of a sale under a document type.
std::string ReceiptRow(const std::string& sale, const std::string& terminal, int type) {
  // The type is a number here, without quotes. These rows go into sync_received, and the type they
  // give a sale decides whether two equal folios of one till clash: under 39 and 39 the second is
  // refused, under 39 and 41 both are taken.
  return R"({"event_id": "ev-)" + sale + R"(", "sale_id": ")" + sale +
         R"(", "event_type": "sale_completed", "terminal_id": ")" + terminal +
         R"(", "document_type": )" + std::to_string(type) + "}";
}

// The raw address, still encoded, for checks on the page, the section or the fragment of a
// redirect; Message is for its text. The pattern starts at a line break, so it matches a header's
// name and not a piece of some value, and it stops at the end of that header.
std::string Location(const Answer& a) {
  return Find(a.head, "\r\nLocation: ([^\r\n]*)");
}

// The message a console redirect carries, decoded.
std::string Message(const Answer& a) {
  return RedirectMessage(a);
}

class ToolsProcess : public ConsoleFolder {
 protected:
  int64_t Products(const std::string& name) {
    // The name is joined into the SQL as it is, so it must hold no single quote. Each dump in
    // these tests uses its own product name, which turns this count into the proof of which dump
    // was restored last.
    return Count("pos-mt.db", "SELECT COUNT(*) FROM products WHERE name = '" + name + "'");
  }
  // Two sales through the selling screen, each of the demo catalogue (its promotions given)
  // and paid in cash with change.
  void SellTwo() {
    const std::string cashier = Login("Cajero+Prueba", "1234");
    // The shift is opened before the first cart, as a cashier would. These ASSERT macros return
    // from this helper and not from the test that called it, so a caller that depends on the two
    // sales has to look at the result or at HasFailure.
    ASSERT_EQ(
        Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
        200);
    for (const char* cart : {"product_id=prod-001&quantity=2", "product_id=prod-002&quantity=1"}) {
      ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", cart, cashier).status, 200);
      Answer paid =
          Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=20000", cashier);
      // The success notice in the page is what tells a completed payment. The page itself goes
      // into the failure message, since it holds the reason when a payment is turned down.
      ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
    }
  }
  // The place of prod-001 among the products of `db` (from 1, in rowid order): its row once
  // the products are copied into emptied tables.
  int64_t ProductRow(const std::string& db) {
    // Counts the rows up to and including prod-001, so gaps in the rowids do not matter: with
    // rowids 2, 5 and 9 and the product at 9 the answer is 3. The refusal messages name a row by
    // this place, not by its rowid.
    return Count(db,
                 "SELECT COUNT(*) FROM products WHERE rowid <= (SELECT rowid FROM products WHERE "
                 "id = 'prod-001')");
  }
  // The till's two databases, after two sales (folios 1 and 2), as one file, as earlier
  // installations kept them: anterior.db in the working folder. One product is renamed, to tell
  // its master data from the seeds.
  fs::path MakeEarlierFile() {
    {
      // The process lives in its own block and has exited before the copies are made, so the files
      // are read with nobody writing to them. EXPECT is used here because an ASSERT cannot return
      // from a function that gives back a value; callers check HasFailure afterwards.
      Process p = Process::Start(dir_);
      WaitReady(p);
      SellTwo();
      EXPECT_EQ(p.Signal(SIGTERM), 0);
      EXPECT_TRUE(p.Wait(30s));
    }
    const fs::path earlier = dir_ / "anterior.db";
    // VACUUM INTO writes a complete new database with the tables, keys and triggers of pos-tx.db.
    // The master tables are then added to this same file, which makes it the single database of an
    // earlier installation.
    Write("pos-tx.db", "VACUUM INTO '" + earlier.string() + "'");
    // CREATE TABLE AS SELECT copies columns and rows but neither keys nor NOT NULL, defaults or
    // triggers. The copied master tables thus accept edits such as a cashier whose name is NULL,
    // which leaves it to the import to refuse them. Their rowids also start again from 1.
    std::string master = "ATTACH '" + (dir_ / "data" / "pos-mt.db").string() + "' AS m;";
    for (const char* table : {"companies", "branches", "terminals", "cashiers", "categories",
                              "products", "payment_methods", "stock", "promotions"}) {
      master += std::string("CREATE TABLE ") + table + " AS SELECT * FROM m." + table + ";";
    }
    // Creating the tables and renaming the product run as one script, since the attached database
    // "m" belongs to that connection. A first start can also fill the tables with seeds, so the
    // name 'Del archivo anterior' is what shows that the product came from this file.
    Write("../anterior.db",
          master + "UPDATE products SET name = 'Del archivo anterior' WHERE id = 'prod-001'");
    return earlier;
  }
  // The folios of the sales this till made, in order.
  std::vector<std::string> OwnFolios() {
    // The filter on till t-1 leaves out sales received from other tills, such as the folio 90 of
    // caja-7, so a jump in the till's own numbering shows directly in this list.
    return Texts("pos-tx.db",
                 "SELECT folio_number FROM sales WHERE terminal_id = 't-1' ORDER BY folio_number");
  }
  // Each table of both databases and its number of rows.
  std::string RowCounts() {
    // The table names come from the databases themselves, so a table added later to the schema is
    // compared without touching this test. The fixed order makes two results comparable as plain
    // text.
    std::string out;
    for (const char* db : {"pos-mt.db", "pos-tx.db"}) {
      for (const std::string& table :
           Texts(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        out += std::string(db) + " " + table + ": " +
               std::to_string(Count(db, "SELECT COUNT(*) FROM \"" + table + "\"")) + "\n";
      }
    }
    return out;
  }
};

// Edits by hand of the sales a till wrote (two, in folios 1 and 2 of till t-1, the first line
// "line"), and what a restore answers each.
struct HandEdit {
  // `name` labels the case in a failure. `message` is the bare reason without its lead: one test
  // expects it after "Error: " in a redirect, the other in brackets inside the line that the
  // stopped start prints.
  const char* name;
  std::string sql;
  std::string message;
  // Chooses the file of the pair of safety copies that gets the edit. The test of the single
  // earlier file does not read it, because there both kinds of table are in one database.
  bool master = false;  // an edit of the master data (pos-mt), not of the sales
};
// `line` is the first line's product name; `product_row` the place of prod-001 among the
// products (from 1, in rowid order).
std::vector<HandEdit> HandEdits(const std::string& line, int64_t product_row) {
  // The prefixes name the table, the row and at times the column, in the form both doors use. Rows
  // are places counted from 1, which matches the rowid = 1 and rowid = 2 of the edits on the two
  // sales that SellTwo makes.
  const std::string kSales = "restaurando sales: fila ";
  const std::string kLine = "restaurando sale_items: fila 1, columna quantity: la línea \"" + line;
  // The place of prod-001 depends on the catalogue that was seeded, so it is passed in and not
  // written down as a number.
  const std::string kProduct = "restaurando products: fila " + std::to_string(product_row);
  // Two sales were sold and the edit adds a copy of the first, so the repeated key is met at row
  // 3. That edit first rebuilds the table with CREATE TABLE AS, which drops the primary key; with
  // the key in place SQLite itself would reject the second copy.
  const std::string kRepeated = "restaurando sales: fila 3: su clave ya está en otra fila (id)";
  const std::string kPromotion = "restaurando promotions: fila 1, columna ";
  // An edit should break one rule only, so it repairs whatever else it would upset. Changing a
  // sale's id also changes it in lines, payments and promotions; the line less $500 also rewrites
  // add-ons, header and payment, leaving a total of 100000 over lines of 50000. Long texts are
  // made in SQL: hex(zeroblob(65)) is 130 zeros, and each '00' replaced by 'l' gives 65
  // characters, one over the limit of 64.
  return {
      {"a status no till writes", "UPDATE sales SET status = 'xyz' WHERE rowid = 1",
       kSales + "1, columna status: estado \"xyz\" desconocido"},
      {"a line taxed -19 %", "UPDATE sale_items SET tax_rate = -1900 WHERE rowid = 1",
       "restaurando sale_items: fila 1, columna tax_rate: la línea \"" + line +
           "\": la tasa de impuesto -1.900 está fuera de rango (de 0 a 10.000, es decir de 0 % a "
           "100 %)"},
      {"a share of the discount of -$1.000.000.000",
       "UPDATE sale_items SET cart_discount_share = -100000000000 WHERE rowid = 1",
       "restaurando sale_items: fila 1, columna cart_discount_share: la parte del descuento de \"" +
           line + "\" es negativa (-$1.000.000.000)"},
      {"a line of $1.000 less $500 under a sale of $1.000 without discount",
       "UPDATE sale_items SET quantity = 1, unit_price = 100000, subtotal = 100000, discount = "
       "50000, total = 50000, tax_amount = 0, cart_discount_share = 0 WHERE rowid = 1;"
       "UPDATE sale_item_addons SET quantity = 1, base_bar_units = 0 WHERE sale_item_id = "
       "(SELECT id FROM sale_items WHERE rowid = 1);"
       "UPDATE sales SET subtotal = 100000, discount_total = 0, total = 100000, tax_total = 0 "
       "WHERE rowid = 1;"
       "UPDATE payments SET amount = 100000, change_given = 0 WHERE rowid = 1;"
       "DELETE FROM applied_promotions WHERE sale_id = (SELECT id FROM sales WHERE rowid = 1)",
       kSales + "1, columna total: el total de la venta ($1.000) supera lo que suman los totales "
                "de sus líneas ($500)"},
      {"a payment of no sale", "UPDATE payments SET sale_id = 'ninguna' WHERE rowid = 2",
       "restaurando payments: fila 2, columna sale_id: el pago es de la venta \"ninguna\", que "
       "no está entre las filas de sales"},
      {"a line of no sale, named with a line break",
       "UPDATE sale_items SET sale_id = 'otra' || char(10) || 'venta' WHERE rowid = 1",
       "restaurando sale_items: fila 1, columna sale_id: la línea es de la venta "
       "\"otra\\nventa\", que no está entre las filas de sales"},
      {"a sale twice",
       "PRAGMA legacy_alter_table = ON; CREATE TABLE sin_clave AS SELECT * FROM sales; DROP TABLE "
       "sales; "
       "ALTER TABLE sin_clave RENAME TO sales; INSERT INTO sales SELECT * FROM sales WHERE rowid "
       "= 1",
       kRepeated},
      {"a price of -$1.000", "UPDATE products SET price = -100000 WHERE id = 'prod-001'",
       kProduct + ", columna price: el monto no puede ser negativo", true},
      {"a tax rate of -1900", "UPDATE products SET tax_rate = -1900 WHERE id = 'prod-001'",
       kProduct +
           ", columna tax_rate: la tasa de impuesto -1.900 está fuera de rango (de 0 a 10.000, es "
           "decir de 0 % a 100 %)",
       true},
      {"a tax rate of 10^15",
       "UPDATE products SET tax_rate = 1000000000000000 WHERE id = 'prod-001'",
       kProduct +
           ", columna tax_rate: la tasa de impuesto 1.000.000.000.000.000 está fuera de rango (de "
           "0 a 10.000, es decir de 0 % a 100 %)",
       true},
      {"one folio twice", "UPDATE sales SET folio_number = 1 WHERE rowid = 2",
       kSales + "2, columna folio_number: el folio 1 de la caja t-1 ya está en la fila 1"},
      {"a folio of 0", "UPDATE sales SET folio_number = 0 WHERE rowid = 1",
       kSales + "1, columna folio_number: folio 0 inválido (los folios empiezan en 1)"},
      {"a folio of -9", "UPDATE sales SET folio_number = -9 WHERE rowid = 2",
       kSales + "2, columna folio_number: folio -9 inválido (los folios empiezan en 1)"},
      // Ids the centre refuses: such a sale would be sent again at every push.
      {"a sale id with an accent",
       "UPDATE sale_items SET sale_id = 'venta-é' WHERE sale_id = (SELECT id FROM sales WHERE "
       "rowid = 1); UPDATE payments SET sale_id = 'venta-é' WHERE sale_id = (SELECT id FROM sales "
       "WHERE rowid = 1); UPDATE applied_promotions SET sale_id = 'venta-é' WHERE sale_id = "
       "(SELECT id FROM sales WHERE rowid = 1); UPDATE sales SET id = 'venta-é' WHERE rowid = 1",
       kSales + "1, columna id: el id \"venta-é\" solo admite letras sin tilde, dígitos, «-» y "
                "«_»"},
      {"a line id of 65 characters",
       "UPDATE sale_item_addons SET sale_item_id = replace(hex(zeroblob(65)), '00', 'l') WHERE "
       "sale_item_id = (SELECT id FROM sale_items WHERE rowid = 1); UPDATE sale_item_modifiers "
       "SET sale_item_id = replace(hex(zeroblob(65)), '00', 'l') WHERE sale_item_id = (SELECT id "
       "FROM sale_items WHERE rowid = 1); UPDATE sale_items SET id = replace(hex(zeroblob(65)), "
       "'00', 'l') WHERE rowid = 1",
       "restaurando sale_items: fila 1, columna id: el id \"" + std::string(40, 'l') +
           "\"… supera el máximo de 64 caracteres"},
      {"0 units", "UPDATE sale_items SET quantity = 0 WHERE rowid = 1",
       kLine + "\" lleva 0 unidades (de 1 a 100.000 por línea)"},
      {"1.000.000 units", "UPDATE sale_items SET quantity = 1000000 WHERE rowid = 1",
       kLine + "\" lleva 1.000.000 unidades (de 1 a 100.000 por línea)"},
      {"a total of -$999.999.999", "UPDATE sales SET total = -99999999900 WHERE rowid = 1",
       kSales + "1, columna total: el total de la venta es negativo (-$999.999.999)"},
      {"a sale made \"ayer\"", "UPDATE sales SET created_at = 'ayer' WHERE rowid = 2",
       kSales + "2, columna created_at: \"ayer\" no es una fecha y hora válida (como 2026-03-01 "
                "10:00:00)"},
      {"a total in words", "UPDATE sales SET total = 'mil' WHERE rowid = 1",
       kSales + "1, columna total: el monto no es un número entero"},
      {"change on a debit payment",
       "UPDATE payments SET method = 'debit', change_given = 50000 WHERE rowid = 1",
       "restaurando payments: fila 1, columna change_given: un pago \"Débito\" da $500 de vuelto "
       "y solo el efectivo da vuelto"},
      {"a promotion of 250 %",
       "UPDATE promotions SET type = 'percentage', value = 250 WHERE rowid = 1",
       kPromotion + "value: el porcentaje 250 está fuera de rango (de 0 a 100)", true},
      {"a fixed amount of -$5.000",
       "UPDATE promotions SET type = 'fixed_amount', value = -500000 WHERE rowid = 1",
       kPromotion +
           "value: el monto del descuento -$5.000 está fuera de rango (de $0 a $1.000.000.000)",
       true},
      {"a promotion cap of -$1", "UPDATE promotions SET max_discount = -100 WHERE rowid = 1",
       kPromotion +
           "max_discount: el descuento máximo -$1 está fuera de rango (de $0 a $1.000.000.000)",
       true},
      {"a promotion of an unknown type", "UPDATE promotions SET type = 'mitad' WHERE rowid = 1",
       kPromotion + "type: el tipo de promoción «mitad» no existe", true},
      {"a promotion from 25:99", "UPDATE promotions SET time_start = '25:99' WHERE rowid = 1",
       kPromotion + "time_start: la hora de inicio «25:99» no es una hora (HH:MM)", true},
      {"a promotion until 2026-02-30",
       "UPDATE promotions SET valid_until = '2026-02-30' WHERE rowid = 1",
       kPromotion + "valid_until: la fecha de fin «2026-02-30» no existe", true},
      // A drawer and a stock hold what one shop can.
      {"an opening cash of -$10^13", "UPDATE shifts SET opening_cash = -1e15 WHERE rowid = 1",
       "restaurando shifts: fila 1, columna opening_cash: el monto no puede ser negativo"},
      {"a closing cash of $10^13", "UPDATE shifts SET closing_cash = 1000000000000000",
       "restaurando shifts: fila 1, columna closing_cash: el monto está fuera de rango (máximo "
       "$1.000.000.000)"},
      {"a stock of -10^18", "UPDATE stock SET stock_fisico = -1000000000000000000 WHERE rowid = 1",
       "restaurando stock: fila 1, columna stock_fisico: la cantidad no puede ser negativa", true},
      // Names as every door holds them, and free texts within their bound.
      {"a product named with ESC p",
       "UPDATE products SET name = 'Helado' || char(27) || 'p' WHERE id = 'prod-001'",
       kProduct + ", columna name: el nombre tiene caracteres no permitidos", true},
      {"a product named in invalid UTF-8",
       "UPDATE products SET name = CAST(X'436166E9' AS TEXT) WHERE id = 'prod-001'",
       kProduct + ", columna name: el nombre tiene caracteres no permitidos", true},
      {"a product named with 121 characters",
       "UPDATE products SET name = substr(replace(hex(zeroblob(61)), '0', 'a'), 1, 121) WHERE id "
       "= 'prod-001'",
       kProduct + ", columna name: el nombre supera el máximo de 120 caracteres", true},
      {"a category named with blanks", "UPDATE categories SET name = '   ' WHERE rowid = 1",
       "restaurando categories: fila 1, columna name: el nombre no puede quedar en blanco", true},
      {"a payment method named with a zero-width space",
       "UPDATE payment_methods SET label = 'Efe' || char(8203) || 'ctivo' WHERE rowid = 1",
       "restaurando payment_methods: fila 1, columna label: el nombre tiene caracteres no "
       "permitidos",
       true},
      {"a sale's note of 2.001 characters",
       "UPDATE sales SET notes = substr(replace(hex(zeroblob(1001)), '0', 'n'), 1, 2001) WHERE "
       "rowid = 1",
       "restaurando sales: fila 1, columna notes: la nota supera el máximo de 2.000 caracteres"},
  };
}

// The happy path of each tool in one run, with the refusals between them. The order matters: each
// step checks the product name left by the step before, and the count of copies further down
// depends on how many restores have succeeded by then.
TEST_F(ToolsProcess, RootRestoresDownloadsWipesAndSeeds) {
  // Declared before the process, so it is destroyed after it and still answers while the
  // executable runs. It plays the remote address that dumps are fetched from, one path with a dump
  // and one that answers 404.
  fakes::FakeHttpServer peer;
  peer.Get("/respaldo.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(DumpWith("Desde URL"), "application/json");
  });
  peer.Get("/falta.json",
           [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  ASSERT_TRUE(peer.Start());

  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);

  Answer page = Send(port_, "GET", "/admin?section=tools", "", root);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Restaurar / poblar desde JSON"), std::string::npos);
  // Holds only while the folder has no dump, so this page has to be read before guardado.json is
  // written below.
  EXPECT_NE(page.body.find("No hay respaldos JSON en la carpeta bk/"), std::string::npos);
  EXPECT_NE(page.body.find("/admin/system/restart"), std::string::npos);

  // Upload, ahead of a stored name given alongside.
  std::filesystem::create_directories(dir_ / "data" / "bk");
  // The stored dump carries another product name than the uploaded one, so the name found
  // afterwards tells which of the two sources was used.
  WriteFile(dir_ / "data" / "bk" / "guardado.json", DumpWith("Desde carpeta"));
  Answer upload = SendMultipart(port_, "/admin/tools/db-import",
                                {{"confirm", " RESTAURAR "}, {"dump_file", "guardado.json"}},
                                "file", "subido.json", DumpWith("Desde archivo"), root);
  ASSERT_EQ(upload.status, 303) << upload.body;
  // Two rows, the category and the product of DumpWith. The blanks around " RESTAURAR " did not
  // matter, whereas the lower-case word is refused further down.
  EXPECT_EQ(Message(upload), "Restauradas 2 filas desde JSON");
  EXPECT_EQ(Products("Desde archivo"), 1);
  // A restore replaces the contents of a table instead of adding to them: the seeded products are
  // gone and one row is left.
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), 1);

  // An empty file field falls through to the stored dump.
  Answer stored = SendMultipart(port_, "/admin/tools/db-import",
                                {{"confirm", "RESTAURAR"}, {"dump_file", "guardado.json"}}, "file",
                                "", "", root);
  ASSERT_EQ(stored.status, 303);
  // An empty file name with an empty body is what a browser sends for a file field left blank. It
  // has to count as no upload; read as a dump, it would end in a parse error and the stored file
  // could not be chosen in that form.
  EXPECT_EQ(Message(stored), "Restauradas 2 filas desde JSON");
  EXPECT_EQ(Products("Desde carpeta"), 1);

  Answer by_url = Send(port_, "POST", "/admin/tools/db-import",
                       "confirm=RESTAURAR&url=" + peer.BaseURL() + "/respaldo.json", root);
  EXPECT_EQ(Message(by_url), "Restauradas 2 filas desde JSON");
  EXPECT_EQ(Products("Desde URL"), 1);
  // The executable fetches the address itself, and the session cookie of the console must not
  // travel with that request to a foreign server.
  EXPECT_FALSE(peer.RequestsTo("/respaldo.json").at(0).HasHeader("Cookie"));

  // Refusals leave the data as it is.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"confirm=restaurar&dump_file=guardado.json",
       "Error: confirmacion invalida (escriba RESTAURAR)"},
      {"confirm=RESTAURAR", "Error: debe seleccionar respaldo, indicar URL o adjuntar archivo"},
      {"confirm=RESTAURAR&dump_file=../setup.json", "Error: nombre de respaldo JSON inválido"},
      {"confirm=RESTAURAR&dump_file=notas.txt", "Error: el respaldo seleccionado no es JSON"},
      // The server path source is not offered.
      {"confirm=RESTAURAR&path=/etc/passwd",
       "Error: debe seleccionar respaldo, indicar URL o adjuntar archivo"},
      {"confirm=RESTAURAR&url=ftp://127.0.0.1/x.json",
       "Error: la URL debe comenzar con http:// o https://"},
      {"confirm=RESTAURAR&url=" + peer.BaseURL() + "/falta.json",
       "Error: El servidor respondió 404 (no encontrado)"},
      {"confirm=RESTAURAR&dump_file=no-esta.json", "Error: No se encontró el archivo del respaldo"},
  };
  // The cases run in one session and the data is checked once after them, through the product
  // 'Desde URL'. Note the "path" case: the field is ignored, so the form counts as having no
  // source and gets the same answer as a bare confirmation.
  for (const auto& [form, want] : refused) {
    Answer a = Send(port_, "POST", "/admin/tools/db-import", form, root);
    EXPECT_EQ(a.status, 303) << form;
    EXPECT_EQ(Message(a), want) << form;
  }
  // A database copy sent as the dump is named for what it is, and where it is restored.
  Answer database = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}},
                                  "file", "pos-mt-pre-wipe-20260301-101500.sqlite3",
                                  ReadFile(dir_ / "data" / "pos-mt.db"), root);
  EXPECT_EQ(database.status, 303);
  // The upload here is the live pos-mt.db byte for byte. It must be recognised as a database by
  // its contents and not end in a JSON syntax error, which would not tell the owner where such a
  // copy can be used.
  EXPECT_EQ(Message(database),
            "Error: el archivo es una copia de la base de datos, no un respaldo JSON. Las copias "
            "de la carpeta de respaldos (bk/) se restauran en «Restaurar una copia de seguridad», "
            "en esta misma página");
  // The sync section's catalogue import refuses it the same way, importing nothing.
  const int64_t products_before = Count("pos-mt.db", "SELECT COUNT(*) FROM products");
  Answer pulled = SendMultipart(port_, "/admin/pull/catalog-import", {{"confirm", "PULL"}}, "file",
                                "pos-mt-pre-wipe-20260301-101500.sqlite3",
                                ReadFile(dir_ / "data" / "pos-mt.db"), root);
  EXPECT_EQ(pulled.status, 303);
  EXPECT_EQ(Message(pulled),
            "Error: el archivo es una copia de la base de datos, no un catálogo JSON. Las copias "
            "de la carpeta de respaldos (bk/) se restauran en Herramientas, «Restaurar una copia "
            "de seguridad»");
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), products_before);
  // The restore from the address was the last to succeed, so its product must still be there after
  // the form refusals and both database uploads.
  EXPECT_EQ(Products("Desde URL"), 1);
  // Each restore left copies of both databases behind.
  size_t copies = 0;
  // Files ending in .json are dumps, here guardado.json; whatever else lies in the folder is a
  // copy made by a restore.
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "data" / "bk")) {
    if (e.path().extension() != ".json") ++copies;
  }
  // Three restores succeeded, from the upload, the stored dump and the address, and each copied
  // two databases: 3 x 2 = 6. The refused attempts therefore left no copies; a restore added above
  // this line changes the number.
  EXPECT_EQ(copies, 6u);

  Answer listed = Send(port_, "GET", "/admin?section=tools", "", root);
  EXPECT_NE(listed.body.find("http://127.0.0.1/admin/tools/db-dumps/guardado.json"),
            std::string::npos);
  Answer download = Send(port_, "GET", "/admin/tools/db-dumps/guardado.json", "", root);
  ASSERT_EQ(download.status, 200);
  // The download must be the stored file unchanged, character for character, and the header below
  // makes the browser save it under its own name.
  EXPECT_EQ(download.body, DumpWith("Desde carpeta"));
  EXPECT_NE(download.head.find("Content-Disposition: attachment; filename=\"guardado.json\""),
            std::string::npos);
  // A dump that does not exist is a 404, while a known route with the wrong method is a 405. For
  // the wipe this means that following a link, which is a GET, cannot start it.
  EXPECT_EQ(Send(port_, "GET", "/admin/tools/db-dumps/nada.json", "", root).status, 404);
  EXPECT_EQ(Send(port_, "POST", "/admin/tools/db-dumps/guardado.json", "", root).status, 405);
  EXPECT_EQ(Send(port_, "GET", "/admin/tools/db-wipe", "", root).status, 405);

  Answer bad_wipe = Send(port_, "POST", "/admin/tools/db-wipe", "confirm=borrar", root);
  EXPECT_EQ(Message(bad_wipe), "Error: confirmacion invalida (escriba BORRAR)");
  EXPECT_EQ(Products("Desde URL"), 1);
  Answer wipe = Send(port_, "POST", "/admin/tools/db-wipe", "confirm=BORRAR", root);
  // Only the beginning is compared, because the names of the copies made before the wipe follow
  // it.
  EXPECT_TRUE(Message(wipe).starts_with("Base de datos limpiada. Respaldos previos: "))
      << Location(wipe);
  EXPECT_EQ(Products("Desde URL"), 0);

  // Runs on the wiped database. The answer leads to the help page at the section of the example,
  // so its address ends in a fragment chosen from the kind.
  Answer seed = Send(port_, "POST", "/admin/tools/seed-example", "kind=composite", root);
  EXPECT_EQ(seed.status, 303);
  EXPECT_TRUE(Location(seed).starts_with("/ayuda?msg=")) << Location(seed);
  EXPECT_TRUE(Location(seed).ends_with("#producto-compuesto")) << Location(seed);
  // The kind holds an encoded carriage return and line feed. Written into the Location header as
  // they are, they would end that header and start a Set-Cookie of the sender's choosing; an
  // unknown kind must give neither that header nor a fragment.
  Answer odd =
      Send(port_, "POST", "/admin/tools/seed-example", "kind=x%0d%0aSet-Cookie:+a=b", root);
  EXPECT_EQ(Location(odd).find('#'), std::string::npos) << Location(odd);
  EXPECT_EQ(odd.head.find("\r\nSet-Cookie: a=b"), std::string::npos);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

// Sends a long table of dumps, each with one thing wrong, and demands three things of each: the
// exact message, the same number of products and both databases as they were. The dumps that must
// be accepted come last, since they do change the data.
TEST_F(ToolsProcess, ARestoreTheTillCouldNotHaveWrittenChangesNothing) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);
  // Whatever the seeds put there; the number itself does not matter, only that it is the same
  // after each refusal.
  const int64_t products = Count("pos-mt.db", "SELECT COUNT(*) FROM products");
  const std::string kRow = "Error: restaurando products: fila 1, columna price: ";
  const std::string kCategory = R"({"id": "cat-r", "name": "Restaurada"})";
  const std::string kPromotion = "Error: restaurando promotions: fila 1, columna ";
  const std::string kOrphan = DumpWith("Huerfano");
  // A dump with one more member at its end.
  const auto with_member = [](const std::string& dump, const std::string& member) {
    // Takes off the last brace, appends the member and closes the document again, so {"a": 1} with
    // "b": 2 becomes {"a": 1, "b": 2}. This is how a second "tables" gets into an otherwise good
    // dump.
    return dump.substr(0, dump.rfind('}')) + ", " + member + "}";
  };
  struct Case {
    const char* name;
    std::string dump;
    std::string message;
  };
  const Case cases[] = {
      {"bytes after the dump", DumpWith("Cola") + "\n}x",
       "Error: parseando JSON: hay datos después del documento"},
      {"a second document", DumpWith("Doble") + "\n" + DumpWith("Otra"),
       "Error: parseando JSON: hay datos después del documento"},
      {"a negative price", DumpWith("Negativo", "-50000"), kRow + "el monto no puede ser negativo"},
      {"a price of 2^70", DumpWith("Enorme", "1180591620717411303424"),
       kRow + "el monto está fuera de rango (máximo $1.000.000.000)"},
      {"a price as text", DumpWith("Texto", R"("abc")"), kRow + "el monto no es un número entero"},
      {"a price with cents of a peso", DumpWith("Fraccion", "1234.5"),
       kRow + "el monto no es un número entero"},
      // A broken file is named in Spanish: where it breaks (line and column, or the member,
      // table, row and column) and what was expected.
      {"cut short", R"({"tables": {"categories": [{"id": "x")",
       "Error: parseando JSON: línea 1, columna 38: el documento termina antes de tiempo (se "
       "esperaba «,» o «}»)"},
      {"a comma missing on the third line",
       "{\"tables\": {\"categories\": [\n" + kCategory + "\n" + kCategory + "]}}",
       "Error: parseando JSON: línea 3, columna 1: se esperaba «,» o «]», no «{»"},
      {"a list for a document", "[" + DumpWith("Lista") + "]",
       "Error: parseando JSON: se esperaba un objeto, no una lista"},
      {"rows in an object", R"({"tables": {"categories": )" + kCategory + "}}",
       "Error: parseando JSON: se esperaba una lista en «tables.categories», no un objeto"},
      {"a row that is a number", R"({"tables": {"categories": [)" + kCategory + ", 7]}}",
       "Error: parseando JSON: se esperaba un objeto en «tables.categories[1]», no un número"},
      {"a version as a number", R"({"meta": {"version": 1}, "tables": {"categories": []}})",
       "Error: parseando JSON: se esperaba un texto en «meta.version», no un número"},
      // A broken reference is named by its table, row and column; a date by the file's text.
      {"a product of a category the dump lacks",
       kOrphan.substr(0, kOrphan.rfind(']')) +
           R"(, {"id": "p-h", "category_id": "ghost", "sku": "H1", "name": "Otro",)"
           R"( "price": 100}]}})",
       "Error: restaurando products: fila 2 (id \"p-h\"), columna category_id: \"ghost\" no "
       "existe en la tabla categories"},
      {"a category of year 0",
       R"({"tables": {"categories": [{"id": "cat-r", "name": "Cero", "created_at": )"
       R"("0000-01-01T00:00:00Z"}]}})",
       "Error: restaurando categories: fila 1, columna created_at: la fecha y hora "
       "«0000-01-01T00:00:00Z» está fuera de rango (del año 1 al 9999)"},
      {"a list in a cell",
       R"({"tables": {"categories": [)" + kCategory + R"(, {"id": "cat-s", "name": ["Lista"]}]}})",
       "Error: restaurando categories: fila 2, columna name: una lista u objeto no se puede "
       "guardar en una columna"},
      {"a row without its name", R"({"tables": {"categories": [{"id": "cat-s"}]}})",
       "Error: restaurando categories: fila 1: falta el valor obligatorio de la columna name"},
      {"a promotion of 250 %", DumpWithPromotion({{"value", "250"}}),
       kPromotion + "value: el porcentaje 250 está fuera de rango (de 0 a 100)"},
      {"a fixed amount of -$5.000",
       DumpWithPromotion({{"type", R"("fixed_amount")"}, {"value", "-500000"}}),
       kPromotion +
           "value: el monto del descuento -$5.000 está fuera de rango (de $0 a $1.000.000.000)"},
      {"a promotion's value in words", DumpWithPromotion({{"value", R"("mitad")"}}),
       kPromotion + "value: el valor no es un número entero"},
      {"a promotion cap of -$1", DumpWithPromotion({{"max_discount", "-100"}}),
       kPromotion +
           "max_discount: el descuento máximo -$1 está fuera de rango (de $0 a $1.000.000.000)"},
      {"a promotion of an unknown type", DumpWithPromotion({{"type", R"("mitad")"}}),
       kPromotion + "type: el tipo de promoción «mitad» no existe"},
      {"a promotion from 25:99", DumpWithPromotion({{"time_start", R"("25:99")"}}),
       kPromotion + "time_start: la hora de inicio «25:99» no es una hora (HH:MM)"},
      {"a promotion until 2026-02-30",
       DumpWithPromotion({{"valid_until", R"("2026-02-30 23:59:59")"}}),
       kPromotion + "valid_until: la fecha de fin «2026-02-30» no existe"},
      // A document that says two things under one name is refused, wherever it says them: read
      // as the last, a second empty "tables" would empty every table, cashiers included.
      {"tables twice", with_member(DumpWith("Doble"), R"("tables": {})"),
       "Error: parseando JSON: la clave «tables» aparece dos veces"},
      {"Tables after tables", with_member(DumpWith("Doble"), R"("Tables": {})"),
       "Error: parseando JSON: la clave «tables» aparece dos veces"},
      {"a table twice", R"({"tables": {"categories": [)" + kCategory + R"(], "categories": []}})",
       "Error: parseando JSON: la clave «categories» aparece dos veces"},
      {"a column twice in a row",
       R"({"tables": {"categories": [{"id": "cat-s", "name": "A", "name": "B"}]}})",
       "Error: parseando JSON: la clave «name» aparece dos veces"},
      {"a source twice in meta",
       R"({"meta": {"source": "queltpos", "Source": "queltpos-catalog"}, "tables": {"categories": [)" +
           kCategory + "]}}",
       "Error: parseando JSON: la clave «meta.source» aparece dos veces"},
      // A stock, a movement and a count of one product within what one shop holds.
      {"a stock of -10^18",
       R"({"tables": {"stock": [{"id": "st-r", "product_id": "p-r", "stock_fisico": -1e18}]}})",
       "Error: restaurando stock: fila 1, columna stock_fisico: la cantidad no puede ser "
       "negativa"},
      {"a movement of 10^10 units",
       R"({"tables": {"stock_history": [{"id": "m-r", "stock_id": "st-r", "product_id": "p-r", )"
       R"("type": "ajuste", "quantity": 1e10}]}})",
       "Error: restaurando stock_history: fila 1, columna quantity: la cantidad está fuera de "
       "rango (de -1.000.000.000 a 1.000.000.000)"},
      {"a count of 10^15",
       R"({"tables": {"inventory_count_items": [{"id": "c-r", "count_id": "x", "product_id": )"
       R"("p-r", "counted_qty": 1e15}]}})",
       "Error: restaurando inventory_count_items: fila 1, columna counted_qty: la cantidad está "
       "fuera de rango (máximo 1.000.000.000)"},
      {"a count of NaN in words",
       R"({"tables": {"inventory_count_items": [{"id": "c-r", "count_id": "x", "product_id": )"
       R"("p-r", "counted_qty": "NaN"}]}})",
       "Error: restaurando inventory_count_items: fila 1, columna counted_qty: la cantidad no es "
       "un número"},
  };
  const std::string kSales = "Error: restaurando sales: fila ";
  const std::string kLines = "Error: restaurando sale_items: fila 1, columna quantity: ";
  const std::string kNoDate = " no es una fecha y hora válida (como 2026-03-01 10:00:00)";
  // The sale comes first here and the shift last, unlike in OneSale, because most cases change the
  // sale and can then leave out the rest. The body puts the arguments back in OneSale's order.
  const auto one_sale = [](const Members& sale, const Members& line = {},
                           const Members& payment = {}, const Members& shift = {}) {
    return DumpWithSales(OneSale(shift, sale, line, payment));
  };
  // Takes the tables by value, so the receipts are set on a copy of what Sold returned. They give
  // the sales their document type, without which two equal folios of a till clash.
  const auto with_receipts = [](SalesTables t, const std::string& receipts) {
    t.receipts = receipts;
    return DumpWithSales(t);
  };
  // Replaces the lines that Sold made and does not add to them, so the case has one line and the
  // messages can name row 1.
  const auto with_lines = [](SalesTables t, const std::string& lines) {
    t.lines = lines;
    return DumpWithSales(t);
  };
  // These begin from a sale that would be accepted and upset one figure. In the first case v-2 has
  // folio 7 too, but at caja-2, so the clash is between rows 3 and 1. Change on the debit payment
  // comes with an amount of 150000: 150000 - 50000 = 100000 still pays the total, which leaves the
  // method as the fault.
  const Case sales[] = {
      {"one folio twice",
       DumpWithSales(
           Sold({{"v-1", "caja-1", "7"}, {"v-2", "caja-2", "7"}, {"v-3", "caja-1", "7"}})),
       kSales + "3, columna folio_number: el folio 7 de la caja caja-1 ya está en la fila 1"},
      {"one folio twice under one document type",
       with_receipts(Sold({{"v-1", "caja-1", "7"}, {"v-2", "caja-1", "7"}}),
                     ReceiptRow("v-1", "caja-1", 39) + "," + ReceiptRow("v-2", "caja-1", 39)),
       kSales + "2, columna folio_number: el folio 7 de la caja caja-1 ya está en la fila 1"},
      {"a folio of -7", one_sale({{"folio_number", "-7"}}),
       kSales + "1, columna folio_number: folio -7 inválido (los folios empiezan en 1)"},
      {"a folio of 0", one_sale({{"folio_number", "0"}}),
       kSales + "1, columna folio_number: folio 0 inválido (los folios empiezan en 1)"},
      {"a sale without a folio", DumpWithSales([] {
         SalesTables t = Sold({{"v-1", "caja-1", "1"}});
         // A second sale with nothing but its id, after a whole one, so the missing folio is
         // reported at row 2 and the first sale shows that the table is otherwise readable.
         t.sales += R"(, {"id": "v-2"})";
         return t;
       }()),
       kSales + "2, columna folio_number: falta el folio"},
      {"a folio with a fraction", one_sale({{"folio_number", "1.5"}}),
       kSales + "1, columna folio_number: el folio no es un número entero"},
      {"a line of -3 units",
       with_lines(Sold({{"v-1", "caja-1", "1"}}), LineRow("l-1", "v-1", "-3")),
       kLines + "la línea \"Restaurado\" lleva -3 unidades (de 1 a 100.000 por línea)"},
      {"10^9 units for $800",
       with_lines(Sold({{"v-1", "caja-1", "1"}}),
                  LineRow("l-1", "v-1", "1000000000", "0", "80000")),
       kLines + "la línea \"Restaurado\" lleva 1.000.000.000 unidades (de 1 a 100.000 por línea)"},
      {"units as text", with_lines(Sold({{"v-1", "caja-1", "1"}}), LineRow("l-1", "v-1", R"("x")")),
       kLines + "la cantidad no es un número entero"},
      // Dates the till could not have stamped: the history, the exports and the receipt would
      // no longer read the sale.
      {"a sale made \"ayer\"", one_sale({{"created_at", R"("ayer")"}}),
       kSales + "1, columna created_at: \"ayer\"" + kNoDate},
      {"a sale in month 13", one_sale({{"created_at", R"("2026-13-45T99:99:99Z")"}}),
       kSales + "1, columna created_at: \"2026-13-45T99:99:99Z\"" + kNoDate},
      {"a sale of no date", one_sale({{"created_at", R"("")"}}),
       kSales + "1, columna created_at: falta la fecha y hora"},
      {"a sale dated 12345", one_sale({{"created_at", "12345"}}),
       kSales + "1, columna created_at: \"12345\"" + kNoDate},
      {"a sale on February 30th", one_sale({{"created_at", R"("2026-02-30T10:00:00Z")"}}),
       kSales + "1, columna created_at: \"2026-02-30T10:00:00Z\"" + kNoDate},
      {"a payment made \"not a date\"", one_sale({}, {}, {{"created_at", R"("not a date")"}}),
       "Error: restaurando payments: fila 1, columna created_at: \"not a date\"" + kNoDate},
      {"a shift opened \"x\"", one_sale({}, {}, {}, {{"opened_at", R"("x")"}}),
       "Error: restaurando shifts: fila 1, columna opened_at: \"x\"" + kNoDate},
      // The cash of one drawer, counted at the start or the end of a shift.
      {"an opening cash of -$10^13", one_sale({}, {}, {}, {{"opening_cash", "-1e15"}}),
       "Error: restaurando shifts: fila 1, columna opening_cash: el monto no puede ser negativo"},
      {"a closing cash of $10^13", one_sale({}, {}, {}, {{"closing_cash", "1000000000000000"}}),
       "Error: restaurando shifts: fila 1, columna closing_cash: el monto está fuera de rango "
       "(máximo $1.000.000.000)"},
      // Figures no checkout writes.
      {"a total of -$5.000", one_sale({{"total", "-500000"}}),
       kSales + "1, columna total: el total de la venta es negativo (-$5.000)"},
      {"change of -$500", one_sale({}, {}, {{"change_given", "-50000"}}),
       "Error: restaurando payments: fila 1, columna change_given: el vuelto de un pago es "
       "negativo (-$500)"},
      {"change on a debit payment",
       one_sale({}, {},
                {{"method", R"("debit")"}, {"amount", "150000"}, {"change_given", "50000"}}),
       "Error: restaurando payments: fila 1, columna change_given: un pago \"Débito\" da $500 de "
       "vuelto y solo el efectivo da vuelto"},
      {"payments short of the total", one_sale({}, {}, {{"amount", "50000"}}),
       kSales + "1, columna total: los pagos menos el vuelto suman $500 y el total es $1.000"},
      {"an add-on of 10^9 base bars",
       [] {
         SalesTables t = Sold({{"v-1", "caja-1", "1"}});
         t.addons = R"({"id": "a-1", "sale_item_id": "l-v-1", "addon_id": "barras", "name": )"
                    R"("Barras", "price": 0, "quantity": 1, "base_bar_units": 1000000000})";
         return DumpWithSales(t);
       }(),
       "Error: restaurando sale_item_addons: fila 1, columna base_bar_units: el agregado "
       "\"Barras\" de \"Restaurado\" lleva 1.000.000.000 unidades de barra por unidad de la línea "
       "(de 0 a 100.000)"},
      {"a status no till writes", one_sale({{"status", R"("xyz")"}}),
       kSales + "1, columna status: estado \"xyz\" desconocido"},
      {"a line taxed -19 %", one_sale({}, {{"tax_rate", "-1900"}}),
       "Error: restaurando sale_items: fila 1, columna tax_rate: la línea \"Restaurado\": la tasa "
       "de impuesto -1.900 está fuera de rango (de 0 a 10.000, es decir de 0 % a 100 %)"},
      {"a share of the discount of -$1.000.000.000",
       one_sale({}, {{"cart_discount_share", "-100000000000"}}),
       "Error: restaurando sale_items: fila 1, columna cart_discount_share: la parte del "
       "descuento de \"Restaurado\" es negativa (-$1.000.000.000)"},
      {"a share of the discount of 10^17",
       one_sale({}, {{"cart_discount_share", "100000000000000000"}}),
       "Error: restaurando sale_items: fila 1, columna cart_discount_share: la parte del "
       "descuento de \"Restaurado\" ($1.000.000.000.000.000) supera el total de la línea "
       "($1.000)"},
      {"a line of $1.000 less $500 under a sale of $1.000 without discount",
       one_sale({}, {{"discount", "50000"}, {"total", "50000"}}),
       kSales + "1, columna total: el total de la venta ($1.000) supera lo que suman los totales "
                "de sus líneas ($500)"},
      {"a payment of no sale",
       [] {
         SalesTables t = Sold({{"v-1", "caja-1", "1"}});
         // The payment of v-1 stays, so that sale is still fully paid; the added one points to a
         // sale that is not in the dump and is named as row 2.
         t.payments += "," + PaymentRow("pago-x", "ninguna");
         return DumpWithSales(t);
       }(),
       "Error: restaurando payments: fila 2, columna sale_id: el pago es de la venta "
       "\"ninguna\", que no está entre las filas de sales"},
      {"a line total that is not its subtotal less its discount",
       one_sale({}, {{"total", "90000"}}),
       "Error: restaurando sale_items: fila 1, columna total: la línea \"Restaurado\" no cuadra: "
       "subtotal $1.000 − descuento $0 no es el total $900"},
  };
  // Taken once, before the first dump. As the process keeps running and nothing is put back
  // between cases, a refusal that altered either database would make the later cases fail as well;
  // the first failing case is the one to look at.
  const std::string tx_before = Contents("pos-tx.db");
  const std::string mt_before = Contents("pos-mt.db");
  // The spans let two arrays of different lengths go through one loop without copying their cases.
  for (const auto& group : {std::span<const Case>(cases), std::span<const Case>(sales)}) {
    for (const Case& c : group) {
      SCOPED_TRACE(c.name);
      Answer a = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}}, "file",
                               "respaldo.json", c.dump, root);
      ASSERT_EQ(a.status, 303) << a.body;
      EXPECT_EQ(Message(a), c.message);
      EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), products);
      // Compared with == inside EXPECT_TRUE, so a difference is reported as false and not by
      // printing the whole contents of both databases.
      EXPECT_TRUE(Contents("pos-mt.db") == mt_before);
      EXPECT_TRUE(Contents("pos-tx.db") == tx_before);
    }
  }
  // The untouched sale goes in, its dates as the till reads them.
  Answer untouched = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}},
                                   "file", "respaldo.json", one_sale({}), root);
  // Category, product, shift, sale, line and payment make 6. This is the sale that the cases above
  // start from, unchanged: its acceptance shows that they were refused for their change and not
  // for something the base sale lacks.
  EXPECT_EQ(Message(untouched), "Restauradas 6 filas desde JSON");
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales WHERE id = 'v-1'"), 1);
  // The range surrounds the sale's date of 2026-03-01, so the page has to read that date back; the
  // export below must also give the total as it was stored, in hundredths.
  EXPECT_EQ(
      Send(port_, "GET", "/pos/history?scope=all&from=2026-02-28&to=2026-03-02", "", root).status,
      200);
  Answer exported = Send(port_, "GET", "/pos/sales/export?format=json&scope=all", "", root);
  EXPECT_NE(exported.body.find("\"total_cents\":100000"), std::string::npos) << exported.body;
  // A centre's sales: one folio in two tills, and in one till under two document types.
  SalesTables centre_sales = Sold({{"v-1", "caja-1", "7"},
                                   {"v-2", "caja-2", "7"},
                                   {"v-3", "caja-1", "7"},
                                   {"v-4", "caja-1", "8"}});
  // Line v-4 stands at the upper limit of units: 100000 units at a price of 1 make 100000, the
  // $1.000 of its sale. The 10^9 units refused above and this line mark the two sides of the rule.
  centre_sales.lines = LineRow("l-v-1", "v-1", "1") + "," + LineRow("l-v-2", "v-2", "1") + "," +
                       LineRow("l-v-3", "v-3", "1") + "," +
                       LineRow("l-v-4", "v-4", "100000", "1", "100000");
  // v-1 and v-3 share caja-1 and folio 7 but have types 39 and 41, so they may stand together;
  // with 39 for both, the same pair is refused in the table above.
  centre_sales.receipts = ReceiptRow("v-1", "caja-1", 39) + "," + ReceiptRow("v-2", "caja-2", 39) +
                          "," + ReceiptRow("v-3", "caja-1", 41) + "," +
                          ReceiptRow("v-4", "caja-1", 39);
  Answer centre = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}}, "file",
                                "centro.json", DumpWithSales(centre_sales), root);
  // Two rows of master data, one shift, and four each of sales, lines, payments and receipts: 2 +
  // 1 + 4 x 4 = 19.
  EXPECT_EQ(Message(centre), "Restauradas 19 filas desde JSON");
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales WHERE folio_number = 7"), 3);
  // A promotion within its bounds, to the last day of a leap February, goes in.
  Answer promotion = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}},
                                   "file", "respaldo.json",
                                   DumpWithPromotion({{"valid_until", R"("2028-02-29 23:59:59")"},
                                                      {"time_start", R"("00:00")"},
                                                      {"time_end", R"("23:59")"},
                                                      {"value", "100"}}),
                                   root);
  // The limits themselves are valid: 100 %, 00:00, 23:59 and 29 February of 2028, a leap year.
  // Category, product and promotion make the 3 rows.
  EXPECT_EQ(Message(promotion), "Restauradas 3 filas desde JSON");
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM promotions WHERE id = 'promo-r'"), 1);
  // White space after the document is no reason to refuse it.
  Answer fine = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}}, "file",
                              "respaldo.json", DumpWith("Bueno") + "\n\r\n\t ", root);
  EXPECT_EQ(Message(fine), "Restauradas 2 filas desde JSON");
  EXPECT_EQ(Products("Bueno"), 1);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

// "Restaurar copia" puts back a pair of safety copies only when their sales are the till's: a
// hand-edited pair is refused with the table, row and column at fault, and neither database
// changes; the untouched pair goes in.
TEST_F(ToolsProcess, SafetyCopiesTheTillCouldNotHaveWrittenChangeNothing) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);
  // Gives the till two sales of its own, in folios 1 and 2, which the edits below address by
  // rowid.
  SellTwo();
  const fs::path bk = dir_ / "data" / "bk";
  fs::create_directories(bk);
  for (const char* db : {"pos-mt", "pos-tx"}) {
    // The copy is named after its database plus a key, here "tal-cual", and the form sends that
    // key alone: one key stands for a pair of files. VACUUM INTO takes a consistent picture even
    // though the executable has the database open.
    Write(std::string(db) + ".db",
          "VACUUM INTO '" + (bk / (std::string(db) + "-tal-cual.sqlite3")).string() + "'");
  }
  // The name of the first line's product depends on the seeded catalogue and is quoted in several
  // messages, so it is read and not written down.
  const std::string line =
      Texts("pos-tx.db", "SELECT product_name FROM sale_items ORDER BY rowid LIMIT 1").at(0);
  // A third sale, which the untouched pair takes back.
  const std::string cashier = Login("Cajero+Prueba", "1234");
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-002&quantity=1", cashier);
  Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=20000", cashier);
  // The shift opened by SellTwo is still open, so the sale needs no new one. With three sales now
  // and two in the copies, a successful restore shows as a count going from 3 to 2.
  ASSERT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 3);

  // Taken after the third sale: from here on nothing may change until the untouched pair is
  // restored.
  const std::string mt_before = Contents("pos-mt.db");
  const std::string tx_before = Contents("pos-tx.db");
  int n = 0;
  for (const HandEdit& edit : HandEdits(line, ProductRow("pos-mt.db"))) {
    SCOPED_TRACE(edit.name);
    // A fresh key for each edit gives each one its own pair of files. copy_file fails if its
    // target exists, so reusing a key would stop the test.
    const std::string key = "a-mano-" + std::to_string(++n);
    for (const char* db : {"pos-mt", "pos-tx"}) {
      fs::copy_file(bk / (std::string(db) + "-tal-cual.sqlite3"),
                    bk / (std::string(db) + "-" + key + ".sqlite3"));
    }
    // Both files of the pair are there, but a single one is edited, the master data or the sales.
    // The restore has to refuse the pair as a whole, which is why both live databases are compared
    // afterwards.
    Write(std::string("bk/") + (edit.master ? "pos-mt-" : "pos-tx-") + key + ".sqlite3", edit.sql);
    Answer a =
        Send(port_, "POST", "/admin/tools/db-import/copy", "confirm=RESTAURAR&copy=" + key, root);
    ASSERT_EQ(a.status, 303);
    EXPECT_EQ(RedirectMessage(a), "Error: " + edit.message);
    EXPECT_TRUE(Contents("pos-mt.db") == mt_before);
    EXPECT_TRUE(Contents("pos-tx.db") == tx_before);
  }
  Answer untouched =
      Send(port_, "POST", "/admin/tools/db-import/copy", "confirm=RESTAURAR&copy=tal-cual", root);
  // The text goes on with details that vary, so its start is enough; the count of 2 sales below is
  // the proof that the copy went in.
  EXPECT_TRUE(RedirectMessage(untouched).starts_with("Copia restaurada: "))
      << RedirectMessage(untouched);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 2);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

// The single file of an earlier installation, imported at the first start, comes in only when
// its sales are the till's. A hand-edited file stops the start, naming the file, the table, the
// row and the column at fault and how to go on, and leaves both databases as empty as it found
// them (no seed), so the next start tries again: once mended, the file comes in. A file whose
// payments have no change column (an earlier schema) comes in: a missing change is no change
// of $0.
TEST_F(ToolsProcess, AnEarlierInstallationsFileComesInOnlyAsATillWroteIt) {
  const fs::path earlier = MakeEarlierFile();
  // MakeEarlierFile uses EXPECT, and the ASSERTs in SellTwo return from SellTwo alone. Without
  // this stop, the test would go on with a file that lacks its sales and fail later for reasons
  // hard to follow.
  ASSERT_FALSE(HasFailure());
  const std::string line =
      Texts("../anterior.db", "SELECT product_name FROM sale_items ORDER BY rowid LIMIT 1").at(0);
  // The last part of this test drops the change column. If no payment had given change, dropping
  // it would lose nothing and that part would prove nothing.
  ASSERT_GT(Count("../anterior.db", "SELECT COUNT(*) FROM payments WHERE change_given > 0"), 0)
      << "the sales gave change";

  const std::string kRenamed = "SELECT COUNT(*) FROM products WHERE name = 'Del archivo anterior'";
  // Starts from the untouched file each time, overwriting pos.db, so the edits do not pile up. An
  // empty edit places the file as it was sold.
  auto place = [&](const std::string& edit) {
    fs::copy_file(earlier, dir_ / "pos.db", fs::copy_options::overwrite_existing);
    if (!edit.empty()) Write("../pos.db", edit);
  };
  // Done once, before the loop and not inside it: the next edits run on the folder that a refused
  // start leaves, which is how the test sees that such a start keeps the import open for the next
  // one.
  fs::remove_all(dir_ / "data");  // a first start
  std::string empty;              // both databases as a refused start leaves them
  for (const HandEdit& edit : HandEdits(line, ProductRow("../anterior.db"))) {
    SCOPED_TRACE(edit.name);
    place(edit.sql);
    Process p = Process::Start(dir_);
    // The process has to end by itself with exit code 1. One that ignored the file and went on to
    // serve would still be running when the 60 seconds are over.
    EXPECT_EQ(p.Wait(60s), std::optional<int>(1)) << "the start stops";
    // Both streams are joined, so the check does not depend on which of them the message goes to.
    const std::string log = p.Out() + p.Err();
    EXPECT_NE(log.find("Error: la base de datos anterior pos.db no se importó y nada cambió (" +
                       edit.message +
                       "). Corrija ese archivo, o muévalo fuera de la carpeta para iniciar sin "
                       "él; el próximo inicio intentará importarlo de nuevo.\n"),
              std::string::npos)
        << log;
    // The tables exist but hold no rows. Seeds written before the refusal would show here, and a
    // database already holding data would no longer look like a first start.
    for (const char* table : {"products", "cashiers", "categories", "payment_methods"}) {
      EXPECT_EQ(Count("pos-mt.db", std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    }
    EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);
    // The first refusal sets the measure and is compared with itself; from the second on, a row
    // that piles up with repeated starts would show as a different count.
    if (empty.empty()) empty = RowCounts();
    EXPECT_EQ(RowCounts(), empty) << "each refused start leaves the databases as the first did";
  }
  // A start that serves, stopped: the file came in.
  auto imports = [&] {
    Process p = Process::Start(dir_);
    WaitReady(p);
    // Stopped before the callers count rows, so they read files that no process is writing to.
    EXPECT_EQ(p.Signal(SIGTERM), 0);
    EXPECT_TRUE(p.Wait(30s));
    const std::string log = p.Out() + p.Err();
    EXPECT_NE(log.find("Migración one-shot completada: pos.db -> "), std::string::npos) << log;
    // The notice of success alone is not enough: the log must not speak of a refused import as
    // well.
    EXPECT_EQ(log.find("no se importó"), std::string::npos) << log;
  };
  // Mended, on the same folder: the next start takes it in.
  place("");
  // The data folder is the one the refused starts left behind, not a new one, so this shows that
  // replacing the file is all the owner has to do. Two sales and the renamed product come from the
  // file.
  imports();
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 2);
  EXPECT_EQ(Count("pos-mt.db", kRenamed), 1);

  // An earlier schema without the payments' change: its cash sales that gave change come in.
  fs::remove_all(dir_ / "data");
  place("");
  std::string earlier_schema;  // its file had none of the till's triggers either
  // SQLite refuses to drop a column that a trigger still refers to, so the triggers go first, in
  // the same script as the ALTER TABLE. Their names are read from the file, which keeps the test
  // independent of what the schema calls them.
  for (const std::string& trigger :
       Texts("../pos.db", "SELECT name FROM sqlite_master WHERE type = 'trigger'")) {
    earlier_schema += "DROP TRIGGER \"" + trigger + "\";";
  }
  Write("../pos.db", earlier_schema + "ALTER TABLE payments DROP COLUMN change_given");
  imports();
  // Both sales and both payments must be there. Without the change column the amount paid is
  // larger than the total, so an import that read the missing change as $0 would find that the
  // payments do not add up and refuse the sales.
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 2);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM payments"), 2);
  EXPECT_EQ(Count("pos-mt.db", kRenamed), 1);
}

// An earlier file the import cannot take is refused in the owner's words, naming what is wrong
// and where: a file that is no database, a user without a name. One that holds another till's
// sale (a centre's, its receipts not kept) comes in, and the till's next folios follow its own
// sales, not that till's.
TEST_F(ToolsProcess, AnEarlierFileIsRefusedInSpanishAndKeepsTheTillsOwnFolios) {
  const fs::path earlier = MakeEarlierFile();
  ASSERT_FALSE(HasFailure());
  fs::remove_all(dir_ / "data");
  // Looks at the message up to "Corrija ese archivo", which fixes the reason and the way it is
  // framed; the full closing text is checked in the test above. The sales must be empty
  // afterwards, as the next call starts on the same folder.
  const auto refused = [&](const std::string& why) {
    Process p = Process::Start(dir_);
    EXPECT_EQ(p.Wait(60s), std::optional<int>(1)) << "the start stops";
    const std::string log = p.Out() + p.Err();
    EXPECT_NE(log.find("Error: la base de datos anterior pos.db no se importó y nada cambió (" +
                       why + "). Corrija ese archivo"),
              std::string::npos)
        << log;
    EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);
  };
  // Text of 4096 characters with no SQLite header: the file exists and has a size, so it is its
  // contents that have to be recognised as no database.
  WriteFile(dir_ / "pos.db", std::string(4096, 'x'));
  refused("El archivo no es una base de datos SQLite");

  fs::copy_file(earlier, dir_ / "pos.db", fs::copy_options::overwrite_existing);
  // The place of the cashier among the rows, counted as ProductRow does it for a product, since
  // the message names the row by that place.
  const int64_t cashier = Count("../pos.db",
                                "SELECT COUNT(*) FROM cashiers WHERE rowid <= (SELECT rowid FROM "
                                "cashiers WHERE id = 'cashier-001')");
  // This update succeeds because the table was made with CREATE TABLE AS and carries no NOT NULL.
  // The import is what meets the missing name.
  Write("../pos.db", "UPDATE cashiers SET name = NULL WHERE id = 'cashier-001'");
  refused("restaurando cashiers: fila " + std::to_string(cashier) +
          ": falta el valor obligatorio de la columna name");

  // Caja 7's sale at folio 90 of the same range, a copy of the second sale.
  fs::copy_file(earlier, dir_ / "pos.db", fs::copy_options::overwrite_existing);
  // The second sale is copied through temporary tables and given new ids, since the originals stay
  // in the file. Add-ons are gathered while the copied lines still have their old ids, so that
  // step has to come before the lines are renamed. Both then get the prefix 'l-' on the line id,
  // which keeps each add-on on its line.
  Write("../pos.db",
        "CREATE TEMP TABLE s AS SELECT * FROM sales WHERE rowid = 2;"
        "UPDATE s SET id = 'v-7', terminal_id = 'caja-7', folio_number = 90;"
        "CREATE TEMP TABLE i AS SELECT * FROM sale_items WHERE sale_id = (SELECT id FROM sales "
        "WHERE rowid = 2);"
        "CREATE TEMP TABLE a AS SELECT * FROM sale_item_addons WHERE sale_item_id IN (SELECT id "
        "FROM i);"
        "UPDATE a SET id = 'a-' || id, sale_item_id = 'l-' || sale_item_id;"
        "UPDATE i SET id = 'l-' || id, sale_id = 'v-7';"
        "CREATE TEMP TABLE y AS SELECT * FROM payments WHERE sale_id = (SELECT id FROM sales "
        "WHERE rowid = 2);"
        "UPDATE y SET id = 'y-' || id, sale_id = 'v-7';"
        "INSERT INTO sales SELECT * FROM s; INSERT INTO sale_items SELECT * FROM i;"
        "INSERT INTO sale_item_addons SELECT * FROM a; INSERT INTO payments SELECT * FROM y;");
  // No folder is removed here: the two refused starts left the databases without sales, and this
  // third file is taken in on the same folder.
  Process p = Process::Start(dir_);
  WaitReady(p);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales WHERE id = 'v-7'"), 1);
  SellTwo();
  // Folios 1 and 2 came with the file and 3 and 4 were sold just now. Had the import taken the
  // highest folio of the table as its starting point, the new ones would be 91 and 92.
  EXPECT_EQ(OwnFolios(), (std::vector<std::string>{"1", "2", "3", "4"}));
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

// A restore keeps what the till's own history needs: another till's sale that a dump brings
// without its receipt never moves the till's own folios; a product the till sold that a dump of
// the master data leaves out stays, switched off.
TEST_F(ToolsProcess, ARestoreKeepsTheTillsOwnFoliosAndSoldProducts) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);
  // Caja 7's sale at folio 90 of the same range.
  const SalesTables other = Sold({{"v-7", "caja-7", "90"}});
  // Has sales tables alone, without products or categories, so the till's catalogue stays and
  // SellTwo can sell from it afterwards. There is no sync_received either: nothing in the dump
  // marks the sale as received from elsewhere except its till.
  const std::string sales_only =
      R"({"meta": {"version": "1", "source": "queltpos"}, "tables": {"shifts": [)" + other.shifts +
      R"(], "sales": [)" + other.sales + R"(], "sale_items": [)" + other.lines +
      R"(], "payments": [)" + other.payments + "]}}";
  Answer received = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}},
                                  "file", "centro.json", sales_only, root);
  // One shift, one sale, one line and one payment.
  EXPECT_EQ(Message(received), "Restauradas 4 filas desde JSON");
  SellTwo();
  // The till had sold nothing before the restore, so its folios start at 1 in spite of the folio
  // 90 now in the table.
  EXPECT_EQ(OwnFolios(), (std::vector<std::string>{"1", "2"}));

  // Ordered by name and then id, the order in which the message below lists the products; the size
  // is asserted before the two are used by index.
  const std::vector<std::string> sold =
      Texts("pos-mt.db",
            "SELECT name FROM products WHERE id IN ('prod-001', 'prod-002') ORDER BY name, id");
  ASSERT_EQ(sold.size(), 2u);
  Answer master = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}}, "file",
                                "respaldo.json", DumpWith("Restaurado"), root);
  // The dump brings one product and leaves out the catalogue. Of the products left out, the two
  // that SellTwo sold are named, because the stored sales still refer to them.
  EXPECT_EQ(Message(master),
            "Restauradas 2 filas desde JSON 2 productos con ventas o historial de stock quedaron "
            "desactivados en vez de eliminarse: \"" +
                sold[0] + "\", \"" + sold[1] + "\".");
  // The rows are still there with is_active at 0, so the past sales keep their product while it is
  // no longer an active one.
  EXPECT_EQ(Count("pos-mt.db",
                  "SELECT COUNT(*) FROM products WHERE id IN ('prod-001', 'prod-002') AND "
                  "is_active = 0"),
            2);
  EXPECT_EQ(Products("Restaurado"), 1);
  // One sale of caja-7 and two of the till. The dump has no sales tables, and a table that a dump
  // does not mention is left alone, not emptied.
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 3) << "the sales stay as they were";

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

// The head of an upload alone, without its body: the answer must come before the body does.
Answer HeadOnly(int port, const std::string& path, const std::string& cookie) {
  // Announces a body of 60000000 bytes and sends none of it. A server that reads the body before
  // checking the session would wait for it, and no answer would come. An empty cookie stands for
  // no session, and then the header is left out.
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!cookie.empty()) req += "Cookie: " + cookie + "\r\n";
  req += "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 60000000\r\n\r\n";
  Answer out;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Ten seconds without an answer make the read below fail, so a server that waits for the body
  // shows up as a failed check and not as a test that hangs.
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    // An Answer nobody filled in goes back here and when the read brings too little, so the
    // comparison of the status in the caller reports the failure.
    return out;
  }
  (void)!write(fd, req.data(), req.size());
  char buf[4096];
  // One read will do, because the status stands at the very start of the answer; whatever follows
  // may be cut at the size of the buffer.
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n > 12) {
    out.head = std::string(buf, static_cast<size_t>(n));
    // In "HTTP/1.1 403" the code takes positions 9 to 11, counted from 0. Those are 12 characters,
    // hence the demand for more than 12 bytes above.
    out.status = std::atoi(out.head.substr(9, 3).c_str());
  }
  return out;
}

TEST_F(ToolsProcess, AnOversizeUploadIsAnsweredInItsSection) {
  // Has to be written before the process starts, as the limit is set through this file. One MiB
  // keeps the uploads of this test small; the PIN and the demo data are given along with it.
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"},)"
             R"( "local": {"seed_demo_data": true, "max_restore_mb": 1})");
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);
  const int64_t products = Count("pos-mt.db", "SELECT COUNT(*) FROM products");
  // Two MiB of blanks. White space after a dump is allowed, as the test of refused restores shows,
  // so appending this leaves a good document whose size is the one reason to turn it away.
  const std::string big(2u << 20, ' ');

  Answer restore = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}},
                                 "file", "grande.json", DumpWith("Grande") + big, root);
  ASSERT_EQ(restore.status, 303) << restore.head << restore.body;
  // The message names the setting as well as the limit, so the owner can find what to raise; it
  // arrives as a redirect to the console and not as a bare error page.
  EXPECT_EQ(Message(restore), "Error: el archivo supera el máximo de 1 MiB (local.max_restore_mb)");
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), products);
  // Without a length the size is only known as the body comes: however far past the limit it
  // goes, the answer is the same.
  for (size_t size : {size_t{2} << 20, size_t{5} << 20}) {
    Answer chunked = SendMultipart(
        port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}}, "file", "grande.json",
        DumpWith("Grande") + std::string(size, ' '), root, Framing::kChunked);
    ASSERT_EQ(chunked.status, 303) << size << ": " << chunked.head << chunked.body;
    // The two sizes, 2 and 5 MiB, go past the limit by a little and by a lot. The server must deal
    // with the rest of the body well enough for the client to receive the redirect in both cases.
    EXPECT_EQ(Message(chunked),
              "Error: el archivo supera el máximo de 1 MiB (local.max_restore_mb)");
  }
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), products);

  Answer pull = SendMultipart(port_, "/admin/pull/catalog-import", {{"confirm", "PULL"}}, "file",
                              "grande.json", DumpWith("Grande") + big, root);
  ASSERT_EQ(pull.status, 303) << pull.head;
  // The catalogue import shares the limit but belongs to the sync section, so the answer must lead
  // back there and not to the tools.
  EXPECT_TRUE(Location(pull).starts_with("/admin?section=sync")) << pull.head;
  EXPECT_EQ(Message(pull), "Error: el archivo supera el máximo de 1 MiB (local.max_restore_mb)");

  Answer promotions = SendMultipart(port_, "/admin/promotions/import", {}, "import_file",
                                    "promos.json", "[" + std::string(3u << 20, ' ') + "]", root);
  ASSERT_EQ(promotions.status, 303) << promotions.head;
  // Three MiB of blanks between brackets. This form answers with its own message about the JSON,
  // which does not mention the restore limit.
  EXPECT_EQ(Message(promotions),
            "Error: JSON inválido. Usá el archivo exportado con 'Exportar JSON' de esta misma "
            "sección.");

  // Within the limit the same form restores.
  Answer fits = SendMultipart(port_, "/admin/tools/db-import", {{"confirm", "RESTAURAR"}}, "file",
                              "chico.json", DumpWith("Chico"), root);
  ASSERT_EQ(fits.status, 303);
  // The small dump goes in after the oversize ones, so those refusals left the server able to take
  // the next upload.
  EXPECT_EQ(Message(fits), "Restauradas 2 filas desde JSON");
  EXPECT_EQ(Products("Chico"), 1);
}

TEST_F(ToolsProcess, EveryToolIsRootOnlyWhateverTheSpelling) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string cashier = Login("Cajero+Prueba", "1234");
  const int64_t products = Count("pos-mt.db", "SELECT COUNT(*) FROM products");
  // The proof at the end is that this number has not moved, which would say nothing if there were
  // no products to wipe.
  ASSERT_GT(products, 0);

  // The same routes written in ways that a comparison of plain text would miss: a doubled slash,
  // "." and "..", a slash at the end, "%64" for the letter d, "%2F" for a slash, and capitals. A
  // guard that compares the raw path while the router uses the decoded one would let some of these
  // through.
  const std::vector<std::string> paths = {
      "/admin/tools/db-wipe",  "/admin/tools/db-import",    "/admin/tools/db-dumps/x.json",
      "/admin//tools/db-wipe", "/admin/./tools/db-wipe",    "/admin/tools/../tools/db-import",
      "/admin/tools/db-wipe/", "/admin/tools/%64b-wipe",    "/admin/tools%2Fdb-wipe",
      "/ADMIN/tools/db-wipe",  "/admin/tools/seed-example",
  };
  for (const std::string& path : paths) {
    // Each spelling is tried with a cashier's session and with none.
    for (const std::string& cookie : {cashier, std::string()}) {
      Answer a =
          Send(port_, "POST", path, "confirm=BORRAR&kind=simple&url=http://127.0.0.1:9/", cookie);
      // Refused (401/403), sent to the login page (302), to the clean spelling (301), or not a
      // route at all (404): never run.
      EXPECT_TRUE(a.status == 301 || a.status == 302 || a.status == 403 || a.status == 404)
          << path << " -> " << a.status;
      // A redirect is an accepted answer, for instance to the login page, but not one that leads
      // into the tools section.
      EXPECT_EQ(Location(a).find("section=tools"), std::string::npos) << path;
    }
  }
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), products);

  // An upload the session may not send is refused on its head.
  EXPECT_EQ(HeadOnly(port_, "/admin/tools/db-import", cashier).status, 403);
  // Without a session the answer is the way to the login page, while the cashier, who has one,
  // gets a plain 403. Both come though not a byte of the body was sent.
  EXPECT_EQ(HeadOnly(port_, "/admin/tools/db-import", "").status, 302);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
  // Comes after the process has ended, since it is about the state in which the executable left
  // its database files.
  ExpectDatabasesClosed();
}

}  // namespace
}  // namespace pos::process
