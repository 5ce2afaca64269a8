#include "service/dump/sale_cells.h"

#include <fmt/core.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "core/checkout/till_writes.h"
#include "service/dump/cell_number.h"

namespace pos::dump {

namespace {

constexpr std::string_view kSales = "sales";
constexpr std::string_view kSaleItems = "sale_items";
constexpr std::string_view kFolio = "folio_number";
constexpr std::string_view kQuantity = "quantity";

// The cell as a 64-bit integer; nothing for a fraction, text that is no number or a figure
// beyond 64 bits.
std::optional<int64_t> IntegerOf(const DumpValue& value) {
  const WholeCell n = WholeOf(value);
  constexpr auto kLeast = static_cast<long double>(std::numeric_limits<int64_t>::min());
  constexpr auto kMost = static_cast<long double>(std::numeric_limits<int64_t>::max());
  if (!n.whole || n.value < kLeast || n.value > kMost) return std::nullopt;
  return static_cast<int64_t>(n.value);
}

const DumpValue* Cell(const DumpRow& row, std::string_view column) {
  auto it = row.find(std::string(column));
  return it == row.end() ? nullptr : &it->second;
}

Status CheckSale(const DumpRow& row) {
  const DumpValue* folio = Cell(row, kFolio);
  if (folio == nullptr || folio->kind == DumpValue::Kind::kNull) return Fail("falta el folio");
  auto n = IntegerOf(*folio);
  if (!n) return Fail("el folio no es un número entero");
  return checkout::CheckWrittenFolio(*n);
}

Status CheckLine(const DumpRow& row) {
  const DumpValue* units = Cell(row, kQuantity);
  // Left out, the column's default of one unit; a null is refused by the insert itself, as a
  // list or an object is.
  if (units == nullptr || units->kind == DumpValue::Kind::kNull ||
      units->kind == DumpValue::Kind::kComposite) {
    return Ok();
  }
  auto n = IntegerOf(*units);
  if (!n) return Fail("la cantidad no es un número entero");
  const DumpValue* name = Cell(row, "product_name");
  const bool named = name != nullptr && name->kind == DumpValue::Kind::kText;
  return checkout::CheckWrittenUnits(named ? name->text : std::string(), *n);
}

}  // namespace

Status CheckSaleRow(std::string_view table, const DumpRow& row, std::string& column) {
  if (table == kSales) {
    column = kFolio;
    return CheckSale(row);
  }
  if (table == kSaleItems) {
    column = kQuantity;
    return CheckLine(row);
  }
  return Ok();
}

Status CheckRepeatedFolios(db::Conn& conn, bool with_receipts) {
  // A sale's receipts name its type when they agree on one; 0 meets every type.
  const std::string type =
      with_receipts ? "(SELECT CASE WHEN MIN(r.document_type) = MAX(r.document_type) THEN "
                      "MAX(r.document_type) ELSE 0 END FROM sync_received r WHERE r.sale_id = s.id)"
                    : "0";
  // Only the folios that repeat within a till are paired, so the pairs stay few.
  const std::string sql =
      "WITH repeated AS (SELECT terminal_id, folio_number FROM sales GROUP BY terminal_id, "
      "folio_number HAVING COUNT(*) > 1), typed AS (SELECT s.rowid AS n, s.terminal_id AS t, "
      "s.folio_number AS f, IFNULL(" +
      type +
      ", 0) AS d FROM sales s JOIN repeated g ON s.terminal_id = g.terminal_id AND "
      "s.folio_number = g.folio_number) SELECT later.n, later.t, later.f, earlier.n FROM typed "
      "later JOIN typed earlier ON earlier.t = later.t AND earlier.f = later.f AND earlier.n < "
      "later.n WHERE later.d = 0 OR earlier.d = 0 OR later.d = earlier.d ORDER BY later.n, "
      "earlier.n LIMIT 1";
  struct Repeat {
    int64_t row = 0;
    std::string terminal;
    int64_t folio = 0;
    int64_t first = 0;
  };
  auto found = conn.QueryOne(sql, [](db::Row& r) {
    return Repeat{r.Int(0), r.Text(1), r.Int(2), r.Int(3)};
  });
  if (!found && found.error().Is(db::ErrNoRows())) return Ok();
  if (!found) return Fail("restaurando sales", found.error());
  return Fail(fmt::format(
      "restaurando sales: fila {}, columna folio_number: el folio {} de la caja {} ya está en la "
      "fila {}",
      found->row, found->folio, found->terminal, found->first));
}

}  // namespace pos::dump
