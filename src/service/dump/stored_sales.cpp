/*
 * Reads back the shifts and sales already in the database's tables and stops at the first refusal.
 * Shifts go first, then a search for parts without a parent, then the sales in rowid order, each
 * gathered with its parts into one StoredSale and handed to the checkout checks. Those checks
 * answer with a position inside the sale, which the rowids kept beside the parts turn into a table
 * and row for the message. The search for repeated folios comes last, over the sales as a whole.
 * The code here only reads: a refusal leaves as an error and undoing the rows is up to the caller.
 */
#include "service/dump/stored_sales.h"

#include <fmt/core.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "core/checkout/sale_ids.h"
#include "core/checkout/till_writes.h"
#include "domain/sales.h"
#include "service/dump/sale_cells.h"
#include "service/dump/stored_catalog.h"

namespace pos::dump {

namespace {

// These names are also the keys looked up in MissingColumns and the tables shown in refusals. The
// readers' SELECTs spell them out again, so a renamed table has to change in both places.
constexpr std::string_view kShifts = "shifts";
constexpr std::string_view kSales = "sales";
constexpr std::string_view kLines = "sale_items";
constexpr std::string_view kAddons = "sale_item_addons";
constexpr std::string_view kPayments = "payments";
constexpr std::string_view kPromotions = "applied_promotions";

// Puts the place in front of the reason: table "payments", row 4 and column "sale_id" give
// "restaurando payments: fila 4, columna sale_id". An empty column leaves that part of the message
// out.
std::unexpected<Error> Refuse(std::string_view table, int64_t row, std::string_view column,
                              const Error& why) {
  if (column.empty()) return Fail(fmt::format("restaurando {}: fila {}", table, row), why);
  return Fail(fmt::format("restaurando {}: fila {}, columna {}", table, row, column), why);
}

// One stored row (its rowid first), read as the till's repositories read it back: a cell they
// could not read, or a date no till stamps, refuses the row naming its column.
class Cells {
 public:
  // Column 0 is taken as the rowid, so every SELECT read through this class must list it first.
  // The row is held by reference, so a Cells must not outlive the callback that was given the row.
  Cells(db::Row& r, std::string_view table) : r_(r), table_(table), row_(r.Int(0)) {}

  int64_t Row() const { return row_; }
  // Gives no status, unlike the other readers: the text goes into the sale as it is, and judging
  // it is left to the checks on the whole sale.
  std::string Text(int col) { return r_.TextOrEmpty(col); }

  // A whole number; `what` names it in the refusal ("el monto", "la cantidad"). A NULL is
  // `null_as` when given (the repositories read such a column as 0), refused otherwise.
  Status Whole(int col, std::string_view what, int64_t& out,
               std::optional<int64_t> null_as = std::nullopt) {
    // Asked before the number is read, so that a NULL gets its default or its own message, and not
    // the one for a cell that is no whole number.
    if (r_.IsNull(col)) {
      if (null_as) {
        out = *null_as;
        return Ok();
      }
      return Refused(col, fmt::format("falta {}", what));
    }
    out = r_.Int(col);
    // The row tells of an unreadable cell only through Ok(), so it is asked straight after the
    // read, while the column to blame is still known.
    if (!r_.Ok()) return Refused(col, fmt::format("{} no es un número entero", what));
    return Ok();
  }
  Status Money(int col, money::Amount& out, std::optional<int64_t> null_as = std::nullopt) {
    int64_t v = 0;
    if (auto st = Whole(col, "el monto", v, null_as); !st) return st;
    out = money::Amount(v);
    return Ok();
  }
  // A date-time a till stamps; an `optional` one may be NULL or empty (not yet closed, not yet
  // sent), and is then the zero Time.
  Status Stamp(int col, Time& out, bool optional = false) {
    // Cleared first because callers may reuse the variable: CheckShifts passes the same one for
    // three columns, and an absent date must not leave the previous one in it.
    out = Time{};
    // A NULL becomes an empty text, so a required date that is NULL goes through CheckWrittenTime
    // just as an empty one does.
    std::string text = r_.IsNull(col) ? std::string() : r_.Text(col);
    if (optional && text.empty()) return Ok();
    if (auto st = checkout::CheckWrittenTime(text); !st) return Refused(col, st.error());
    if (auto t = ParseDBTime(text)) out = *t;
    return Ok();
  }

