// The central server's intake over a real transaction database: what is refused, what counts
// as a duplicate, what is stored of a sale and under which ids, rollback of a sale that cannot
// be stored whole, and the connection's foreign keys on again afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "base/json.h"
#include "domain/json.h"
#include "repository/sqlite/sale_repository.h"
#include "repository/sqlite/tx_fixture.h"
#include "sync/sync_receiver.h"

namespace pos::sync {
namespace {

using sqlite::txtest::At;

class SyncReceiverTest : public sqlite::txtest::TxRepoTest {
 protected:
  // A sale of the till with two lines (the first with two add-ons and a modifier), two
  // payments and an applied promotion; its shift and cashier exist only on the till.
  static domain::Sale TillSale(const std::string& id) {
    domain::Sale s = sqlite::txtest::MakeSale(id, At(10), "shift-only-on-the-till");
    s.terminal_id = "t-7";  // the till that sends it
    domain::SaleItem l1 = sqlite::txtest::MakeLine(id + "-l1", id, 0);
    l1.addons = {sqlite::txtest::MakeAddon(id + "-a1", "someone-else", 2),
                 sqlite::txtest::MakeAddon(id + "-a2", "", 0)};
    domain::SaleItemModifier m;
    m.id = id + "-m1";
    m.sale_item_id = l1.id;
    m.modifier_group_id = "grp-1";
    m.modifier_option_id = "opt-1";
    m.name = "Sin hielo";
    l1.modifiers = {m};
    domain::SaleItem l2 = sqlite::txtest::MakeLine(id + "-l2", "", 1);
    s.items = {l1, l2};
    s.payments = {sqlite::txtest::MakePayment(id + "-p1", id, At(11)),
                  sqlite::txtest::MakePayment(id + "-p2", "", At(12))};
    s.promotions = {sqlite::txtest::MakeApplied(id + "-pr1", id, "")};
    // The sums the till's checkout makes: two lines of $3.000, $450 off, paid $5.000 in cash
    // with no change and $1.000 in cash giving $450 back.
    s.subtotal = money::Amount(600000);
    s.discount_total = money::Amount(45000);
    s.total = money::Amount(555000);
    s.payments[0].change_given = money::Amount(0);
    s.payments[1].amount = money::Amount(100000);
    s.payments[1].change_given = money::Amount(45000);
    // The sale's IVA is what its lines' parts of it add up to.
    s.tax_total = l1.tax_amount + l2.tax_amount;
    return s;
  }

  static domain::SyncEnvelope Envelope(const std::string& event_id, const domain::Sale& sale) {
    domain::SyncEnvelope env;
    env.event_id = event_id;
    env.event_type = "sale_completed";
    env.sale = json::Write(domain::ToJSON(sale));
    env.company_id = "co-central";
    env.branch_id = "br-7";
    env.branch_name = "Sucursal Norte";
    env.terminal_id = "t-7";
    env.terminal_name = "Caja 7";
    env.local_code = "L77";
    env.created_at = At(10);
    env.document_type = 39;
    return env;
  }

  int64_t Rows(std::string_view table_and_condition) { return Count(tx_db_, table_and_condition); }
  int64_t SaleRows() {
    return Rows("sales") + Rows("sale_items") + Rows("sale_item_addons") + Rows("payments") +
           Rows("sync_received");
  }
  std::string Text(std::string_view sql) {
    auto t = tx_db_.WithConn([&](db::Conn& c) { return c.QueryText(sql); });
    EXPECT_TRUE(t) << sql << ": " << (t ? "" : t.error().Message());
    return t.value_or("");
  }
  // Every pooled connection enforces foreign keys.
  void ExpectForeignKeysOnEverywhere() {
    std::vector<db::Lease> leases;
    size_t idle = tx_db_.pool()->IdleCount();
    for (size_t i = 0; i < idle; ++i) {
      auto lease = tx_db_.Acquire();
      ASSERT_TRUE(lease);
      auto on = (*lease)->QueryInt("PRAGMA foreign_keys");
      ASSERT_TRUE(on);
      EXPECT_EQ(*on, 1);
      leases.push_back(std::move(*lease));
    }
  }

