#include "platform/db/panel_summary.h"

#include <fmt/core.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/identifier.h"

namespace pos::db {

namespace {

constexpr std::string_view kTables = R"(
CREATE TABLE IF NOT EXISTS panel_days (
  day TEXT NOT NULL, hour INTEGER NOT NULL, branch_id TEXT NOT NULL, terminal_id TEXT NOT NULL,
  sales INTEGER NOT NULL DEFAULT 0,
  lined INTEGER NOT NULL DEFAULT 0,
  total INTEGER NOT NULL DEFAULT 0,
  discount INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, hour, branch_id, terminal_id)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS panel_day_products (
  day TEXT NOT NULL, branch_id TEXT NOT NULL, terminal_id TEXT NOT NULL,
  product_id TEXT NOT NULL, product_name TEXT NOT NULL, sku TEXT NOT NULL,
  sales INTEGER NOT NULL DEFAULT 0,
  lines INTEGER NOT NULL DEFAULT 0,
  quantity INTEGER NOT NULL DEFAULT 0,
  subtotal INTEGER NOT NULL DEFAULT 0,
  discount INTEGER NOT NULL DEFAULT 0,
  total INTEGER NOT NULL DEFAULT 0,
  bar_lines INTEGER NOT NULL DEFAULT 0,
  bar_units INTEGER NOT NULL DEFAULT 0,
  bars INTEGER NOT NULL DEFAULT 0,
  plain_units INTEGER NOT NULL DEFAULT 0,
  plain_weight INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, branch_id, terminal_id, product_id, product_name, sku)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS panel_day_payments (
  day TEXT NOT NULL, branch_id TEXT NOT NULL, terminal_id TEXT NOT NULL, method TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  paid INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, branch_id, terminal_id, method)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS panel_day_promotions (
  day TEXT NOT NULL, branch_id TEXT NOT NULL, terminal_id TEXT NOT NULL, name TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  discount INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, branch_id, terminal_id, name)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS panel_day_baskets (
  day TEXT NOT NULL, branch_id TEXT NOT NULL, terminal_id TEXT NOT NULL, products TEXT NOT NULL,
  sales INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, branch_id, terminal_id, products)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS panel_tills (
  branch_id TEXT NOT NULL, branch_name TEXT NOT NULL, terminal_id TEXT NOT NULL,
  terminal_name TEXT NOT NULL,
  sales INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (branch_id, branch_name, terminal_id, terminal_name)
) WITHOUT ROWID;
)";

constexpr std::string_view kDay = "COALESCE(substr(h.created_at,1,10),'')";
constexpr std::string_view kHour = "COALESCE(CAST(substr(h.created_at,12,2) AS INTEGER),0)";

// The half bars stored on the add-ons of line `line` (an SQL expression for its id).
std::string AddonBars(std::string_view line) {
  return fmt::format(
      "COALESCE((SELECT SUM(a.base_bar_units) FROM sale_item_addons a WHERE a.sale_item_id = "
      "{}),0)",
      line);
}

// A sale header as a one-row source "h": the stored row, or a trigger's OLD or NEW.
std::string Header(std::string_view row) {
  return fmt::format(
      "(SELECT {0}.id AS id, {0}.created_at AS created_at, {0}.status AS status, "
      "{0}.branch_id AS branch_id, {0}.terminal_id AS terminal_id, {0}.total AS total, "
      "{0}.discount_total AS discount_total)",
      row);
}

// Adds (sign 1) or takes away (sign -1) what the completed sales of `headers` and all their
// stored lines, payments and promotions give the summaries. `lines_of` narrows the line scan of
// the product sets ("" for every line).
// The sales' own figures: one row per sale and no grouping, so that a sale's trigger builds no
// temporary tree.
std::string Headers(std::string_view headers, int sign) {
  return fmt::format(
      "INSERT INTO panel_days (day, hour, branch_id, terminal_id, sales, lined, total, discount) "
      "SELECT {day}, {hour}, h.branch_id, h.terminal_id, {g}, "
      "{g}*(EXISTS (SELECT 1 FROM sale_items x WHERE x.sale_id = h.id)), {g}*h.total, "
      "{g}*h.discount_total FROM {hdr} h WHERE h.status = 'completed' "
      "ON CONFLICT (day, hour, branch_id, terminal_id) DO UPDATE SET sales = sales + "
      "excluded.sales, lined = lined + excluded.lined, total = total + excluded.total, "
      "discount = discount + excluded.discount;\n",
      fmt::arg("day", kDay), fmt::arg("hour", kHour), fmt::arg("g", sign),
      fmt::arg("hdr", headers));
}

// What the stored lines, payments and promotions of the sales give.
std::string Children(std::string_view headers, int sign, std::string_view lines_of,
                     std::string_view bars) {
  return fmt::format(
      "INSERT INTO panel_day_products (day, branch_id, terminal_id, product_id, product_name, "
      "sku, sales, lines, quantity, subtotal, discount, total, bar_lines, bar_units, bars, "
      "plain_units, plain_weight) "
      "SELECT {day}, h.branch_id, h.terminal_id, i.product_id, i.product_name, "
      "COALESCE(i.sku,''), {g}*COUNT(DISTINCT h.id), {g}*COUNT(*), {g}*SUM(i.quantity), "
      "{g}*SUM(i.subtotal), {g}*SUM(COALESCE(i.discount,0) + i.cart_discount_share), "
      "{g}*SUM(i.total - i.cart_discount_share), {g}*SUM({bars} <> 0), "
      "{g}*SUM(CASE WHEN {bars} <> 0 THEN i.quantity ELSE 0 END), {g}*SUM({bars}), "
      "{g}*SUM(CASE WHEN {bars} = 0 THEN i.quantity ELSE 0 END), "
      "{g}*SUM(CASE WHEN {bars} = 0 THEN max(i.quantity,1) ELSE 0 END) "
      "FROM {hdr} h JOIN sale_items i ON i.sale_id = h.id WHERE h.status = 'completed' "
      "GROUP BY 1, 2, 3, 4, 5, 6 "
      "ON CONFLICT (day, branch_id, terminal_id, product_id, product_name, sku) DO UPDATE SET "
      "sales = sales + excluded.sales, lines = lines + excluded.lines, quantity = quantity + "
      "excluded.quantity, subtotal = subtotal + excluded.subtotal, discount = discount + "
      "excluded.discount, total = total + excluded.total, bar_lines = bar_lines + "
      "excluded.bar_lines, bar_units = bar_units + excluded.bar_units, bars = bars + "
      "excluded.bars, plain_units = plain_units + excluded.plain_units, plain_weight = "
      "plain_weight + excluded.plain_weight;\n"
      "INSERT INTO panel_day_payments (day, branch_id, terminal_id, method, count, paid) "
      "SELECT {day}, h.branch_id, h.terminal_id, p.method, {g}*COUNT(*), "
      "{g}*SUM(p.amount - COALESCE(p.change_given,0)) FROM {hdr} h JOIN payments p ON "
      "p.sale_id = h.id WHERE h.status = 'completed' GROUP BY 1, 2, 3, 4 "
      "ON CONFLICT (day, branch_id, terminal_id, method) DO UPDATE SET count = count + "
      "excluded.count, paid = paid + excluded.paid;\n"
      "INSERT INTO panel_day_promotions (day, branch_id, terminal_id, name, count, discount) "
      "SELECT {day}, h.branch_id, h.terminal_id, ap.promotion_name, {g}*COUNT(*), "
      "{g}*SUM(ap.discount_amount) FROM {hdr} h JOIN applied_promotions ap ON ap.sale_id = h.id "
      "WHERE h.status = 'completed' GROUP BY 1, 2, 3, 4 "
      "ON CONFLICT (day, branch_id, terminal_id, name) DO UPDATE SET count = count + "
      "excluded.count, discount = discount + excluded.discount;\n"
      "INSERT INTO panel_day_baskets (day, branch_id, terminal_id, products, sales) "
      "SELECT {day}, h.branch_id, h.terminal_id, b.products, {g}*COUNT(*) FROM {hdr} h JOIN "
      "(SELECT sale_id, group_concat(pid, char(31)) AS products FROM (SELECT DISTINCT sale_id, "
      "product_id AS pid FROM sale_items {lines_of} ORDER BY sale_id, pid) GROUP BY sale_id) b "
      "ON b.sale_id = h.id WHERE h.status = 'completed' GROUP BY 1, 2, 3, 4 "
      "ON CONFLICT (day, branch_id, terminal_id, products) DO UPDATE SET sales = sales + "
      "excluded.sales;\n",
      fmt::arg("day", kDay), fmt::arg("hour", kHour), fmt::arg("g", sign), fmt::arg("hdr", headers),
      fmt::arg("lines_of", lines_of), fmt::arg("bars", bars));
}

std::string WholeSale(std::string_view row, int sign) {
  return Headers(Header(row), sign) +
         Children(Header(row), sign, fmt::format("WHERE sale_id = {}.id", row), AddonBars("i.id"));
}

std::string Till(std::string_view row, int sign) {
  return fmt::format(
      "INSERT INTO panel_tills (branch_id, branch_name, terminal_id, terminal_name, sales) "
      "VALUES (COALESCE({0}.branch_id,''), COALESCE({0}.branch_name,''), "
      "COALESCE({0}.terminal_id,''), COALESCE({0}.terminal_name,''), {1}) "
      "ON CONFLICT (branch_id, branch_name, terminal_id, terminal_name) DO UPDATE SET sales = "
      "sales + excluded.sales;\n",
      row, sign);
}

// The product set of sale `sale` (its lines other than `except`, when given) added or taken
// away.
std::string Basket(std::string_view sale, std::string_view except, int sign) {
  std::string lines = fmt::format("WHERE sale_id = {}", sale);
  if (!except.empty()) lines += fmt::format(" AND id <> {}", except);
  return fmt::format(
      "INSERT INTO panel_day_baskets (day, branch_id, terminal_id, products, sales) "
      "SELECT {day}, h.branch_id, h.terminal_id, b.products, {g} FROM sales h JOIN "
      "(SELECT group_concat(pid, char(31)) AS products FROM (SELECT DISTINCT product_id AS pid "
      "FROM sale_items {lines} ORDER BY pid)) b WHERE h.id = {sale} AND h.status = 'completed' "
      "AND b.products IS NOT NULL "
      "ON CONFLICT (day, branch_id, terminal_id, products) DO UPDATE SET sales = sales + "
      "excluded.sales;\n",
      fmt::arg("day", kDay), fmt::arg("g", sign), fmt::arg("lines", lines), fmt::arg("sale", sale));
}

// One line `row` (OLD or NEW) added or taken away, the sale's other lines left as they are.
std::string Line(std::string_view row, int sign) {
  std::string bars = AddonBars(std::string(row) + ".id");
  std::string alone = fmt::format(
      "NOT EXISTS (SELECT 1 FROM sale_items o WHERE o.sale_id = {0}.sale_id AND o.id <> {0}.id)",
      row);
  std::string first = fmt::format(
      "NOT EXISTS (SELECT 1 FROM sale_items o WHERE o.sale_id = {0}.sale_id AND o.id <> {0}.id "
      "AND o.product_id = {0}.product_id AND o.product_name = {0}.product_name AND "
      "COALESCE(o.sku,'') = COALESCE({0}.sku,''))",
      row);
  return fmt::format(
      "INSERT INTO panel_days (day, hour, branch_id, terminal_id, lined) "
      "SELECT {day}, {hour}, h.branch_id, h.terminal_id, {g}*({alone}) FROM sales h "
      "WHERE h.id = {r}.sale_id AND h.status = 'completed' "
      "ON CONFLICT (day, hour, branch_id, terminal_id) DO UPDATE SET lined = lined + "
      "excluded.lined;\n"
      "INSERT INTO panel_day_products (day, branch_id, terminal_id, product_id, product_name, "
      "sku, sales, lines, quantity, subtotal, discount, total, bar_lines, bar_units, bars, "
      "plain_units, plain_weight) "
      "SELECT {day}, h.branch_id, h.terminal_id, {r}.product_id, {r}.product_name, "
      "COALESCE({r}.sku,''), {g}*({first}), {g}, {g}*{r}.quantity, {g}*{r}.subtotal, "
      "{g}*(COALESCE({r}.discount,0) + {r}.cart_discount_share), "
      "{g}*({r}.total - {r}.cart_discount_share), {g}*(b.s <> 0), "
      "{g}*(CASE WHEN b.s <> 0 THEN {r}.quantity ELSE 0 END), {g}*b.s, "
      "{g}*(CASE WHEN b.s = 0 THEN {r}.quantity ELSE 0 END), "
      "{g}*(CASE WHEN b.s = 0 THEN max({r}.quantity,1) ELSE 0 END) "
      "FROM sales h, (SELECT {bars} AS s) b WHERE h.id = {r}.sale_id AND h.status = 'completed' "
      "ON CONFLICT (day, branch_id, terminal_id, product_id, product_name, sku) DO UPDATE SET "
      "sales = sales + excluded.sales, lines = lines + excluded.lines, quantity = quantity + "
      "excluded.quantity, subtotal = subtotal + excluded.subtotal, discount = discount + "
      "excluded.discount, total = total + excluded.total, bar_lines = bar_lines + "
      "excluded.bar_lines, bar_units = bar_units + excluded.bar_units, bars = bars + "
      "excluded.bars, plain_units = plain_units + excluded.plain_units, plain_weight = "
      "plain_weight + excluded.plain_weight;\n",
      fmt::arg("day", kDay), fmt::arg("hour", kHour), fmt::arg("g", sign), fmt::arg("r", row),
      fmt::arg("alone", alone), fmt::arg("first", first), fmt::arg("bars", bars));
}

// Line `line`'s stored add-on bars move from `before` to `after` (SQL expressions): the line
// moves between the lines that carry bars and those that take the name's default.
std::string AddonChange(std::string_view line, std::string_view before, std::string_view after) {
  return fmt::format(
      "INSERT INTO panel_day_products (day, branch_id, terminal_id, product_id, product_name, "
      "sku, bar_lines, bar_units, bars, plain_units, plain_weight) "
      "SELECT {day}, h.branch_id, h.terminal_id, i.product_id, i.product_name, "
      "COALESCE(i.sku,''), (b.n <> 0) - (b.o <> 0), ((b.n <> 0) - (b.o <> 0))*i.quantity, "
      "b.n - b.o, ((b.n = 0) - (b.o = 0))*i.quantity, ((b.n = 0) - (b.o = 0))*max(i.quantity,1) "
      "FROM sale_items i JOIN sales h ON h.id = i.sale_id, (SELECT {before} AS o, {after} AS n) b "
      "WHERE i.id = {line} AND h.status = 'completed' "
      "ON CONFLICT (day, branch_id, terminal_id, product_id, product_name, sku) DO UPDATE SET "
      "bar_lines = bar_lines + excluded.bar_lines, bar_units = bar_units + excluded.bar_units, "
      "bars = bars + excluded.bars, plain_units = plain_units + excluded.plain_units, "
      "plain_weight = plain_weight + excluded.plain_weight;\n",
      fmt::arg("day", kDay), fmt::arg("line", line), fmt::arg("before", before),
      fmt::arg("after", after));
}

// A payment or an applied promotion `row` added or taken away.
std::string Payment(std::string_view row, int sign) {
  return fmt::format(
      "INSERT INTO panel_day_payments (day, branch_id, terminal_id, method, count, paid) "
      "SELECT {day}, h.branch_id, h.terminal_id, {r}.method, {g}, "
      "{g}*({r}.amount - COALESCE({r}.change_given,0)) FROM sales h WHERE h.id = {r}.sale_id "
      "AND h.status = 'completed' "
      "ON CONFLICT (day, branch_id, terminal_id, method) DO UPDATE SET count = count + "
      "excluded.count, paid = paid + excluded.paid;\n",
      fmt::arg("day", kDay), fmt::arg("g", sign), fmt::arg("r", row));
}

std::string Promotion(std::string_view row, int sign) {
  return fmt::format(
      "INSERT INTO panel_day_promotions (day, branch_id, terminal_id, name, count, discount) "
      "SELECT {day}, h.branch_id, h.terminal_id, {r}.promotion_name, {g}, "
      "{g}*{r}.discount_amount FROM sales h WHERE h.id = {r}.sale_id AND h.status = 'completed' "
      "ON CONFLICT (day, branch_id, terminal_id, name) DO UPDATE SET count = count + "
      "excluded.count, discount = discount + excluded.discount;\n",
      fmt::arg("day", kDay), fmt::arg("g", sign), fmt::arg("r", row));
}

std::string Trigger(std::string_view name, std::string_view when, std::string_view body) {
  // Written as SQLite keeps it in the schema (the statement without its ";"), so that the stored
  // triggers can be compared with these (UpToDate).
  return fmt::format("CREATE TRIGGER {} {} BEGIN\n{}END;\n", name, when, body);
}

// A change of line `row` (OLD or NEW) of a completed sale: what every statement of a line's
// trigger looks for, checked once before any runs.
std::string LineEvent(std::string_view event, std::string_view row) {
  return fmt::format(
      "{} ON sale_items WHEN EXISTS (SELECT 1 FROM sales WHERE id = {}.sale_id AND status = "
      "'completed')",
      event, row);
}

std::string Triggers() {
  std::string sql;
  sql += Trigger("panel_sales_insert", "AFTER INSERT ON sales",
                 Headers(Header("NEW"), 1) + Till("NEW", 1));
  // A sale is written before its lines, as a rule; a copy put back table by table may not be.
  sql += Trigger("panel_sales_insert_children",
                 "AFTER INSERT ON sales WHEN EXISTS (SELECT 1 FROM sale_items WHERE sale_id = "
                 "NEW.id) OR EXISTS (SELECT 1 FROM payments WHERE sale_id = NEW.id) OR EXISTS "
                 "(SELECT 1 FROM applied_promotions WHERE sale_id = NEW.id)",
                 Children(Header("NEW"), 1, "WHERE sale_id = NEW.id", AddonBars("i.id")));
  sql += Trigger("panel_sales_update",
                 "AFTER UPDATE ON sales WHEN OLD.status IS NOT NEW.status OR OLD.created_at IS "
                 "NOT NEW.created_at OR OLD.branch_id IS NOT NEW.branch_id OR OLD.terminal_id IS "
                 "NOT NEW.terminal_id OR OLD.total IS NOT NEW.total OR OLD.discount_total IS NOT "
                 "NEW.discount_total OR OLD.branch_name IS NOT NEW.branch_name OR "
                 "OLD.terminal_name IS NOT NEW.terminal_name OR OLD.id IS NOT NEW.id",
                 WholeSale("OLD", -1) + WholeSale("NEW", 1) + Till("OLD", -1) + Till("NEW", 1));
  sql += Trigger("panel_sales_delete", "AFTER DELETE ON sales",
                 WholeSale("OLD", -1) + Till("OLD", -1));
  // A line's sale gets a new product set: the set without the line is replaced by the set with
  // it, or the other way round. BEFORE for removals, so the leaving line is still readable.
  // Each reads all the sale's lines, so only the lines of a completed sale run them: a sale
  // written open and completed once its lines are in is summed whole, in one pass.
  sql +=
      Trigger("panel_lines_insert", LineEvent("AFTER INSERT", "NEW"),
              Basket("NEW.sale_id", "NEW.id", -1) + Basket("NEW.sale_id", "", 1) + Line("NEW", 1));
  sql +=
      Trigger("panel_lines_delete", LineEvent("BEFORE DELETE", "OLD"),
              Basket("OLD.sale_id", "", -1) + Basket("OLD.sale_id", "OLD.id", 1) + Line("OLD", -1));
  sql +=
      Trigger("panel_lines_update_old", LineEvent("BEFORE UPDATE", "OLD"),
              Basket("OLD.sale_id", "", -1) + Basket("OLD.sale_id", "OLD.id", 1) + Line("OLD", -1));
  sql +=
      Trigger("panel_lines_update_new", LineEvent("AFTER UPDATE", "NEW"),
              Basket("NEW.sale_id", "NEW.id", -1) + Basket("NEW.sale_id", "", 1) + Line("NEW", 1));
  auto others = [](std::string_view line, std::string_view except) {
    return fmt::format(
        "(SELECT COALESCE(SUM(base_bar_units),0) FROM sale_item_addons WHERE sale_item_id = {} "
        "AND id <> {})",
        line, except);
  };
  sql += Trigger("panel_addons_insert", "AFTER INSERT ON sale_item_addons",
                 AddonChange("NEW.sale_item_id", others("NEW.sale_item_id", "NEW.id"),
                             others("NEW.sale_item_id", "NEW.id") + " + NEW.base_bar_units"));
  sql += Trigger("panel_addons_delete", "AFTER DELETE ON sale_item_addons",
                 AddonChange("OLD.sale_item_id",
                             others("OLD.sale_item_id", "OLD.id") + " + OLD.base_bar_units",
                             others("OLD.sale_item_id", "OLD.id")));
  // The add-on leaves its old line and joins its new one (the same line, most often).
  sql += Trigger(
      "panel_addons_update", "AFTER UPDATE ON sale_item_addons",
      AddonChange("OLD.sale_item_id",
                  others("OLD.sale_item_id", "NEW.id") + " + OLD.base_bar_units",
                  others("OLD.sale_item_id", "NEW.id") +
                      " + (CASE WHEN NEW.sale_item_id IS OLD.sale_item_id THEN NEW.base_bar_units "
                      "ELSE 0 END)") +
          AddonChange("NEW.sale_item_id",
                      "(CASE WHEN NEW.sale_item_id IS OLD.sale_item_id THEN 0 ELSE " +
                          others("NEW.sale_item_id", "NEW.id") + " END)",
                      "(CASE WHEN NEW.sale_item_id IS OLD.sale_item_id THEN 0 ELSE " +
                          others("NEW.sale_item_id", "NEW.id") + " + NEW.base_bar_units END)"));
  sql += Trigger("panel_payments_insert", "AFTER INSERT ON payments", Payment("NEW", 1));
  sql += Trigger("panel_payments_delete", "AFTER DELETE ON payments", Payment("OLD", -1));
  sql += Trigger("panel_payments_update", "AFTER UPDATE ON payments",
                 Payment("OLD", -1) + Payment("NEW", 1));
  sql +=
      Trigger("panel_promotions_insert", "AFTER INSERT ON applied_promotions", Promotion("NEW", 1));
  sql += Trigger("panel_promotions_delete", "AFTER DELETE ON applied_promotions",
                 Promotion("OLD", -1));
  sql += Trigger("panel_promotions_update", "AFTER UPDATE ON applied_promotions",
                 Promotion("OLD", -1) + Promotion("NEW", 1));
  return sql;
}

// Every stored sale at once, for a file whose summaries are new.
std::string BackFill() {
  return Headers("sales", 1) +
         Children("sales", 1, "",
                  "COALESCE((SELECT SUM(a.base_bar_units) FROM sale_item_addons a WHERE "
                  "a.sale_item_id = i.id),0)") +
         "INSERT INTO panel_tills (branch_id, branch_name, terminal_id, terminal_name, sales) "
         "SELECT COALESCE(branch_id,''), COALESCE(branch_name,''), COALESCE(terminal_id,''), "
         "COALESCE(terminal_name,''), COUNT(*) FROM sales WHERE true GROUP BY 1, 2, 3, 4 "
         "ON CONFLICT (branch_id, branch_name, terminal_id, terminal_name) DO UPDATE SET "
         "sales = sales + excluded.sales;\n";
}

// Drops the summaries' triggers, and their tables too when `tables`. Read from the schema
// itself, so that whatever EnsurePanelSummaries creates goes too.
Status DropObjects(Conn& tx, bool tables) {
  auto objects = tx.QueryList(
      "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', ?) AND "
      "name LIKE 'panel\\_%' ESCAPE '\\' ORDER BY type = 'table'",
      [](Row& r) { return std::make_pair(r.Text(0), r.Text(1)); }, tables ? "table" : "trigger");
  if (!objects) return std::unexpected(objects.error());
  for (const auto& [type, name] : *objects) {
    const char* kind = type == "table" ? "TABLE" : "TRIGGER";
    if (auto s = tx.ExecScript(fmt::format("DROP {} {}", kind, QuoteIdentifier(name))); !s) {
      return s;
    }
  }
  return Ok();
}

// The tables kTables creates.
std::vector<std::string> TableNames() {
  static constexpr std::string_view kCreate = "CREATE TABLE IF NOT EXISTS ";
  std::vector<std::string> names;
  for (size_t at = kTables.find(kCreate); at != std::string_view::npos;
       at = kTables.find(kCreate, at + 1)) {
    const size_t from = at + kCreate.size();
    names.emplace_back(kTables.substr(from, kTables.find_first_of(" (", from) - from));
  }
  return names;
}

// True when the file holds the summaries as this version makes them: every table, and the
// triggers as Triggers() writes them, in that order. Read only, so that a start with nothing
// to change writes nothing (a till whose disk is full still starts).
Result<bool> UpToDate(Conn& c) {
  for (const std::string& table : TableNames()) {
    auto n =
        c.QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", table);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return false;
  }
  auto stored = c.QueryList(
      "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'panel\\_%' ESCAPE "
      "'\\' ORDER BY rowid",
      [](Row& r) { return r.Text(0); });
  if (!stored) return std::unexpected(stored.error());
  std::string have;
  for (const std::string& sql : *stored) have += sql + ";\n";
  return have == Triggers();
}

}  // namespace

Status EnsurePanelSummaries(Conn& c) {
  auto current = UpToDate(c);
  if (!current) return std::unexpected(current.error());
  if (*current) return Ok();
  auto exists =
      c.QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name = 'panel_tills'");
  if (!exists) return std::unexpected(exists.error());
  return c.WithTx([&](Conn& tx) -> Status {
    if (auto s = tx.ExecScript(kTables); !s) return s;
    // Filled before the triggers exist, inside the same transaction: no sale is counted twice
    // and none is missed.
    if (*exists == 0) {
      if (auto s = tx.ExecScript(BackFill()); !s) return s;
    }
    // Made again each time, so that a file keeps no trigger of an older version.
    if (auto s = DropObjects(tx, false); !s) return s;
    return tx.ExecScript(Triggers());
  });
}

Status DropPanelSummaries(Conn& c) {
  return c.WithTx([](Conn& tx) { return DropObjects(tx, true); });
}

}  // namespace pos::db
