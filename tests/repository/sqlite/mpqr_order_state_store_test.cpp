// The QR order states: a row per order, pending at creation and final afterwards, keeping the
// creation's reference, payload and amount when the final write brings none.
#include "repository/sqlite/mpqr_order_state_store.h"
#include "repository/sqlite/tx_fixture.h"

namespace pos::sqlite::txtest {
namespace {

struct Row {
  std::string external_reference, status, status_detail, raw_state, payload, created_at, updated_at;
  int64_t amount = 0;
};

class MPQRStateStoreTest : public TxRepoTest {
 protected:
  Row Read(const std::string& order_id) {
    Row row;
    auto st = tx_db_.WithConn([&](db::Conn& c) -> Status {
      auto q = c.Query(
          "SELECT external_reference, status, status_detail, raw_state, amount, payload, "
          "created_at, updated_at FROM mpqr_order_states WHERE order_id = ?",
          order_id);
      if (!q) return std::unexpected(q.error());
      auto more = q->Step();
      if (!more) return std::unexpected(more.error());
      if (!*more) return Fail("no row");
      db::Row r = q->CurrentRow();
      row = {r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Text(5), r.Text(6), r.Text(7), r.Int(4)};
      return Ok();
    });
    EXPECT_TRUE(st) << st.error().Message();
    return row;
  }
};

TEST_F(MPQRStateStoreTest, PendingThenFinalKeepsPayloadAndAmount) {
  MPQROrderStateStore store(tx_db_);
  ASSERT_TRUE(store.Upsert(
      {" ORD-9 ", " POS-ref ", "pending", "", "created", 1500, R"({"id":"ORD-9"})", At(1)}));
  Row pending = Read("ORD-9");
  EXPECT_EQ(pending.status, "pending");
  EXPECT_EQ(pending.external_reference, "POS-ref");
  EXPECT_EQ(pending.amount, 1500);
  EXPECT_EQ(pending.payload, R"({"id":"ORD-9"})");

  // The last read after a cancel may fail and bring no reference: the creation's one stays.
  ASSERT_TRUE(store.Upsert({"ORD-9", "", "aprobado", "", "processed", 0, "", At(9)}));
  Row final_row = Read("ORD-9");
  EXPECT_EQ(final_row.status, "aprobado");
  EXPECT_EQ(final_row.external_reference, "POS-ref");
  EXPECT_EQ(final_row.raw_state, "processed");
  EXPECT_EQ(final_row.amount, 1500);
  EXPECT_EQ(final_row.payload, R"({"id":"ORD-9"})");
  EXPECT_EQ(final_row.created_at, pending.created_at);
  EXPECT_NE(final_row.updated_at, pending.updated_at);
  EXPECT_EQ(Count(tx_db_, "mpqr_order_states"), 1);

  // A detail, amount or payload that a later write does bring replaces the stored one.
  ASSERT_TRUE(
      store.Upsert({"ORD-9", "POS-ref", "cancelado", "by_pos", "canceled", 700, "{}", At(12)}));
  Row replaced = Read("ORD-9");
  EXPECT_EQ(replaced.status_detail, "by_pos");
  EXPECT_EQ(replaced.amount, 700);
  EXPECT_EQ(replaced.payload, "{}");
}

TEST_F(MPQRStateStoreTest, BlankOrderIDIsRefused) {
  MPQROrderStateStore store(tx_db_);
  auto st = store.Upsert({"  ", "ref", "pending", "", "", 0, "", At(1)});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "mercado pago qr: order_id vacío");
  EXPECT_EQ(Count(tx_db_, "mpqr_order_states"), 0);
}

}  // namespace
}  // namespace pos::sqlite::txtest