  SyncReceiver receiver_{db::TxDB{}};
  void SetUp() override {
    TxRepoTest::SetUp();
    receiver_ = SyncReceiver(tx_db_);
  }
};

TEST_F(SyncReceiverTest, EnvelopesThatCannotBeStoredAreRefusedWithNothingWritten) {
  domain::Sale no_id = TillSale("x");
  no_id.id = "";
  struct Case {
    std::string name;
    domain::SyncEnvelope env;
    std::string error;  // prefix
  };
  auto changed = [&](auto change) {
    domain::Sale sale = TillSale("s1");
    change(sale);
    return sale;
  };
  auto with = [&](auto change) {
    domain::SyncEnvelope env = Envelope("ev-1", TillSale("s1"));
    change(env);
    return env;
  };
  const std::vector<Case> cases = {
      {"no event id", with([](auto& e) { e.event_id = ""; }), "event_id requerido"},
      {"no sale", with([](auto& e) { e.sale = ""; }), "payload de venta vacío"},
      {"sale of the wrong shape", with([](auto& e) { e.sale = R"({"items":"many"})"; }),
       "decodificando venta: "},
      {"sale not JSON", with([](auto& e) { e.sale = "{"; }), "decodificando venta: "},
      {"sale without id", Envelope("ev-1", no_id), "la venta no tiene id"},
      {"null sale", with([](auto& e) { e.sale = "null"; }), "la venta no tiene id"},
      {"an invoice", with([](auto& e) { e.document_type = 33; }),
       "venta rechazada: tipo de documento 33"},
      {"folio 0", Envelope("ev-1", changed([](auto& s) { s.folio_number = 0; })),
       "venta rechazada en «sale.folio_number»: folio 0 inválido"},
      {"a negative folio", Envelope("ev-1", changed([](auto& s) { s.folio_number = -5; })),
       "venta rechazada en «sale.folio_number»: folio -5 inválido"},
      {"markup for a status",
       Envelope("ev-1", changed([](auto& s) { s.status = "<script>x</script>"; })),
       "venta rechazada en «sale.status»: estado \"<script>x</script>\" desconocido"},
      {"no status", Envelope("ev-1", changed([](auto& s) { s.status = ""; })),
       "venta rechazada en «sale.status»: estado \"\" desconocido"},
      {"an envelope naming no till", with([](auto& e) { e.terminal_id = " "; }),
       "venta rechazada: terminal_id vacío en el envío"},
      {"another till's sale", Envelope("ev-1", changed([](auto& s) { s.terminal_id = "t-9"; })),
       "venta rechazada: la venta es de la caja \"t-9\" y el envío de la caja \"t-7\""},
      {"a line past what the till writes",
       Envelope("ev-1", changed([](auto& s) { s.items[0].tax_amount = money::Amount(400000); })),
       "venta rechazada en «sale.items[0].tax_amount»: el impuesto de \"Café s1-l1\" ($4.000) "
       "supera su total ($3.000)"},
      {"a total past the ceiling",
       Envelope("ev-1", changed([](auto& s) { s.total = money::Amount(100000000100); })),
       "venta rechazada en «sale.total»: el total de la venta ($1.000.000.001) supera el máximo "
       "de $1.000.000.000"},
      {"change on a card row",
       Envelope("ev-1", changed([](auto& s) { s.payments[1].method = "credit"; })),
       "venta rechazada en «sale.payments[1].change_given»"},
      {"a line without an id", Envelope("ev-1", changed([](auto& s) { s.items[1].id = ""; })),
       "venta rechazada en «sale.items[1].id»: falta el id"},
      {"one add-on id twice", Envelope("ev-1", changed([](auto& s) {
                                         s.items[0].addons[1].id = s.items[0].addons[0].id;
                                       })),
       "venta rechazada en «sale.items[0].addons[1].id»: el id \"s1-a1\" se repite en la venta"},
      // The event id is an id as a till makes one, as the sale's and its rows' are.
      {"an event id with an accent", with([](auto& e) { e.event_id = "ev-é"; }),
       "venta rechazada en «event_id»: el id \"ev-é\" solo admite letras sin tilde"},
      {"an event id of 65 characters", with([](auto& e) { e.event_id = std::string(65, 'e'); }),
       "venta rechazada en «event_id»: el id \"eeee"},
      {"an event id with a zero-width space", with([](auto& e) { e.event_id = "ev\u200b1"; }),
       "venta rechazada en «event_id»: el id "},
      // What every till writes on a line, and the IVA its lines add up to.
      {"a line without its product",
       Envelope("ev-1", changed([](auto& s) { s.items[1].product_id = ""; })),
       "venta rechazada en «sale.items[1].product_id»: falta el producto de la línea"},
      {"a line without its name",
       Envelope("ev-1", changed([](auto& s) { s.items[0].product_name = " "; })),
       "venta rechazada en «sale.items[0].product_name»: falta el nombre del producto"},
      {"lines whose IVA misses the sale's",
       Envelope("ev-1", changed([](auto& s) { s.tax_total = s.tax_total + money::Amount(100); })),
       "venta rechazada en «sale.tax_total»: el IVA de las líneas suma $957 y el de la venta es "
       "$958"},
      // Texts past their column's bound: what the centre's restore would refuse.
      {"a note of 2.001 characters",
       Envelope("ev-1", changed([](auto& s) { s.notes = std::string(2001, 'n'); })),
       "venta rechazada en «sale.notes»: "},
      {"a payment reference of 100.000 characters",
       Envelope("ev-1",
                changed([](auto& s) { s.payments[1].reference = std::string(100000, 'r'); })),
       "venta rechazada en «sale.payments[1].reference»: "},
      {"a line name of 1.000.000 characters",
       Envelope("ev-1",
                changed([](auto& s) { s.items[1].product_name = std::string(1000000, 'p'); })),
       "venta rechazada en «sale.items[1].product_name»: "},
      {"a till's name of 100.000 characters",
       with([](auto& e) { e.terminal_name = std::string(100000, 't'); }),
       "venta rechazada en «terminal_name»: "},
      {"an add-on name with a control character",
       Envelope("ev-1", changed([](auto& s) { s.items[0].addons[0].name = "Extra\x1bp"; })),
       "venta rechazada en «sale.items[0].addons[0].name»: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = receiver_.Receive(c.env);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Message().starts_with(c.error)) << got.error().Message();
  }
  EXPECT_EQ(SaleRows(), 0);
}

// The till's split of the cart's $450 over its two lines of $3.000 is stored as it came; a sale
// that carries none (a till of an earlier version) gets the split the till would have made; a
// split no till makes stores nothing.
TEST_F(SyncReceiverTest, TheTillsSharesAreKeptAndASaleWithoutThemGetsThemSpread) {
  struct Case {
    std::string name;
    std::function<void(domain::Sale&)> change;
    std::string shares;  // as stored, by line; empty when refused
    std::string error;   // the refusal
  };
  auto shares = [](int64_t first, int64_t second) {
    return [=](domain::Sale& s) {
      s.items[0].cart_discount_share = money::Amount(first);
      s.items[1].cart_discount_share = money::Amount(second);
    };
  };
  const Case cases[] = {
      {"the till's own, all on the second line", shares(0, 45000), "0|45000", ""},
      {"the till's own, uneven", shares(30000, 15000), "30000|15000", ""},
      {"none", [](domain::Sale&) {}, "22500|22500", ""},
      {"none, with the promotion's lines",
       [](domain::Sale& s) { s.promotions[0].line_positions = {1}; }, "11300|33700", ""},
      // $4 off three lines of $1,50: the lines hold $3 of it in whole pesos, and the till
      // places no more.
      {"the till's own split where the lines cannot hold it",
       [](domain::Sale& s) {
         s.items.push_back(s.items[0]);
         s.items[2].id += "-3";
         s.items[2].addons.clear();
         for (domain::SaleItem& line : s.items) {
           line.quantity = 1;
           line.unit_price = line.subtotal = line.total = money::Amount(150);
           line.tax_rate = 0;
           line.tax_amount = money::Amount();
           line.cart_discount_share = money::Amount(100);
         }
         s.subtotal = money::Amount(450);
         s.tax_total = money::Amount();
         s.discount_total = money::Amount(400);
         s.total = money::Amount(50);
         s.promotions[0].discount_amount = money::Amount(400);
         s.payments = {s.payments[0]};
         s.payments[0].amount = money::Amount(50);
         s.payments[0].change_given = money::Amount();
       },
       "100|100|100", ""},
      {"shares short of the discount", shares(100, 0), "",
       "venta rechazada en «sale.discount_total»: las partes del descuento de las líneas suman $1 "
       "y el descuento sobre las líneas es $450"},
      {"shares past the discount", shares(45000, 100), "",
       "venta rechazada en «sale.discount_total»: las partes del descuento de las líneas suman "
       "$451 y el descuento sobre las líneas es $450"},
      {"a share past its line", shares(300100, -255100), "",
       "venta rechazada en «sale.items[0].cart_discount_share»: la parte del descuento de "
       "\"Café s8-l1\" ($3.001) supera el total de la línea ($3.000)"},
      {"a negative share", shares(-100, 45100), "",
       "venta rechazada en «sale.items[0].cart_discount_share»: la parte del descuento de "
       "\"Café s9-l1\" es negativa (-$1)"},
      // The peer's name is quoted: a line break in it writes no false line in the log.
      {"a name with a line break",
       [&](domain::Sale& s) {
         shares(-100, 45100)(s);
         s.items[0].product_name = "Café\n2026/03/01 10:00:00 venta aceptada";
       },
       "",
       "venta rechazada en «sale.items[0].cart_discount_share»: la parte del descuento de "
       "\"Café\\n2026/03/01 10:00:00 venta aceptada\" es negativa (-$1)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "s" + std::to_string(++n);
    domain::Sale sale = TillSale(id);
    sale.folio_number = 100 + n;
    c.change(sale);
    auto got = receiver_.Receive(Envelope("ev-" + id, sale));
    if (c.shares.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
      EXPECT_EQ(
          Rows("sales WHERE id = '" + id + "'") + Rows("sale_items WHERE sale_id = '" + id + "'"),
          0);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(Text("SELECT group_concat(cart_discount_share, '|') FROM (SELECT "
                   "cart_discount_share FROM sale_items WHERE sale_id = '" +
                   id + "' ORDER BY sort_order)"),
              c.shares);
  }
}

TEST_F(SyncReceiverTest, OtherEventTypesAreAcknowledgedAndLeaveNoTrace) {
  domain::SyncEnvelope env = Envelope("ev-dte", TillSale("s1"));
  env.event_type = "dte_emitted";
  auto got = receiver_.Receive(env);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(got->duplicate);
  EXPECT_EQ(got->sale_id, "");
  EXPECT_EQ(SaleRows(), 0);

  env.event_type = "";  // no type at all counts as a sale
  got = receiver_.Receive(env);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_FALSE(got->duplicate);
  EXPECT_EQ(got->sale_id, "s1");
}

// What the column rules take is stored, a name in its normal form; a sale of a till older than
// the lines' shares of the IVA (tax_total 0, each line its own VAT) is taken as it was written.
TEST_F(SyncReceiverTest, TextsAtTheirBoundsAndSalesOfOlderTillsAreStored) {
  domain::Sale sale = TillSale("s1");
  sale.notes = std::string(2000, 'n');
  sale.payments[0].reference = std::string(2000, 'r');
  sale.tax_total = money::Amount();
  domain::SyncEnvelope env = Envelope("ev-" + std::string(61, 'e'), sale);
  env.terminal_name = "Caja  Ñuñoa";
  auto got = receiver_.Receive(env);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(Text("SELECT length(notes) || '|' || tax_total FROM sales"), "2000|0");
  EXPECT_EQ(Text("SELECT max(length(reference)) FROM payments"), "2000");
  EXPECT_EQ(Text("SELECT sum(tax_amount) FROM sale_items"), "95798");
  EXPECT_EQ(Rows("sync_received WHERE length(event_id) = 64"), 1);
}

TEST_F(SyncReceiverTest, ASaleIsStoredOnceWithItsLinesAddonsAndPayments) {
  const domain::Sale sale = TillSale("s1");
  domain::SyncEnvelope env = Envelope("ev-1", sale);
  Time before = Time::Now().Add(Duration::Seconds(-2));
  auto first = receiver_.Receive(env);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->sale_id, "s1");
  EXPECT_FALSE(first->duplicate);

  auto again = receiver_.Receive(env);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->duplicate);
  EXPECT_EQ(again->sale_id, "");

  EXPECT_EQ(Rows("sales"), 1);
  EXPECT_EQ(Rows("sale_items WHERE sale_id = 's1'"), 2);
  EXPECT_EQ(Rows("sale_item_addons WHERE sale_item_id = 's1-l1'"), 2);
  EXPECT_EQ(Rows("payments WHERE sale_id = 's1'"), 2);
  EXPECT_EQ(Rows("sale_item_modifiers"), 0);
  EXPECT_EQ(Rows("applied_promotions"), 0);
  // The envelope's identity over the sale's own; the till's shift and cashier as they came.
  EXPECT_EQ(
      Text("SELECT company_id || '|' || branch_id || '|' || branch_name || '|' || "
           "terminal_id || '|' || terminal_name || '|' || local_code || '|' || shift_id "
           "|| '|' || cashier_id || '|' || total FROM sales"),
      "co-central|br-7|Sucursal Norte|t-7|Caja 7|L77|shift-only-on-the-till|cashier-1|555000");
  EXPECT_EQ(Text("SELECT event_id || '|' || sale_id || '|' || event_type || '|' || branch_id || "
                 "'|' || terminal_id FROM sync_received"),
            "ev-1|s1|sale_completed|br-7|t-7");
  auto synced = ParseDBTime(Text("SELECT synced_at FROM sales"));
  ASSERT_TRUE(synced);
  EXPECT_GE(*synced, before);
  ExpectForeignKeysOnEverywhere();
}

// A sale is stored as the document it was made as; one from a till older than the sale's own
// type takes the type its envelope names (39 when that names none either); a type no till makes
// is refused.
TEST_F(SyncReceiverTest, ASaleKeepsTheDocumentItWasMadeAs) {
  struct Case {
    const char* name;
    int64_t sale_type;  // -1: the key left out, as an older till sends it
    int64_t envelope_type;
    int64_t stored;  // -1: refused
  };
  const Case cases[] = {
      {"its own", 41, 39, 41},
      {"left out, the envelope's", -1, 41, 41},
      {"zero, the envelope's", 0, 41, 41},
      {"none anywhere", -1, 0, 39},
      {"an invoice", 33, 39, -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "typed-" + std::to_string(++n);
    domain::Sale sale = TillSale(id);
    sale.folio_number = 100 + n;
    sale.document_type = c.sale_type < 0 ? 0 : c.sale_type;
    domain::SyncEnvelope env = Envelope("ev-" + id, sale);
    env.document_type = c.envelope_type;
    if (c.sale_type < 0) {
      auto value = json::Parse(env.sale);
      ASSERT_TRUE(value);
      value->erase("document_type");
      env.sale = json::Write(*value);
    }
    auto got = receiver_.Receive(env);
    if (c.stored < 0) {
      EXPECT_FALSE(got);
      EXPECT_EQ(Rows("sales WHERE id = '" + id + "'"), 0);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(Text("SELECT document_type FROM sales WHERE id = '" + id + "'"),
              std::to_string(c.stored));
  }
}

TEST_F(SyncReceiverTest, BlankEnvelopeFieldsKeepTheSalesOwnAndTheReceiptKeepsThemBlank) {
  domain::SyncEnvelope env = Envelope("ev-1", TillSale("s1"));
  env.branch_id = "";
  ASSERT_TRUE(receiver_.Receive(env));
  EXPECT_EQ(Text("SELECT branch_id || '|' || terminal_id || '|' || branch_name FROM sales"),
            "branch-1|t-7|Sucursal Norte");
  EXPECT_EQ(Text("SELECT '[' || branch_id || '|' || terminal_id || ']' FROM sync_received"),
            "[|t-7]");
}

TEST_F(SyncReceiverTest, RowsBelongToTheSaleTheyArrivedIn) {
  domain::Sale sale = TillSale("s1");
  sale.items[1].sale_id = "another-sale";  // a line claiming someone else's sale
  sale.payments[0].sale_id = "another-sale";
  ASSERT_TRUE(receiver_.Receive(Envelope("ev-1", sale)));
  EXPECT_EQ(Rows("sale_items WHERE sale_id = 's1'"), 2);
  EXPECT_EQ(Rows("payments WHERE sale_id = 's1'"), 2);
  EXPECT_EQ(Rows("sale_item_addons WHERE sale_item_id = 's1-l1'"), 2);
  EXPECT_EQ(Rows("sale_items WHERE sale_id = 'another-sale'") +
                Rows("payments WHERE sale_id = 'another-sale'"),
            0);
}

TEST_F(SyncReceiverTest, TheTillsOffsetStaysInTheStoredTimes) {
  domain::SyncEnvelope env = Envelope("ev-1", TillSale("s1"));
  auto v = json::Parse(env.sale);
  ASSERT_TRUE(v);
  (*v)["created_at"] = "2026-12-16T22:30:00-03:00";  // late evening on the till: its own day
  (*v)["items"][0]["created_at"] = "2026-12-16T22:30:00-03:00";
  (*v)["payments"][0]["created_at"] = "2026-12-16T22:31:00-03:00";
  env.sale = json::Write(*v);
  ASSERT_TRUE(receiver_.Receive(env));
  for (const char* sql :
       {"SELECT created_at FROM sales", "SELECT created_at FROM sale_items WHERE id = 's1-l1'",
        "SELECT created_at FROM payments WHERE id = 's1-p1'"}) {
    std::string stored = Text(sql);
    EXPECT_TRUE(stored.starts_with("2026-12-16 22:3")) << sql << ": " << stored;
    EXPECT_NE(stored.find(" -0300"), std::string::npos) << sql << ": " << stored;
  }
}

TEST_F(SyncReceiverTest, AFailingLineOrPaymentRollsTheWholeSaleBack) {
  struct Case {
    std::string table;
    std::string condition;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"sales", "1", "venta rechazada: insertando venta: "},
      {"sale_items", "NEW.id = 's1-l2'", "venta rechazada: insertando item: "},
      {"sale_item_addons", "NEW.id = 's1-a2'", "venta rechazada: insertando item: "},
      {"payments", "NEW.id = 's1-p2'", "venta rechazada: insertando pago: "},
      {"sync_received", "1", "venta rechazada: registrando recepción: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    FailInsertsWhen(tx_db_, c.table, c.condition);
    auto got = receiver_.Receive(Envelope("ev-1", TillSale("s1")));
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Message().starts_with(c.error)) << got.error().Message();
    EXPECT_EQ(SaleRows(), 0);
    ExpectForeignKeysOnEverywhere();
    Exec(tx_db_, "DROP TRIGGER fail_" + c.table);
  }
  // Nothing half-stored stands in the way of the retry.
  auto retry = receiver_.Receive(Envelope("ev-1", TillSale("s1")));
  ASSERT_TRUE(retry) << retry.error().Message();
  EXPECT_EQ(retry->sale_id, "s1");
}

TEST_F(SyncReceiverTest, ASaleAlreadyStoredUnderAnotherEventIsADuplicate) {
  ASSERT_TRUE(receiver_.Receive(Envelope("ev-1", TillSale("s1"))));
  auto other = receiver_.Receive(Envelope("ev-2", TillSale("s1")));
  ASSERT_TRUE(other) << other.error().Message();
  EXPECT_TRUE(other->duplicate);
  EXPECT_EQ(Rows("sales"), 1);
  EXPECT_EQ(Rows("sale_items"), 2);
  // Recorded, so its next delivery is answered without looking at the sale.
  EXPECT_EQ(Rows("sync_received WHERE event_id = 'ev-2' AND sale_id = 's1'"), 1);

  // Another till's sale under that id is no duplicate: refused, with no receipt pointing at it.
  domain::Sale borrowed = TillSale("s1");
  borrowed.terminal_id = "t-8";
  borrowed.folio_number = 2001;
  domain::SyncEnvelope from_8 = Envelope("ev-3", borrowed);
  from_8.terminal_id = "t-8";
  auto refused = receiver_.Receive(from_8);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "venta rechazada: la venta \"s1\" ya está guardada para otra caja");
  EXPECT_FALSE(refused.error().Is(ErrTryLater()));
  EXPECT_EQ(Rows("sync_received WHERE event_id = 'ev-3'"), 0);
  EXPECT_EQ(Rows("sales WHERE terminal_id = 't-7'"), 1);
}

// An event id is its sale's: the same till's resend of that sale is a duplicate, another sale
// under it (another till's, or the same till's) is refused as taken (never delivered), before
// and inside the write lock alike, and nothing of it is stored.
TEST_F(SyncReceiverTest, AnEventIdAnotherTillUsedIsRefusedNeverDelivered) {
  ASSERT_TRUE(receiver_.Receive(Envelope("ev-1", TillSale("s1"))));
  // A receipt that names no till (written by an earlier receiver) is its sale's till's.
  domain::Sale old = TillSale("s-old");
  old.folio_number = 77;
  ASSERT_TRUE(sqlite::SaleRepository(tx_db_).Create(old));
  Exec(tx_db_, "INSERT INTO sync_received (event_id, sale_id) VALUES ('ev-old', 's-old')");
  const int64_t before = SaleRows();
  for (const char* event : {"ev-1", "ev-old"}) {
    SCOPED_TRACE(event);
    const std::string sale_of = std::string(event) == "ev-1" ? "s1" : "s-old";
    auto again = receiver_.Receive(Envelope(event, TillSale(sale_of)));
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_TRUE(again->duplicate);

    // The same till's new sale under it is no duplicate either: it was never stored.
    domain::Sale fresh = TillSale("s-nueva");
    fresh.folio_number = 4001;
    auto reused = receiver_.Receive(Envelope(event, fresh));
    ASSERT_FALSE(reused);
    EXPECT_TRUE(reused.error().Is(ErrEventTaken()));
    EXPECT_EQ(reused.error().Message(), "evento repetido: el evento \"" + std::string(event) +
                                            "\" ya trajo la venta \"" + sale_of +
                                            "\", no la \"s-nueva\"");

    domain::Sale other = TillSale("s8");
    other.terminal_id = "t-8";
    other.folio_number = 3001;
    domain::SyncEnvelope from_8 = Envelope(event, other);
    from_8.terminal_id = "t-8";
    auto taken = receiver_.Receive(from_8);
    ASSERT_FALSE(taken);
    EXPECT_TRUE(taken.error().Is(ErrEventTaken()));
    EXPECT_FALSE(taken.error().Is(ErrTryLater()));
    EXPECT_EQ(taken.error().Message(),
              std::string("evento repetido: el evento \"") + event + "\" ya lo envió otra caja");
    EXPECT_EQ(SaleRows(), before);
  }
}

// Rows of a sale stored already, under a new sale: refused in Spanish before anything is
// written, where the database would have named its constraint.
TEST_F(SyncReceiverTest, RowIdsAnotherSaleHoldsAreRefusedByName) {
  ASSERT_TRUE(receiver_.Receive(Envelope("ev-1", TillSale("s1"))));
  struct Case {
    std::string name;
    std::function<void(domain::Sale&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a line", [](auto& s) { s.items[1].id = "s1-l2"; },
       "venta rechazada en «sale.items[1].id»: el id \"s1-l2\" ya pertenece a otra venta"},
      {"an add-on", [](auto& s) { s.items[0].addons[1].id = "s1-a2"; },
       "venta rechazada en «sale.items[0].addons[1].id»: el id \"s1-a2\" ya pertenece a otra "
       "venta"},
      {"a payment", [](auto& s) { s.payments[0].id = "s1-p1"; },
       "venta rechazada en «sale.payments[0].id»: el id \"s1-p1\" ya pertenece a otra venta"},
  };
  const int64_t before = SaleRows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::Sale sale = TillSale("s2");
    sale.folio_number = 1002;
    c.change(sale);
    auto got = receiver_.Receive(Envelope("ev-2", sale));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.error);
    EXPECT_FALSE(got.error().Is(ErrTryLater()));
    EXPECT_EQ(SaleRows(), before);
  }
}

// The centre's own till writes its own sales: an envelope in its name, however spaced, is
// refused, and the name it has now counts.
TEST_F(SyncReceiverTest, TheCentresOwnTillNeverSendsHere) {
  std::string own = " t-7 ";
  SyncReceiver centre(tx_db_, [&] { return own; });
  auto got = centre.Receive(Envelope("ev-1", TillSale("s1")));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "venta rechazada: la caja \"t-7\" es la de este servidor central, que no recibe "
            "ventas a su nombre por /sync");
  EXPECT_EQ(SaleRows(), 0);
  own = "central";
  ASSERT_TRUE(centre.Receive(Envelope("ev-1", TillSale("s1"))));
}

