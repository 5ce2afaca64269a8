// Stock after a sale: the products sold and the base of composite products, exactly.
#include <gtest/gtest.h>

#include "base/log.h"
#include "service/sale/checkout_fixture.h"
#include "service/sale/stock_hook.h"

namespace pos::service::testing {
namespace {

using money::Amount;

// Checks stock figures at two levels: the list StockItemsForSale derives from a cart, and the rows
// written to the master-data database once a sale stands in the transaction database. The fixtures
// seed products and stock with plain SQL, sell through checkout_, then read stock, stock_history
// and the promotion counter back. Because a sale and its effects lie in two databases, several
// tests make inserts fail in one of them and check what the other holds. Options must be set
// before Build(), and a failing insert must be armed before the checkout it is meant to hit.
checkout::CartChild Child(const char* id, const char* role) {
  return {id, id, Amount(), "cat", role, 1};
}

// Base units are half bars. A base child takes the line's quantity times base_bar_units, and its
// note halves that figure: copa gives 2 x 5 = 10 units, "5 barras", for each of its two bases. A
// child with the addon role and the line's own add-ons yield no entry.
TEST(StockItemsTest, LinesAndTheirBaseComponents) {
  checkout::Cart cart;
  checkout::CartItem copa;
  copa.product_id = "copa";
  copa.quantity = 2;
  copa.base_bar_units = 5;
  copa.children = {Child("vainilla", "base"), Child("mani", "addon"), Child("fresa", "base")};
  copa.addons = {{"chispas", "Chispas", Amount(), 1}};
  checkout::CartItem cono;
  cono.product_id = "cono";
  cono.quantity = 0;  // counts once for the base, unchanged for the product
  // base_bar_units is left unset on this line, and the 2 units expected for chocolate show that an
  // unset value counts as one whole bar.
  cono.children = {Child("chocolate", "base")};
  checkout::CartItem triple;
  triple.product_id = "triple";
  triple.quantity = 1;
  // An odd number of units puts a half in the note: 1 x 3 = 3 units reads "1.5 barras".
  triple.base_bar_units = 3;
  triple.children = {Child("menta", "base")};
  cart.items = {copa, cono, triple};

  // The order is part of the result: a line's own product comes first with an empty note, then its
  // bases in the order of the children.
  const std::vector<StockItem> want = {
      {"copa", 2, ""},
      {"vainilla", 10, "Descuento base: 5 barras"},
      {"fresa", 10, "Descuento base: 5 barras"},
      {"cono", 0, ""},
      {"chocolate", 2, "Descuento base: 1 barra"},
      {"triple", 1, ""},
      {"menta", 3, "Descuento base: 1.5 barras"},
  };
  const std::vector<StockItem> got = StockItemsForSale(cart);
  // This has to stop the test on a mismatch, as the loop below indexes got by the size of want.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].product_id, want[i].product_id);
    EXPECT_EQ(got[i].quantity, want[i].quantity);
    EXPECT_EQ(got[i].notes, want[i].notes);
  }
}

class SaleStockTest : public CheckoutTest {
 protected:
  // A negative stock leaves the product without a stock row, which differs from a row holding 0.
  // The id is joined into the SQL text, so it must contain no quote. The stock row is named "s-"
  // plus the id, and the movement test relies on that name. The shared category is inserted with
  // OR IGNORE because each call asks for it again.
  void AddProduct(const std::string& id, int64_t stock) {
    Exec(mt_db_, "INSERT OR IGNORE INTO categories (id, name) VALUES ('cat', 'Helados')");
    Exec(mt_db_, "INSERT INTO products (id, category_id, sku, name, price) VALUES ('" + id +
                     "', 'cat', 'SKU-" + id + "', '" + id + "', 1000)");
    if (stock >= 0) {
      Exec(mt_db_, "INSERT INTO stock (id, product_id, stock_fisico, stock_logico) VALUES ('s-" +
                       id + "', '" + id + "', " + std::to_string(stock) + ", " +
                       std::to_string(stock) + ")");
    }
  }
  // A failed read marks the test as failed and returns -1, so the caller's own comparison still
  // runs and reports as well.
  int64_t StockOf(const std::string& id) {
    auto n = mt_db_.QueryInt("SELECT stock_fisico FROM stock WHERE product_id = ?", id);
    EXPECT_TRUE(n) << id << ": " << n.error().Message();
    return n.value_or(-1);
  }
};

// The program's sale store takes the stock itself, with the promotion counters, once the sale
// is stored (no hook).
class StockWithTheSaleTest : public SaleStockTest {
 protected:
  // The base SetUp comes first because it prepares what is used here; the options are then changed
  // and Build() run again so that the store is made with them. The products and the promotion are
  // added last, giving every test the same opening figures: copa 10, vainilla 50, agua 5.
  void SetUp() override {
    SaleStockTest::SetUp();
    store_options_.deduct_stock = true;
    store_options_.promotions_counted = [this] { ++counted_; };
    Build();
    AddProduct("copa", 10);
    AddProduct("vainilla", 50);
    AddProduct("agua", 5);
    AddPromotion("promo-1", "Diez", 10, /*usage_limit=*/5);
  }
  // One copa with 4 base units of vainilla and two agua: 2000 + 1600 = 3600 before the promotion,
  // so 10000 in cash leaves change. The promotion is put on the command by hand and does not come
  // from the pricing steps.
  checkout::Command Sale() {
    auto copa = Line("copa", "Copa", 2000, 1);
    copa.is_composite = true;
    copa.base_bar_units = 4;
    copa.children = {Child("vainilla", "base")};
    auto cmd = Command({copa, Line("agua", "Agua", 800, 2)}, {Pay("cash", 10000)});
    cmd.promotions.push_back(
        {"", "", "", "promo-1", "Diez", money::Amount::FromPesos(100), Time()});
    return cmd;
  }
  int counted_ = 0;
};

// From the opening figures: copa 10 - 1 = 9, vainilla 50 - 1 x 4 = 46, agua 5 - 2 = 3. The base
// counts as a movement of its own, hence three history rows for two lines.
TEST_F(StockWithTheSaleTest, StoredSaleTakesItsStockAndCountsItsPromotion) {
  auto r = checkout_->Checkout(checkout::CancelToken::Never(), Sale());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(StockOf("copa"), 9);
  EXPECT_EQ(StockOf("vainilla"), 46);
  EXPECT_EQ(StockOf("agua"), 3);
  EXPECT_EQ(UsageCount("promo-1"), 1);
  EXPECT_EQ(counted_, 1);
  EXPECT_EQ(Count(mt_db_, "stock_history"), 3);
}

// Every movement of a sale of several lines, in the order of its lines: two lines of one
// product follow each other, a base taken for a composite, a product without a stock row yet.
TEST_F(StockWithTheSaleTest, EveryLineOfTheSaleIsOneMovement) {
  // -1 gives the product no stock row, so the sale itself has to create one.
  AddProduct("nuevo", -1);
  auto copa = Line("copa", "Copa", 2000, 1);
  copa.is_composite = true;
  copa.base_bar_units = 4;
  copa.children = {Child("vainilla", "base")};
  auto r =
      checkout_->Checkout(checkout::CancelToken::Never(),
                          Command({Line("agua", "Agua", 800, 2), copa,
                                   Line("nuevo", "Nuevo", 500, 3), Line("agua", "Agua", 800, 4)},
                                  {Pay("cash", 20000)}));
  ASSERT_TRUE(r) << r.error().Message();
  auto text = [](const db::Database& d, std::string_view sql) {
    return d.WithConn([&](db::Conn& c) { return c.QueryText(sql); });
  };
  auto sale_id = text(tx_db_, "SELECT id FROM sales");
  ASSERT_TRUE(sale_id);
  auto nuevo = text(mt_db_, "SELECT id FROM stock WHERE product_id = 'nuevo'");
  ASSERT_TRUE(nuevo) << "the first sale of a product gives it a stock row";

  struct Move {
    std::string stock_id, product_id;
    int64_t quantity, before, after;
    std::string notes;
  };
  // Stock stops at zero while the movement keeps the full quantity sold. The second agua line
  // finds 3 left, sells 4 and ends at 0 with -4 recorded; nuevo starts from a new row at 0 and
  // stays there with -3. The second agua line must also start from the 3 that the first one left.
  const std::vector<Move> want = {
      {"s-agua", "agua", -2, 5, 3, ""},
      {"s-copa", "copa", -1, 10, 9, ""},
      {"s-vainilla", "vainilla", -4, 50, 46, "Descuento base: 2 barras"},
      {*nuevo, "nuevo", -3, 0, 0, ""},
      {"s-agua", "agua", -4, 3, 0, ""},
  };
  // Sorting by rowid gives the order of insertion, which is what is compared with the cart's
  // lines. The created_at comparison yields 1 when equal; since agua has two movements and one
  // stock row, both movements must carry the same instant to pass.
  auto got = mt_db_.WithConn([&](db::Conn& c) {
    return c.QueryList(
        "SELECT stock_id, product_id, quantity, stock_anterior, stock_actual, stock_posterior, "
        "notes, type, reference_type, reference_id, created_at = (SELECT updated_at FROM stock "
        "WHERE id = stock_id) FROM stock_history ORDER BY rowid",
        [&](db::Row& row) {
          EXPECT_EQ(row.Int(3), row.Int(4)) << "the figure before, twice";
          EXPECT_EQ(row.Text(7), "sale");
          EXPECT_EQ(row.Text(8), "sale");
          EXPECT_EQ(row.Text(9), *sale_id);
          EXPECT_EQ(row.Int(10), 1) << "the row and its movement, one instant";
          // Column 4 is left out of Move because it was already compared with column 3 above.
          return Move{row.Text(0), row.Text(1), row.Int(2), row.Int(3), row.Int(5), row.Text(6)};
        });
  });
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*got)[i].stock_id, want[i].stock_id);
    EXPECT_EQ((*got)[i].product_id, want[i].product_id);
    EXPECT_EQ((*got)[i].quantity, want[i].quantity);
    EXPECT_EQ((*got)[i].before, want[i].before);
    EXPECT_EQ((*got)[i].after, want[i].after);
    EXPECT_EQ((*got)[i].notes, want[i].notes);
  }
  EXPECT_EQ(StockOf("agua"), 0);
  EXPECT_EQ(StockOf("copa"), 9);
  EXPECT_EQ(StockOf("vainilla"), 46);
  EXPECT_EQ(StockOf("nuevo"), 0);
  // The logical figure must stop at zero together with the physical one that StockOf reads.
  EXPECT_EQ(
      mt_db_.QueryInt("SELECT stock_logico FROM stock WHERE product_id = 'agua'").value_or(-1), 0);
}

