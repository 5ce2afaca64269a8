// A sale is stored whole or not at all: a failure at any write leaves no row of it, counts no
// promotion use, and uses no folio: the next sale gets the same number.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include "base/files.h"
#include "base/log.h"
#include "service/promo/promo_fixtures.h"
#include "service/sale/checkout_fixture.h"

namespace pos::service::testing {
namespace {

using money::Amount;

class SaleStoreTest : public CheckoutTest {
 protected:
  // Two lines (one with an add-on, one composite), two payments, a promotion for a customer.
  checkout::FinalizeRequest Request(std::vector<std::string> promotion_ids = {"promo-1"}) {
    auto cone = Line("p-cono", "Cono", 1000, 2);
    cone.addons = {{"a-chispas", "Chispas", Amount::FromPesos(200), 1}};
    auto cup = Line("p-copa", "Copa", 2000, 1);
    cup.is_composite = true;
    cup.base_bar_units = 3;
    cup.children = {{"p-vainilla", "Vainilla", Amount(), "cat-base", "base", 1}};
    auto cmd = Command({cone, cup}, {Pay("cash", 3000), Pay("other", 1000, "TRF-1")});
    cmd.customer_id = "cust-1";
    cmd.cart->subtotal = Amount::FromPesos(4400);
    cmd.cart->discount = Amount::FromPesos(400);
    cmd.cart->total = Amount::FromPesos(4000);
    for (const auto& id : promotion_ids) {
      cmd.promotions.push_back(
          {"", "", "", id, "Promo " + id, Amount::FromPesos(400 / promotion_ids.size()), Time()});
    }
    checkout::FinalizeRequest req{cmd, {}};
    for (const auto& p : cmd.payments) {
      req.payment_result.payments.push_back({p.method, p.amount, p.reference, Amount(), {}, ""});
    }
    req.payment_result.total_paid = Amount::FromPesos(4000);
    return req;
  }
};

TEST_F(SaleStoreTest, AFailureAtAnyWriteLeavesNothing) {
  AddPromotion("promo-1", "Promo promo-1", 10, /*usage_limit=*/10, /*per_customer=*/3);
  struct Case {
    const char* step;
    bool master_data;
    const char* trigger;  // table and event
    const char* error_prefix;
  };
  const Case cases[] = {
      {"header", false, "INSERT ON sales", "creating sale: "},
      {"line", false, "INSERT ON sale_items", "creating sale items: "},
      {"add-on row", false, "INSERT ON sale_item_addons", "creating sale items: "},
      {"second payment", false, "INSERT ON payments WHEN NEW.method = 'other'",
       "creating payment: "},
      {"applied promotion", false, "INSERT ON applied_promotions", "saving applied promotions: "},
      {"customer use", false, "INSERT ON promotion_usages", "recording promotion usage: "},
      {"outbox event", false, "INSERT ON outbox_events", "creating outbox event: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const db::Database& d = c.master_data ? static_cast<const db::Database&>(mt_db_)
                                          : static_cast<const db::Database&>(tx_db_);
    Exec(d, fmt::format("CREATE TRIGGER forced BEFORE {} BEGIN "
                        "SELECT RAISE(ABORT, 'forced failure'); END",
                        c.trigger));
    log::Capture logs;
    auto r = sales_->FinalizeCheckout(Request());
    ASSERT_FALSE(r);
    // The cashier reads what happened; the reason goes to the log.
    EXPECT_EQ(r.error().Message(), "No se pudo guardar la venta. La venta no se registró.");
    ASSERT_TRUE(r.error().HasCause());
    const std::string reason = r.error().Cause().Message();
    EXPECT_TRUE(reason.starts_with(c.error_prefix)) << reason;
    EXPECT_NE(reason.find("forced failure"), std::string::npos);
    EXPECT_EQ(SaleRows(), 0);
    EXPECT_EQ(UsageCount("promo-1"), 0);
    EXPECT_TRUE(logs.Contains("la venta con folio 1 no se guardó")) << logs.Text();
    EXPECT_TRUE(logs.Contains(reason)) << logs.Text();
    EXPECT_EQ(sales_->PeekNextFolio(), 1);
    Exec(d, "DROP TRIGGER forced");
  }

  auto r = sales_->FinalizeCheckout(Request());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->folio_number, 1);
  EXPECT_EQ(Count(tx_db_, "sales"), 1);
  EXPECT_EQ(Count(tx_db_, "sale_items"), 2);
  EXPECT_EQ(Count(tx_db_, "sale_item_addons"), 2);
  EXPECT_EQ(Count(tx_db_, "payments"), 2);
  EXPECT_EQ(Count(tx_db_, "applied_promotions"), 1);
  EXPECT_EQ(Count(tx_db_, "promotion_usages"), 1);
  EXPECT_EQ(Count(tx_db_, "outbox_events"), 1);
  EXPECT_EQ(UsageCount("promo-1"), 1);

  auto stored = sales_->GetSale(r->sale.id);
  ASSERT_TRUE(stored) << stored.error().Message();
  ASSERT_EQ(stored->items.size(), 2u);
  EXPECT_EQ(stored->items[0].unit_price, Amount::FromPesos(1200));
  EXPECT_EQ(stored->items[1].addons[0].base_bar_units, 3);
  EXPECT_EQ(stored->payments[1].reference, "TRF-1");
}

TEST_F(SaleStoreTest, AFullDiskUsesNoFolioAndTheTillSellsAgainOnceThereIsRoom) {
  ASSERT_TRUE(sales_->FinalizeCheckout(Request({})));
  ASSERT_EQ(sales_->PeekNextFolio(), 2);
  // The database may not grow by one page: a sale with a long line needs new ones.
  Exec(tx_db_, "PRAGMA max_page_count = 1");
  auto request = Request({});
  request.command.cart->items[0].product_name = std::string(64 << 10, 'x');
  const int64_t rows = SaleRows();
  log::Capture logs;
  auto full = sales_->FinalizeCheckout(request);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().Message(),
            "No se pudo guardar la venta: disco lleno. La venta no se registró.");
  EXPECT_TRUE(logs.Contains("database or disk is full")) << logs.Text();
  EXPECT_EQ(SaleRows(), rows);
  EXPECT_EQ(sales_->PeekNextFolio(), 2);
  EXPECT_EQ(folio::DecodeCAF(files::Read(folios_->Path()).value_or(""))->folio_actual, 1);