TEST_F(SyncReceiverTest, RacingDeliveriesOfOneEventStoreOneSale) {
  const domain::SyncEnvelope env = Envelope("ev-1", TillSale("s1"));
  std::atomic<int> stored{0}, duplicates{0}, failed{0};
  std::vector<std::thread> tills;
  for (int i = 0; i < 8; ++i) {
    tills.emplace_back([&] {
      SyncReceiver r(tx_db_);
      auto got = r.Receive(env);
      if (!got) {
        ++failed;
      } else if (got->duplicate) {
        ++duplicates;
      } else {
        ++stored;
      }
    });
  }
  for (auto& t : tills) t.join();
  EXPECT_EQ(stored.load(), 1);
  EXPECT_EQ(duplicates.load(), 7);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(Rows("sales"), 1);
  EXPECT_EQ(Rows("sale_items"), 2);
  EXPECT_EQ(Rows("sync_received"), 1);
}

TEST_F(SyncReceiverTest, TheCentreKeepsItsReferencesWithTheTillsShifts) {
  domain::SyncEnvelope from_7 = Envelope("ev-1", TillSale("s1"));
  domain::Sale other = TillSale("s2");
  other.shift_id = "shift-of-t-8";
  other.terminal_id = "t-8";
  domain::SyncEnvelope from_8 = Envelope("ev-2", other);
  from_8.terminal_id = "t-8";
  domain::Sale later = TillSale("s3");
  later.folio_number = 1002;
  for (const auto& env : {from_7, from_8, Envelope("ev-3", later)}) {
    auto got = receiver_.Receive(env);
    ASSERT_TRUE(got) << got.error().Message();
  }
  EXPECT_EQ(Rows("sales"), 3);
  auto broken = tx_db_.WithConn([](db::Conn& c) {
    return c.QueryList("PRAGMA foreign_key_check", [](db::Row& r) { return r.Text(0); });
  });
  ASSERT_TRUE(broken) << broken.error().Message();
  EXPECT_TRUE(broken->empty()) << broken->front();
  // One closed shift per till shift, as the sales describe it.
  EXPECT_EQ(Text("SELECT group_concat(id || '|' || terminal_id || '|' || cashier_id || '|' || "
                 "status, ';') FROM (SELECT * FROM shifts ORDER BY id)"),
            "shift-of-t-8|t-8|cashier-1|closed;shift-only-on-the-till|t-7|cashier-1|closed");

  // A sale cannot join a shift of another till, nor come without one.
  domain::Sale intruder = TillSale("s4");
  intruder.folio_number = 1003;
  intruder.terminal_id = "t-9";
  domain::SyncEnvelope foreign = Envelope("ev-4", intruder);
  foreign.terminal_id = "t-9";
  domain::Sale shiftless = TillSale("s5");
  shiftless.folio_number = 1004;
  shiftless.shift_id = "";
  for (const auto& [env, why] :
       {std::pair{foreign, "venta rechazada: el turno \"shift-only-on-the-till\" es de otra caja"},
        std::pair{Envelope("ev-5", shiftless), "venta rechazada: shift_id vacío"}}) {
    auto got = receiver_.Receive(env);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), why);
    EXPECT_FALSE(got.error().Is(ErrTryLater()));
  }
  EXPECT_EQ(Rows("sales"), 3);
}