TEST_F(StockWithTheSaleTest, ASaleNotStoredTakesNoStockAndCountsNoUse) {
  // The insert fails in the transaction database, so the sale is undone before its master-data
  // effects are due: stock, history, counter and callback all have to stay untouched.
  FailInserts(tx_db_, "payments");
  auto r = checkout_->Checkout(checkout::CancelToken::Never(), Sale());
  ASSERT_FALSE(r);
  EXPECT_EQ(StockOf("copa"), 10);
  EXPECT_EQ(StockOf("agua"), 5);
  EXPECT_EQ(UsageCount("promo-1"), 0);
  EXPECT_EQ(Count(mt_db_, "stock_history"), 0);
  EXPECT_EQ(counted_, 0);
}

TEST_F(StockWithTheSaleTest, AProductThatCannotBeChangedIsSkippedAndTheSaleStands) {
  // The condition limits the failure to one product, so the other movements and the promotion
  // counter of the same sale can still be written.
  FailInserts(mt_db_, "stock_history", "NEW.product_id = 'vainilla'");
  log::Capture logs;
  auto r = checkout_->Checkout(checkout::CancelToken::Never(), Sale());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(logs.Contains("[stock-hook] warning: stock deduction failed for sale " + r->sale.id +
                            ": 4 of vainilla: "))
      << logs.Text();
  EXPECT_EQ(StockOf("vainilla"), 50);  // its savepoint rolled back, stock row and all
  EXPECT_EQ(StockOf("copa"), 9);
  EXPECT_EQ(StockOf("agua"), 3);
  EXPECT_EQ(UsageCount("promo-1"), 1);
  EXPECT_EQ(Count(tx_db_, "sales"), 1);
}