 private:
  // The name shown is the one the query gives the column, so an alias or an expression in a SELECT
  // would appear in the message.
  std::unexpected<Error> Refused(int col, const Error& why) {
    return Refuse(table_, row_, r_.ColumnName(col), why);
  }
  std::unexpected<Error> Refused(int col, const std::string& why) {
    return Refused(col, Error(why));
  }

  db::Row& r_;
  std::string_view table_;
  int64_t row_;
};

// The drawer amounts are checked over the whole table before any date is read, so a bad amount in
// a late row is reported ahead of a bad date in an early one. Only opened_at is required; a shift
// may lack the other two dates.
Status CheckShifts(db::Conn& conn) {
  static constexpr std::string_view kDrawerCash[] = {"opening_cash", "closing_cash"};
  if (auto st = CheckStoredCells(conn, kShifts, kDrawerCash); !st) return st;
  return conn.QueryEach("SELECT rowid, opened_at, closed_at, synced_at FROM shifts ORDER BY rowid",
                        [](db::Row& r) -> Status {
                          Cells cells(r, kShifts);
                          // Only a place for Stamp to write to: the dates of a shift are checked
                          // and then dropped.
                          Time t;
                          if (auto st = cells.Stamp(1, t); !st) return st;
                          if (auto st = cells.Stamp(2, t, true); !st) return st;
                          return cells.Stamp(3, t, true);
                        });
}

// One sale as CheckWrittenSale takes it, and the rowid of each of its parts.
struct StoredSale {
  domain::Sale sale;
  int64_t row = 0;
  // Kept in step with the sale: lines[i] is the rowid of sale.items[i], and addons[i][j] that of
  // sale.items[i].addons[j]. Whatever adds a part must add its rowid too, or a refusal names the
  // wrong row.
  std::vector<int64_t> lines;
  std::vector<std::vector<int64_t>> addons;  // per line
  std::vector<int64_t> payments;
  std::vector<int64_t> promotions;