  Exec(tx_db_, "PRAGMA max_page_count = 1073741823");
  auto again = sales_->FinalizeCheckout(request);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->folio_number, 2);
  EXPECT_EQ(Count(tx_db_, "sales"), 2);
}

// The sale may be paid already when it is stored: a limit another sale reached since pricing
// is passed by one, and the use is counted and logged. (Pricing refuses a promotion at its
// limit before any payment is asked.)
TEST_F(SaleStoreTest, ALimitReachedSincePricingCountsTheUseAndStoresTheSale) {
  struct Case {
    const char* name;
    int64_t limit, per_customer, used, customer_uses;
    const char* logged;  // empty: nothing said
  };
  const Case cases[] = {
      {"last use left", 3, 0, 2, 0, ""},
      {"limit reached since pricing", 3, 0, 3, 0,
       "[checkout] la promoción \"Promo promo-1\" pasó su límite de usos con la venta "},
      {"customer limit reached", 0, 2, 5, 2,
       "[checkout] la promoción \"Promo promo-1\" pasó su límite de usos por cliente con la "
       "venta "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec(mt_db_, "DELETE FROM promotions");
    Exec(tx_db_, "DELETE FROM promotion_usages");
    AddPromotion("promo-1", "Promo promo-1", 10, c.limit, c.per_customer, c.used);
    for (int64_t i = 0; i < c.customer_uses; ++i) {
      Exec(tx_db_, fmt::format("INSERT INTO promotion_usages (id, promotion_id, customer_id, "
                               "sale_id) VALUES ('u{}', 'promo-1', 'cust-1', 'old-{}')",
                               i, i));
    }
    const int64_t sales_before = Count(tx_db_, "sales");
    log::Capture logs;
    auto r = sales_->FinalizeCheckout(Request());
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(Count(tx_db_, "sales"), sales_before + 1);
    EXPECT_EQ(UsageCount("promo-1"), c.used + 1);
    EXPECT_EQ(Count(tx_db_, "promotion_usages"), c.customer_uses + 1);
    if (std::string(c.logged).empty()) {
      EXPECT_FALSE(logs.Contains("pasó su límite")) << logs.Text();
    } else {
      EXPECT_TRUE(logs.Contains(c.logged + r->sale.id + ": se cuenta el uso")) << logs.Text();
    }
  }
}

// Two promotions, one past its limit: each counts its use once, with the sale.
TEST_F(SaleStoreTest, APromotionPastItsLimitCountsWithTheOthers) {
  AddPromotion("promo-a", "Promo promo-a", 5);
  AddPromotion("promo-b", "Promo promo-b", 5, /*usage_limit=*/1, 0, /*used=*/1);
  auto r = sales_->FinalizeCheckout(Request({"promo-a", "promo-b"}));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(UsageCount("promo-a"), 1);
  EXPECT_EQ(UsageCount("promo-b"), 2);
  EXPECT_EQ(Count(tx_db_, "sales"), 1);
}

// The sale may already be charged on a terminal: promotions whose limits cannot be read when it
// is stored are counted without them, and the sale is stored.
TEST_F(SaleStoreTest, PromotionsWhoseLimitsCannotBeReadAreCountedWithTheSale) {
  AddPromotion("promo-1", "Promo promo-1", 10, /*usage_limit=*/5);
  auto unreadable = std::make_shared<promo_test::FakeEnginePromotions>();
  unreadable->fail_get_by_id = Error("database is locked");
  sales_->SetPromotionEngine(std::make_shared<PromotionEngine>(unreadable));
  log::Capture logs;
  auto r = sales_->FinalizeCheckout(Request({"promo-1", "promo-1"}));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(UsageCount("promo-1"), 1);
  EXPECT_EQ(Count(tx_db_, "applied_promotions"), 2);
  EXPECT_TRUE(
      logs.Contains("no se pudieron leer, se cuentan sin ellos: leyendo la promoción "
                    "promo-1: database is locked"))
      << logs.Text();
}

TEST_F(SaleStoreTest, APromotionDeletedSincePricingDoesNotHoldTheSaleBack) {
  auto r = sales_->FinalizeCheckout(Request({"gone"}));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(Count(tx_db_, "applied_promotions"), 1);
}

}  // namespace
}  // namespace pos::service::testing