// A stored sale whose master-data side is refused (its receipt cannot be written: the disk
// full, say) keeps its sale, and its stock and counter are written later exactly once: at the
// next start, or after the next sale that gets through, whichever comes first.
TEST_F(StockWithTheSaleTest, AKeptOutDeductionIsWrittenOnceLater) {
  struct Case {
    std::string name;
    bool at_start;  // settled by the start-up, else by the next sale
  };
  const Case cases[] = {{"a restart", true}, {"the next sale", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only what is compared below is put back between cases. The stock of agua and vainilla keeps
    // falling, so copa alone serves as the stock figure here, and the first case's sale stays in
    // the sales table.
    Exec(mt_db_, "UPDATE stock SET stock_fisico = 10, stock_logico = 10 WHERE product_id = 'copa'");
    Exec(mt_db_, "DELETE FROM stock_history");
    Exec(mt_db_, "UPDATE promotions SET usage_count = 0");
    counted_ = 0;
    // Refusing the receipt makes the whole master-data side fail, so no movement, stock change or
    // counter may remain from it, while the checkout still succeeds.
    FailInserts(mt_db_, "sale_effects_applied");
    log::Capture logs;
    auto kept_out = checkout_->Checkout(checkout::CancelToken::Never(), Sale());
    ASSERT_TRUE(kept_out) << kept_out.error().Message();
    const std::string sale = kept_out->sale.id;
    EXPECT_TRUE(logs.Contains("Error: [checkout] la venta " + sale +
                              " quedó guardada sin sus usos de promoción ni su descuento de stock"))
        << logs.Text();
    EXPECT_EQ(Count(mt_db_, "stock_history"), 0);
    EXPECT_EQ(StockOf("copa"), 10);
    EXPECT_EQ(UsageCount("promo-1"), 0);
    // The trigger has to go before settling, or the retry would be refused in the same way.
    Exec(mt_db_, "DROP TRIGGER fail_sale_effects_applied");

    if (c.at_start) {
      Build();  // a new run's store
      ASSERT_TRUE(store_->SettleOwed(true));
      ASSERT_TRUE(store_->SettleOwed(true)) << "a second start pays nothing twice";
    } else {
      auto next = checkout_->Checkout(checkout::CancelToken::Never(), Sale());
      ASSERT_TRUE(next) << next.error().Message();
    }
    // A restart settles the one sale that was kept out; the other path adds a second sale with
    // effects of its own. With 2 sales copa ends at 10 - 2 = 8, the history holds 3 x 2 = 6 rows
    // and the promotion has 2 uses.
    const int64_t sales = c.at_start ? 1 : 2;
    EXPECT_TRUE(logs.Contains("la venta " + sale +
                              " recibió ahora sus usos de promoción y su descuento de stock"))
        << logs.Text();
    // Filtering by the sale's id proves that the owed sale got its three movements once; the total
    // alone could hide one sale paid twice and the other not at all.
    EXPECT_EQ(mt_db_.QueryInt("SELECT COUNT(*) FROM stock_history WHERE reference_id = ?", sale)
                  .value_or(-1),
              3);
    EXPECT_EQ(Count(mt_db_, "stock_history"), 3 * sales);
    EXPECT_EQ(StockOf("copa"), 10 - sales);
    EXPECT_EQ(UsageCount("promo-1"), sales);
    EXPECT_GE(counted_, 1) << "the cached promotions are told";
    // Nothing is left owed: a further settlement writes nothing.
    ASSERT_TRUE(store_->SettleOwed(true));
    EXPECT_EQ(Count(mt_db_, "stock_history"), 3 * sales);
    // Both ends of the bookkeeping are emptied after settling: the debt in the transaction
    // database and the receipt in the master-data one.
    EXPECT_EQ(Count(tx_db_, "sale_effects_pending"), 0);
    EXPECT_EQ(Count(mt_db_, "sale_effects_applied"), 0);
  }
}

// Both of the sale's commits are flushed; its master-data transaction waits for a lock for a
// shorter time, and both keep their saved pages in memory, on their own connections only: every
// connection handed back to the pool is as it was.
TEST_F(StockWithTheSaleTest, ConnectionsGoBackToThePoolFlushingTheirCommits) {
  auto stored = checkout_->Checkout(checkout::CancelToken::Never(), Sale());
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(StockOf("agua"), 3);

  for (const db::Database* d :
       {static_cast<const db::Database*>(&mt_db_), static_cast<const db::Database*>(&tx_db_)}) {
    // The count is taken before any lease, as each Acquire takes a connection out of the idle set.
    const size_t idle = d->pool()->IdleCount();
    ASSERT_GT(idle, 0u);
    // The leases are held until the whole pool has been walked. Handing one back inside the loop
    // could make the next Acquire return the same connection and leave another unchecked.
    std::vector<db::Lease> leases;
    for (size_t i = 0; i < idle; ++i) {
      auto lease = d->Acquire();
      ASSERT_TRUE(lease);
      auto level = (*lease)->QueryInt("PRAGMA synchronous");
      ASSERT_TRUE(level);
      EXPECT_EQ(*level, 2) << (*lease)->Path() << " connection " << i;  // FULL
      auto temp = (*lease)->QueryInt("PRAGMA temp_store");
      ASSERT_TRUE(temp);
      EXPECT_EQ(*temp, 0) << (*lease)->Path() << " connection " << i;  // the default
      auto waits = (*lease)->QueryInt("PRAGMA busy_timeout");
      ASSERT_TRUE(waits);
      EXPECT_EQ(*waits, db::PoolOptions{}.busy_timeout_ms)
          << (*lease)->Path() << " connection " << i;
      leases.push_back(std::move(*lease));
    }
  }
}

}  // namespace
}  // namespace pos::service::testing
