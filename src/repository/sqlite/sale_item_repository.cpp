/*
 * Stores sale lines together with their add-on rows and reads them back by sale, by a batch of
 * sales or by shift. Both writing paths end in one batch insert that runs in its own nested
 * transaction, lines first and add-ons second. The reads by sale fetch lines and add-ons with
 * separate statements, join them in memory by line id and then fill in default base bars. Rows are
 * read by column position, so the column lists, the scanners and the bound values have to change
 * together.
 */
#include "repository/sqlite/sale_item_repository.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "domain/base_bars.h"
#include "repository/sqlite/row_batch.h"
#include "repository/sqlite/sale_tx.h"

namespace pos::sqlite {
namespace {

// The order is a contract: ScanLine reads these 17 columns by position, InsertBatch binds its
// values in the same order, and GetByShift spells the same list out with a table prefix. A column
// added here needs all three changed, along with the 17 passed to InsertRows.
constexpr std::string_view kLineColumns =
    "id, sale_id, product_id, product_name, sku, barcode, quantity, unit_price, discount, "
    "tax_rate, tax_amount, subtotal, total, notes, sort_order, created_at, cart_discount_share";

// Leaves the add-ons empty; GetBySale and GetBySales attach them afterwards.
domain::SaleItem ScanLine(db::Row& r) {
  domain::SaleItem i;
  i.id = r.Text(0);
  i.sale_id = r.Text(1);
  i.product_id = r.Text(2);
  i.product_name = r.Text(3);
  i.sku = r.Text(4);
  i.barcode = r.Text(5);
  i.quantity = r.Int(6);
  i.unit_price = r.Money(7);
  i.discount = r.Money(8);
  i.tax_rate = r.Int(9);
  i.tax_amount = r.Money(10);
  i.subtotal = r.Money(11);
  i.total = r.Money(12);
  i.notes = r.Text(13);
  i.sort_order = r.Int(14);
  i.created_at = r.Timestamp(15);
  i.cart_discount_share = r.MoneyOrZero(16);  // lines stored before the shares: none
  return i;
}

// Base bars predate some rows: NULL reads as none recorded.
domain::SaleItemAddon ScanAddon(db::Row& r) {
  domain::SaleItemAddon a;
  a.id = r.Text(0);
  a.sale_item_id = r.Text(1);
  a.addon_id = r.Text(2);
  a.name = r.Text(3);
  a.price = r.Money(4);
  a.quantity = r.Int(5);
  a.base_bar_units = r.IntOrZero(6);
  return a;
}

// Takes items that may belong to several sales. WithTx makes the lines and add-ons one unit, so a
// failed add-on insert also undoes the lines already written. An empty vector is passed on to
// InsertRows with a row count of zero.
Status InsertBatch(db::Conn& c, const std::vector<domain::SaleItem>& items) {
  return c.WithTx([&](db::Conn& conn) -> Status {
    static const std::string lines_head =
        "INSERT INTO sale_items (" + std::string(kLineColumns) + ")";
    TimeText at;
    auto lines =
        InsertRows(conn, lines_head, 17, "", items.size(), [&](db::Stmt& st, int first, size_t n) {
          const domain::SaleItem& i = items[n];
          return BindFrom(st, first, i.id, i.sale_id, i.product_id, i.product_name, i.sku,
                          i.barcode, i.quantity, i.unit_price, i.discount, i.tax_rate, i.tax_amount,
                          i.subtotal, i.total, i.notes, i.sort_order, at(i.created_at),
                          i.cart_discount_share);
        });
    if (!lines) return lines;
    // After every line: each add-on row refers to its line.
    std::vector<std::pair<const domain::SaleItem*, const domain::SaleItemAddon*>> addons;
    // Flattens the nested add-ons so that one row number finds both the add-on and its line. The
    // pointers refer into the caller's vector, which stays unchanged for the whole call.
    for (const auto& i : items) {
      for (const auto& a : i.addons) addons.emplace_back(&i, &a);
    }
    return InsertRows(conn,
                      "INSERT INTO sale_item_addons (id, sale_item_id, addon_id, name, price, "
                      "quantity, base_bar_units)",
                      7, "", addons.size(), [&](db::Stmt& st, int first, size_t n) {
                        const auto& [i, a] = addons[n];
                        // The row belongs to the line it is stored with, whatever the record
                        // says.
                        return BindFrom(st, first, a->id, i->id, a->addon_id, a->name, a->price,
                                        a->quantity, a->base_bar_units);
                      });
  });
}

}  // namespace

// The bars recorded are the total for the line, not for one unit: a default of 2 bars with a
// quantity of 3 gives 6. One add-on with a positive count is enough to leave the line alone, so
// recorded values are never overwritten. A product name with no default also leaves it as it was.
void FillEffectiveBaseBars(domain::SaleItem& item) {
  for (const auto& a : item.addons) {
    if (a.base_bar_units > 0) return;
  }
  int64_t per_unit = domain::DefaultBaseBarUnitsForProductName(item.product_name);
  if (per_unit < 1) return;
  // A quantity of zero or less counts as one unit, so the result stays positive.
  int64_t q = item.quantity < 1 ? 1 : item.quantity;
  int64_t units = 0;
  if (__builtin_mul_overflow(per_unit, q, &units)) return;  // a corrupt quantity reports nothing
  // The whole total goes on the first add-on only; spreading or repeating it would count the bars
  // more than once when the rows are summed.
  if (!item.addons.empty()) {
    item.addons.front().base_bar_units = units;
    return;
  }
  domain::SaleItemAddon bars;
  bars.sale_item_id = item.id;
  bars.addon_id = "base-bars";
  bars.name = "Barras base";
  bars.quantity = q;
  bars.base_bar_units = units;
  item.addons.push_back(std::move(bars));
}

Status SaleItemRepository::CreateBatch(const std::vector<domain::SaleItem>& items) {
  return db_.WithConn([&](db::Conn& c) { return InsertBatch(c, items); });
}

// CallerTxConn yields the connection of the caller's transaction, or an error that is returned
// before anything is written. Committing stays with the caller.
Status SaleItemRepository::CreateBatch(db::Tx& tx, const std::vector<domain::SaleItem>& items) {
  auto conn = CallerTxConn(db_, tx);
  if (!conn) return std::unexpected(conn.error());
  return InsertBatch(**conn, items);  // a savepoint inside the caller's transaction
}

Result<std::vector<domain::SaleItem>> SaleItemRepository::GetBySale(const std::string& sale_id) {
  return db_.WithConn([&](db::Conn& c) -> Result<std::vector<domain::SaleItem>> {
    static const std::string lines_sql = "SELECT " + std::string(kLineColumns) +
                                         " FROM sale_items WHERE sale_id = ? ORDER BY "
                                         "sort_order, rowid";
    auto lines = c.QueryList(lines_sql, ScanLine, sale_id);
    // Covers both a failed read and a sale without lines; neither needs the add-on query.
    if (!lines || lines->empty()) return lines;

    auto addons = c.QueryList(
        "SELECT a.id, a.sale_item_id, a.addon_id, a.name, a.price, a.quantity, "
        "COALESCE(a.base_bar_units, 0) FROM sale_item_addons a JOIN sale_items i ON i.id = "
        "a.sale_item_id WHERE i.sale_id = ? ORDER BY i.sort_order, a.rowid",
        ScanAddon, sale_id);
    if (!addons) return std::unexpected(addons.error());
    std::map<std::string, std::vector<domain::SaleItemAddon>> by_line;
    // The key is looked up before push_back moves the add-on, because the object expression of a
    // call is evaluated before its arguments. The add-ons keep the order of the query within each
    // line.
    for (auto& a : *addons) by_line[a.sale_item_id].push_back(std::move(a));

    for (auto& line : *lines) {
      if (auto it = by_line.find(line.id); it != by_line.end()) line.addons = std::move(it->second);
      FillEffectiveBaseBars(line);
    }
    return lines;
  });
}

// Works like GetBySale, but groups twice: add-ons by line id, then lines by sale id. Each id takes
// one bound parameter, so a batch has to fit SQLite's limit of parameters per statement. An id
// given twice does not duplicate lines, since IN matches a row once.
Result<std::map<std::string, std::vector<domain::SaleItem>>> SaleItemRepository::GetBySales(
    const std::vector<std::string>& sale_ids) {
  using Lines = std::map<std::string, std::vector<domain::SaleItem>>;
  if (sale_ids.empty()) return Lines{};
  std::string marks;
  // Three ids give "?, ?, ?"; only placeholders enter the SQL text, and the ids themselves are
  // bound.
  for (size_t i = 0; i < sale_ids.size(); ++i) marks += i == 0 ? "?" : ", ?";
  return db_.WithConn([&](db::Conn& c) -> Result<Lines> {
    // Runs one statement over the ids, scanning each row.
    auto each_row = [&](const std::string& sql, auto&& scan) -> Status {
      auto st = c.Prepare(sql);
      if (!st) return Fail("reading sale lines", st.error());
      for (size_t i = 0; i < sale_ids.size(); ++i) {
        if (auto b = st->Bind(static_cast<int>(i) + 1, sale_ids[i]); !b) return b;
      }
      for (;;) {
        auto more = st->Step();
        if (!more) return Fail("reading sale lines", more.error());
        if (!*more) return {};
        db::Row row = st->CurrentRow();
        // The row is checked after the scan, because a column that cannot be read shows up in
        // row.Ok() only once it has been asked for. The callback may already have stored a bad row
        // by then, but the error makes the caller drop the whole result.
        scan(row);
        if (!row.Ok()) return row.Status();
      }
    };
    // Collected before the lines, so that each line can take its add-ons in the final pass.
    std::map<std::string, std::vector<domain::SaleItemAddon>> addons;
    auto got_addons = each_row(
        "SELECT a.id, a.sale_item_id, a.addon_id, a.name, a.price, a.quantity, "
        "COALESCE(a.base_bar_units, 0) FROM sale_item_addons a JOIN sale_items i ON i.id = "
        "a.sale_item_id WHERE i.sale_id IN (" +
            marks + ") ORDER BY i.sort_order, a.rowid",
        [&](db::Row& r) {
          domain::SaleItemAddon a = ScanAddon(r);
          addons[a.sale_item_id].push_back(std::move(a));
        });
    if (!got_addons) return std::unexpected(got_addons.error());
    Lines out;
    auto got_lines =
        each_row("SELECT " + std::string(kLineColumns) + " FROM sale_items WHERE sale_id IN (" +
                     marks + ") ORDER BY sort_order, rowid",
                 [&](db::Row& r) {
                   domain::SaleItem line = ScanLine(r);
                   // The query sorts across all the sales at once, but appending row by row keeps
                   // each sale's own lines in sort order.
                   out[line.sale_id].push_back(std::move(line));
                 });
    if (!got_lines) return std::unexpected(got_lines.error());
    for (auto& [sale_id, lines] : out) {
      for (auto& line : lines) {
        if (auto it = addons.find(line.id); it != addons.end()) line.addons = std::move(it->second);
        FillEffectiveBaseBars(line);
      }
    }
    return out;
  });
}

// Does not call FillEffectiveBaseBars either, so a caller that needs base bars has to read by
// sale. The join gives access to the shift and to the time of the sale for ordering; the columns
// carry a prefix because both tables have names such as id and total.
Result<std::vector<domain::SaleItem>> SaleItemRepository::GetByShift(const std::string& shift_id) {
  return db_.QueryList(
      "SELECT i.id, i.sale_id, i.product_id, i.product_name, i.sku, i.barcode, i.quantity, "
      "i.unit_price, i.discount, i.tax_rate, i.tax_amount, i.subtotal, i.total, i.notes, "
      "i.sort_order, i.created_at, i.cart_discount_share FROM sale_items i JOIN sales s ON s.id = "
      "i.sale_id WHERE "
      "s.shift_id = ? ORDER BY s.created_at, s.rowid, i.sort_order, i.rowid",
      ScanLine, shift_id);
}

}  // namespace pos::sqlite
