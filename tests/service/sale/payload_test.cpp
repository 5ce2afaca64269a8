// The "sale_completed" event of a stored sale, byte for byte: the central server stores the
// sale from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/json.h"
#include "repository/sqlite/outbox_repository.h"
#include "service/sale/checkout_fixture.h"
#include "service/sale/outbox_event.h"

namespace pos::service::testing {
namespace {

using money::Amount;

// Finalizes one checkout through the fixture's sales_, reads the event it left in the outbox, and
// compares that payload with SaleCompletedPayload of the returned sale and then with a golden JSON
// file. The fixture's tx_db_ links the steps: the outbox is read from it once FinalizeCheckout has
// succeeded. The golden file is looked up under POS_SOURCE_DIR, or under the working directory
// when that variable is unset.
std::string GoldenPath() {
  const char* src = std::getenv("POS_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/service/sale/testdata/sale_completed.json";
}

class PayloadTest : public CheckoutTest {};

TEST_F(PayloadTest, StoredSaleEventMatchesTheGoldenFile) {
  auto cone = Line("p-cono", "Cono & Barquillo", 1000, 2);
  cone.barcode = "7800000000017";
  cone.addons = {{"a-chispas", "Chispas", Amount::FromPesos(200), 1}};
  auto cup = Line("p-copa", "Copa <Doble>", 2500, 1);
  cup.tax_rate = 0;
  cup.is_composite = true;
  cup.base_bar_units = 5;
  cup.children = {{"p-vainilla", "Vainilla", Amount(), "cat-base", "base", 1},
                  {"p-mani", "Maní", Amount::FromPesos(300), "cat-extra", "addon", 0}};
  auto cmd = Command({cone, cup}, {Pay("cash", 5000)});
  cmd.customer_id = "cust-7";
  cmd.customer_name = "Ana & Luis";
  cmd.notes = "para llevar";
  // The amounts hang together: two cones at 1000 + 200 make 2400 and the cup at 2500 + 300 makes
  // 2800, hence 5200; 10 % off leaves 4680, and 5000 in cash gives back 320.
  cmd.cart->subtotal = Amount::FromPesos(5200);
  cmd.cart->discount = Amount::FromPesos(520);
  cmd.cart->total = Amount::FromPesos(4680);
  cmd.promotions = {{"ap-1", "", "", "promo-10", "10% todo", Amount::FromPesos(520), Time()}};
  checkout::FinalizeRequest req{cmd, {}};
  req.payment_result.payments = {
      {"cash", Amount::FromPesos(5000), "", Amount::FromPesos(320), {}, ""}};
  req.payment_result.total_paid = Amount::FromPesos(5000);
  req.payment_result.change = Amount::FromPesos(320);

  auto r = sales_->FinalizeCheckout(req);
  ASSERT_TRUE(r) << r.error().Message();
  sqlite::OutboxRepository outbox(tx_db_);
  auto events = outbox.GetPending(10);
  ASSERT_TRUE(events) << events.error().Message();
  // One sale must leave one pending event; this also guards the [0] below.
  ASSERT_EQ(events->size(), 1u);
  const std::string& payload = (*events)[0].payload;
  EXPECT_EQ(payload, SaleCompletedPayload(r->sale)) << "the event is the sale handed back";

  std::ifstream in(GoldenPath());
  ASSERT_TRUE(in) << GoldenPath();
  std::stringstream golden;
  golden << in.rdbuf();
  // Parsing the golden file and writing it again drops its layout, so the file may be indented for
  // reading.
  auto expected = json::Parse(golden.str());
  ASSERT_TRUE(expected) << expected.error().Message();
  EXPECT_EQ(payload, json::Write(*expected)) << "payload:\n"
                                             << json::WriteIndent(*json::Parse(payload));
}

}  // namespace
}  // namespace pos::service::testing