  std::unexpected<Error> Refuse(const checkout::SalePlace& at, const Error& why) const {
    using checkout::SalePart;
    switch (at.part) {
      case SalePart::kLine:
        // Qualified with the namespace because this member hides the free function of the same
        // name.
        if (at.row < lines.size()) return dump::Refuse(kLines, lines[at.row], at.column, why);
        break;
      case SalePart::kAddon:
        if (at.row < addons.size() && at.addon < addons[at.row].size()) {
          return dump::Refuse(kAddons, addons[at.row][at.addon], at.column, why);
        }
        break;
      case SalePart::kPayment:
        if (at.row < payments.size())
          return dump::Refuse(kPayments, payments[at.row], at.column, why);
        break;
      case SalePart::kPromotion:
        if (at.row < promotions.size())
          return dump::Refuse(kPromotions, promotions[at.row], at.column, why);
        break;
      case SalePart::kSale:
        break;
    }
    // The column is kept only when the sale itself is at fault; a column of a line or a payment
    // would be misread beside the sales table.
    return dump::Refuse(kSales, row, at.part == SalePart::kSale ? at.column : "", why);
  }
};

// The column numbers follow the SELECT in CheckStoredSales, from rowid at 0 to the document type
// at 12, so the two must change together.
Status ReadSale(db::Row& r, StoredSale& out) {
  Cells cells(r, kSales);
  domain::Sale& s = out.sale;
  out.row = cells.Row();
  s.id = cells.Text(1);
  s.terminal_id = cells.Text(2);
  if (auto st = cells.Whole(3, "el folio", s.folio_number); !st) return st;
  if (auto st = cells.Money(4, s.subtotal); !st) return st;
  if (auto st = cells.Money(5, s.tax_total); !st) return st;
  if (auto st = cells.Money(6, s.discount_total); !st) return st;
  if (auto st = cells.Money(7, s.total); !st) return st;
  s.status = cells.Text(8);
  if (auto st = cells.Stamp(9, s.created_at); !st) return st;
  if (auto st = cells.Stamp(10, s.updated_at); !st) return st;
  Time synced;
  if (auto st = cells.Stamp(11, synced, true); !st) return st;
  // Set only for a real date, so a sale with a NULL or empty synced_at keeps the field as it was
  // constructed.
  if (!synced.IsZero()) s.synced_at = synced;
  return cells.Whole(12, "el tipo de documento", s.document_type, 0);
}

// Loads the lines first and then the add-ons of all of them in a second query, tied to their lines
// through by_id. It needs the sale's id, so ReadSale must have run before.
Status ReadLines(db::Conn& conn, StoredSale& out) {
  std::map<std::string, size_t, std::less<>> by_id;
  auto read = conn.QueryEach(
      "SELECT rowid, id, product_name, quantity, unit_price, discount, tax_rate, tax_amount, "
      "subtotal, total, cart_discount_share, created_at FROM sale_items WHERE sale_id = ? ORDER "
      "BY sort_order, rowid",
      [&](db::Row& r) -> Status {
        Cells cells(r, kLines);
        domain::SaleItem line;
        line.id = cells.Text(1);
        line.product_name = cells.Text(2);
        if (auto st = cells.Whole(3, "la cantidad", line.quantity); !st) return st;
        if (auto st = cells.Money(4, line.unit_price); !st) return st;
        if (auto st = cells.Money(5, line.discount); !st) return st;
        if (auto st = cells.Whole(6, "la tasa", line.tax_rate); !st) return st;
        if (auto st = cells.Money(7, line.tax_amount); !st) return st;
        if (auto st = cells.Money(8, line.subtotal); !st) return st;
        if (auto st = cells.Money(9, line.total); !st) return st;
        // Lines stored before the shares were kept carry none.
        if (auto st = cells.Money(10, line.cart_discount_share, 0); !st) return st;
        if (auto st = cells.Stamp(11, line.created_at); !st) return st;
        // The size before the push is the index the line is about to get: the third line is stored
        // under 2. An index stays valid while the vector grows, where a pointer might not. With a
        // repeated line id the first one keeps the entry.
        by_id.emplace(line.id, out.sale.items.size());
        out.sale.items.push_back(std::move(line));
        out.lines.push_back(cells.Row());
        // One empty list for each line, even one without add-ons, so that the second query can
        // index it directly.
        out.addons.emplace_back();
        return Ok();
      },
      out.sale.id);
  if (!read) return read;
  return conn.QueryEach(
      "SELECT rowid, sale_item_id, name, price, quantity, base_bar_units, id FROM sale_item_addons "
      "WHERE sale_item_id IN (SELECT id FROM sale_items WHERE sale_id = ?) ORDER BY rowid",
      [&](db::Row& r) -> Status {
        Cells cells(r, kAddons);
        domain::SaleItemAddon addon;
        addon.sale_item_id = cells.Text(1);
        addon.name = cells.Text(2);
        addon.id = cells.Text(6);
        if (auto st = cells.Money(3, addon.price); !st) return st;
        if (auto st = cells.Whole(4, "la cantidad", addon.quantity); !st) return st;
        // Add-ons stored before the base bars were counted carry none.
        if (auto st = cells.Whole(5, "la cantidad", addon.base_bar_units, 0); !st) return st;
        // Looked up before the add-on is moved into its line, since the move may empty the id used
        // as the key.
        auto line = by_id.find(addon.sale_item_id);
        if (line == by_id.end()) return Ok();  // its line belongs to a sale of the same id: none
        out.sale.items[line->second].addons.push_back(std::move(addon));
        out.addons[line->second].push_back(cells.Row());
        return Ok();
      },
      out.sale.id);
}

// Reads the payments and then the applied promotions, each pushed together with its rowid, and
// like ReadLines relies on the sale's id being set.
Status ReadPayments(db::Conn& conn, StoredSale& out) {
  auto read = conn.QueryEach(
      "SELECT rowid, id, method, amount, change_given, created_at FROM payments WHERE sale_id = "
      "? ORDER BY created_at, rowid",
      [&](db::Row& r) -> Status {
        Cells cells(r, kPayments);
        domain::Payment pay;
        pay.id = cells.Text(1);
        pay.method = cells.Text(2);
        if (auto st = cells.Money(3, pay.amount); !st) return st;
        if (auto st = cells.Money(4, pay.change_given); !st) return st;
        if (auto st = cells.Stamp(5, pay.created_at); !st) return st;
        out.sale.payments.push_back(std::move(pay));
        // Payments arrive by date and not by rowid, so the position alone does not tell the row:
        // payments 0 and 1 may be rows 8 and 5.
        out.payments.push_back(cells.Row());
        return Ok();
      },
      out.sale.id);
  if (!read) return read;
  return conn.QueryEach(
      "SELECT rowid, id, sale_item_id, promotion_name, discount_amount FROM applied_promotions "
      "WHERE sale_id = ? ORDER BY rowid",
      [&](db::Row& r) -> Status {
        Cells cells(r, kPromotions);
        domain::AppliedPromotion promotion;
        promotion.id = cells.Text(1);
        promotion.sale_item_id = cells.Text(2);
        promotion.promotion_name = cells.Text(3);
        if (auto st = cells.Money(4, promotion.discount_amount); !st) return st;
        out.sale.promotions.push_back(std::move(promotion));
        out.promotions.push_back(cells.Row());
        return Ok();
      },
      out.sale.id);
}

// A part of a sale whose sale (or line) is not among the rows being taken in.
struct PartOf {
  std::string_view table;
  std::string_view column;  // naming the parent
  std::string_view parent;  // the parent's table, keyed by id
  std::string_view what;    // "la línea", ...
  std::string_view whose;   // "de la venta", ...
};

// An add-on is tested only against the lines. As the lines are tested against the sales, an add-on
// that passes is under a sale as well.
constexpr PartOf kParts[] = {
    {kLines, "sale_id", kSales, "la línea", "de la venta"},
    {kAddons, "sale_item_id", kLines, "el agregado", "de la línea"},
    {kPayments, "sale_id", kSales, "el pago", "de la venta"},
    {kPromotions, "sale_id", kSales, "la promoción aplicada", "de la venta"},
};

// Every line, add-on, payment and applied promotion is under a sale of the same rows: one
// under none would be a part no sale shows, and would count in the reports all the same.
Status CheckOrphans(db::Conn& conn) {
  for (const PartOf& part : kParts) {
    // NULL is asked for apart because in SQL a NULL compared by NOT IN with a list that has
    // entries is not true, and the row would be missed. The names formatted in are the constants
    // of kParts, never text from the data. One row is enough, as the callback refuses whatever it
    // is given.
    auto st = conn.QueryEach(
        fmt::format("SELECT rowid, {1} FROM {0} WHERE {1} IS NULL OR {1} NOT IN (SELECT id FROM "
                    "{2}) ORDER BY rowid LIMIT 1",
                    part.table, part.column, part.parent),
        [&](db::Row& r) -> Status {
          const std::string parent = r.TextOrEmpty(1);
          return Refuse(
              part.table, r.Int(0), part.column,
              Error(fmt::format("{} es {} {}, que no está entre las filas de {}", part.what,
                                part.whose, text::Quote(parent), part.parent)));
        });
    if (!st) return st;
  }
  return Ok();
}

// The figures of a sale that `missing` names, as the whole-sale check knows them.
checkout::UnknownFigures UnknownOf(const db::MissingColumns& missing) {
  using checkout::SalePart;
  checkout::UnknownFigures out;
  // Only the five tables that make up a sale have a part to match; missing columns of other
  // tables, such as shifts, are passed over.
  for (const auto& [table, part] :
       {std::pair{kSales, SalePart::kSale}, std::pair{kLines, SalePart::kLine},
        std::pair{kAddons, SalePart::kAddon}, std::pair{kPayments, SalePart::kPayment},
        std::pair{kPromotions, SalePart::kPromotion}}) {
    auto it = missing.find(table);
    if (it == missing.end()) continue;
    for (const auto& column : it->second) out.Add(part, column);
  }
  return out;
}

// Without a map nothing counts as lacking, so a caller that gives none gets every check.
bool Lacks(const db::MissingColumns* missing, std::string_view table, std::string_view column) {
  if (missing == nullptr) return false;
  auto it = missing->find(table);
  return it != missing->end() && it->second.count(std::string(column)) > 0;
}

// An error in the query is kept apart from a plain "no", so a failed lookup is not taken for a
// database without the table.
Result<bool> HasTable(db::Conn& conn, std::string_view table) {
  auto n =
      conn.QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", table);
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

}  // namespace

Status CheckStoredSales(db::Conn& conn, const db::MissingColumns* missing) {
  if (auto st = CheckShifts(conn); !st) return st;
  // Comes before the sales because those are read from the sale down to its parts: a part under no
  // sale would never be reached by the queries below.
  if (auto st = CheckOrphans(conn); !st) return st;
  const checkout::UnknownFigures unknown =
      missing != nullptr ? UnknownOf(*missing) : checkout::UnknownFigures();
  // A file older than the sale's own document type holds none: the sale is then read as the
  // setting.
  const std::string sql =
      std::string(
          "SELECT rowid, id, terminal_id, folio_number, subtotal, tax_total, "
          "discount_total, total, status, created_at, updated_at, synced_at, ") +
      (Lacks(missing, kSales, "document_type") ? "0" : "document_type") +
      " FROM sales ORDER BY rowid";
  // When the document type is lacking, the literal 0 takes its place in the SELECT, so position 12
  // still exists for ReadSale.
  auto sales = conn.QueryEach(sql, [&conn, &unknown](db::Row& r) -> Status {
    // A new one for each row: the readers append to its vectors, and a reused one would carry over
    // the parts of the sale before.
    StoredSale one;
    if (auto st = ReadSale(r, one); !st) return st;
    if (auto st = ReadLines(conn, one); !st) return st;
    if (auto st = ReadPayments(conn, one); !st) return st;
    // Filled in by whichever check refuses, then translated by StoredSale::Refuse.
    checkout::SalePlace at;
    // Ids the centre refuses would keep the sale in the till's queue for good.
    if (auto st = checkout::CheckSaleIds(one.sale, &at); !st) return one.Refuse(at, st.error());
    if (auto st = checkout::CheckWrittenSale(one.sale, &at, &unknown); !st) {
      return one.Refuse(at, st.error());
    }
    return Ok();
  });
  if (!sales) return sales;
  // A lacking column holds the same default in every sale, so sales that share nothing else would
  // look like repeats of one folio.
  if (Lacks(missing, kSales, "folio_number") || Lacks(missing, kSales, "terminal_id")) return Ok();
  auto receipts = HasTable(conn, "sync_received");
  if (!receipts) return Fail("restaurando sales", receipts.error());
  return CheckRepeatedFolios(conn, *receipts);
}

}  // namespace pos::dump