TEST_F(SyncReceiverTest, AFolioBelongsToOneSaleOfItsTillAndDocumentType) {
  domain::SyncEnvelope first = Envelope("ev-1", TillSale("s1"));
  first.document_type = 39;
  ASSERT_TRUE(receiver_.Receive(first));

  domain::SyncEnvelope again = Envelope("ev-2", TillSale("s2"));  // same till, same folio
  again.document_type = 39;
  auto got = receiver_.Receive(again);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "folio repetido: el folio 1001 de la caja \"t-7\" ya está en la venta \"s1\"");
  EXPECT_FALSE(got.error().Is(ErrTryLater()));
  EXPECT_EQ(Rows("sales"), 1);

  // The same number is another document under another type, or from another till.
  domain::SyncEnvelope exempt = Envelope("ev-3", TillSale("s3"));
  exempt.document_type = 41;
  domain::Sale elsewhere = TillSale("s4");
  elsewhere.shift_id = "shift-of-t-8";
  elsewhere.terminal_id = "t-8";
  domain::SyncEnvelope other_till = Envelope("ev-4", elsewhere);
  other_till.terminal_id = "t-8";
  other_till.document_type = 39;
  for (const auto& env : {exempt, other_till}) {
    auto stored = receiver_.Receive(env);
    ASSERT_TRUE(stored) << stored.error().Message();
  }
  // An older till names no type: its folio is a boleta's, and this one is taken.
  domain::SyncEnvelope untyped = Envelope("ev-6", TillSale("s6"));
  untyped.document_type = 0;
  auto refused = receiver_.Receive(untyped);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "folio repetido: el folio 1001 de la caja \"t-7\" ya está en la venta \"s1\"");

  // The same sale again under a new event stays the idempotent duplicate.
  domain::SyncEnvelope resent = Envelope("ev-5", TillSale("s1"));
  resent.document_type = 39;
  auto dup = receiver_.Receive(resent);
  ASSERT_TRUE(dup) << dup.error().Message();
  EXPECT_TRUE(dup->duplicate);
  EXPECT_EQ(Rows("sales"), 3);
}

}  // namespace
}  // namespace pos::sync
