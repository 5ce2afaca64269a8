#include "platform/db/migrate.h"

#include <fmt/core.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/fold.h"
#include "base/text.h"
#include "domain/base_bars.h"
#include "platform/db/errors_internal.h"
#include "platform/db/panel_summary.h"
#include "platform/db/schema_internal.h"
#include "platform/db/table_sets.h"

namespace pos::db {

bool IsPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

namespace {

struct ColumnInfo {
  std::string name;
  bool not_null = false;
  std::optional<std::string> default_sql;
};

// The table's columns in order (empty when the table does not exist).
Result<std::vector<ColumnInfo>> Columns(Conn& c, std::string_view table) {
  if (!IsPlainIdentifier(table)) {
    return Fail(fmt::format("invalid identifier {}", internal::Quote(table)));
  }
  std::vector<ColumnInfo> cols;
  auto st = c.QueryEach(fmt::format("PRAGMA table_info({})", table), [&](Row& r) {
    // cid, name, type, notnull, dflt_value, pk: each read whole.
    (void)r.Int(0);
    ColumnInfo info{r.Text(1), false, std::nullopt};
    (void)r.TextOrEmpty(2);
    info.not_null = r.Int(3) != 0;
    info.default_sql = r.OptText(4);
    (void)r.Int(5);
    cols.push_back(std::move(info));
    return r.Status();
  });
  if (!st) return std::unexpected(st.error());
  return cols;
}

// True when the column was added now.
Result<bool> AddColumn(Conn& c, std::string_view table, std::string_view column,
                       std::string_view definition) {
  if (!IsPlainIdentifier(column)) {
    return Fail(fmt::format("invalid identifier {}", internal::Quote(column)));
  }
  auto cols = Columns(c, table);
  if (!cols) return std::unexpected(cols.error());
  for (const auto& col : *cols) {
    if (col.name == column) return false;
  }
  auto s = c.ExecScript(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column, definition));
  if (!s) return std::unexpected(s.error());
  return true;
}

Result<bool> TableExists(Conn& c, std::string_view table) {
  auto n = c.QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name = ?", table);
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

struct Rebuild {
  std::string_view table;
  std::string (*definition)(std::string_view name);
  std::string_view index_sql;
  // True when the stored CREATE text already has the current form.
  bool (*current)(std::string_view create_sql);
};

bool CountedQtyIsReal(std::string_view sql) {
  return sql.find("counted_qty REAL") != std::string_view::npos;
}

bool SurchargeCheckIsWide(std::string_view sql) {
  for (std::string_view size : SurchargeSizes()) {
    if (sql.find(fmt::format("'{}'", size)) == std::string_view::npos) return false;
  }
  return true;
}

// Rebuilds a table into its current definition inside one transaction, so that a crash leaves
// either the old table or the new one, never neither. Columns the two forms share are copied;
// a NULL that an older, looser column held takes the new column's default instead of failing
// the upgrade at every start.
Status RebuildIfOld(Conn& c, const Rebuild& r) {
  auto sql = c.QueryText("SELECT sql FROM sqlite_master WHERE type='table' AND name = ?", r.table);
  if (!sql) {
    if (sql.error().Is(ErrNoRows())) return Ok();
    return std::unexpected(sql.error());
  }
  if (r.current(*sql)) return Ok();

  const std::string table(r.table);
  const std::string fresh = table + "_new";
  return c.WithTx([&](Conn& tx) -> Status {
    if (auto s = tx.ExecScript("DROP TABLE IF EXISTS " + fresh); !s) return s;
    if (auto s = tx.ExecScript(r.definition(fresh)); !s) return s;
    auto old_cols = Columns(tx, table);
    if (!old_cols) return std::unexpected(old_cols.error());
    auto new_cols = Columns(tx, fresh);
    if (!new_cols) return std::unexpected(new_cols.error());
    std::set<std::string> have;
    for (const auto& col : *old_cols) have.insert(col.name);
    std::string into, select;
    for (const auto& col : *new_cols) {
      if (!have.count(col.name)) continue;
      if (!into.empty()) {
        into += ", ";
        select += ", ";
      }
      into += col.name;
      if (col.not_null && col.default_sql) {
        select += fmt::format("COALESCE({}, {})", col.name, *col.default_sql);
      } else {
        select += col.name;
      }
    }
    if (!into.empty()) {
      auto s = tx.ExecScript(
          fmt::format("INSERT INTO {} ({}) SELECT {} FROM {}", fresh, into, select, table));
      if (!s) return s;
    }
    if (auto s = tx.ExecScript("DROP TABLE " + table); !s) return s;
    if (auto s = tx.ExecScript(fmt::format("ALTER TABLE {} RENAME TO {}", fresh, table)); !s) {
      return s;
    }
    return tx.ExecScript(r.index_sql);
  });
}

Status RunSchema(Conn& c, std::span<const std::string_view> statements, std::string_view what) {
  for (size_t i = 0; i < statements.size(); ++i) {
    if (auto s = c.ExecScript(statements[i]); !s) {
      return Fail(fmt::format("{} migration {}", what, i), s.error());
    }
  }
  return Ok();
}

// Gives products their base bars from their names. Only where nothing was ever stored: every
// row when the column has just been added, else rows whose value is NULL. A 0 that an
// administrator set stays 0.
Status SeedBaseBarUnits(Conn& c, bool column_added) {
  struct Fill {
    std::string id;
    int64_t units;
  };
  std::string where =
      column_added ? "base_bar_units IS NULL OR base_bar_units = 0" : "base_bar_units IS NULL";
  // Nothing to give: no write lock is taken (another program may hold one on the file).
  auto pending = c.QueryInt("SELECT COUNT(*) FROM products WHERE " + where);
  if (!pending) return std::unexpected(pending.error());
  if (*pending == 0) return Ok();
  return c.WithTx([&](Conn& tx) -> Status {
    auto rows = tx.QueryList("SELECT id, name FROM products WHERE " + where, [](Row& r) {
      std::string id = r.Text(0);
      return Fill{id, domain::DefaultBaseBarUnitsForProductName(r.TextOrEmpty(1))};
    });
    if (!rows) return std::unexpected(rows.error());
    for (const auto& f : *rows) {
      auto s = tx.Exec(
          "UPDATE products SET base_bar_units = ? WHERE id = ? AND "
          "(base_bar_units IS NULL OR base_bar_units <> ?)",
          f.units, f.id, f.units);
      if (!s) return s;
    }
    return Ok();
  });
}

// The built-in surcharges of the house ice-cream SKU, written when the table is new.
Status SeedIceCreamSurcharges(Conn& c) {
  struct Row3 {
    std::string_view sku, size;
    int64_t price;
  };
  static constexpr Row3 kRows[] = {
      {"145523028", "simple", 50000},
      {"145523028", "doble", 70000},
      {"145523028", "triple", 100000},
  };
  return c.WithTx([&](Conn& tx) -> Status {
    for (const auto& r : kRows) {
      auto s = tx.Exec(
          "INSERT OR IGNORE INTO icecream_surcharges (sku, size, price_cents) "
          "VALUES (?, ?, ?)",
          r.sku, r.size, r.price);
      if (!s) return s;
    }
    return Ok();
  });
}

// The products' id, name, sku and barcode read from `source` (a table or a subquery with those
// columns) folded as text::Fold folds what is typed, in plain SQL that any writer of the
// products runs (no function of this program's): every letter of text::LetterFolds replaced in
// both cases, then A-Z lowered. Capitals of other letters stay: the index folds their case
// itself. The replacements come a few at a time, one subquery each, as SQLite's parser takes
// only so many nested calls.
std::string FoldedProducts(std::string_view source) {
  std::vector<std::pair<std::string, std::string>> replacements;
  for (const text::LetterFold& f : text::LetterFolds()) {
    std::string lower;
    text::AppendRune(lower, f.from);
    const std::string to = f.to ? std::string(1, f.to) : std::string();
    replacements.emplace_back(lower, to);
    if (std::string upper = text::ToUpper(lower); upper != lower) {
      replacements.emplace_back(std::move(upper), to);
    }
  }
  constexpr size_t kPerStep = 16;
  constexpr std::string_view kColumns[] = {"name", "sku", "barcode"};
  std::string sql = fmt::format(
      "SELECT id, name, sku, barcode, name AS raw_name, sku AS raw_sku, barcode AS raw_barcode "
      "FROM {}",
      source);
  for (size_t first = 0; first < replacements.size(); first += kPerStep) {
    const size_t last = std::min(first + kPerStep, replacements.size());
    std::string columns = "id";
    for (std::string_view column : kColumns) {
      std::string value(column);
      for (size_t i = first; i < last; ++i) {
        value = fmt::format("replace({}, '{}', '{}')", value, replacements[i].first,
                            replacements[i].second);
      }
      columns += fmt::format(", {0} AS {1}, raw_{1}", value, column);
    }
    sql = fmt::format("SELECT {} FROM ({})", columns, sql);
  }
  // Text all in ASCII (as many bytes as characters) is only lowered: the replacements, nested
  // in the other branch, are not worked out for it.
  std::string columns = "id";
  for (std::string_view column : kColumns) {
    columns += fmt::format(
        ", lower(CASE WHEN length(raw_{0}) = length(CAST(raw_{0} AS BLOB)) THEN raw_{0} ELSE {0} "
        "END) AS {0}",
        column);
  }
  return fmt::format("SELECT {} FROM ({})", columns, sql);
}

// The product search's index: the trigrams of every product's name, SKU and barcode, folded,
// kept by triggers on every write to products, whoever makes it.
std::string FoldedNewProduct() {
  return FoldedProducts(
      "(SELECT new.rowid AS id, new.name AS name, new.sku AS sku, new.barcode AS barcode)");
}

std::string ProductSearchTriggers() {
  const std::string insert = "INSERT OR REPLACE INTO products_search (rowid, name, sku, barcode) " +
                             FoldedNewProduct() + ";\n";
  const std::string remove = "DELETE FROM products_search WHERE rowid = old.rowid;\n";
  return "CREATE TRIGGER products_search_insert AFTER INSERT ON products BEGIN\n" + insert +
         "END;\nCREATE TRIGGER products_search_delete AFTER DELETE ON products BEGIN\n" + remove +
         "END;\nCREATE TRIGGER products_search_update AFTER UPDATE ON products BEGIN\n" + remove +
         insert + "END;";
}

// A file whose index is missing, or holds the text unfolded or folded by an older list, has the
// index made again, in one transaction with its triggers.
Status EnsureProductSearch(Conn& c) {
  auto exists = TableExists(c, "products_search");
  if (!exists) return std::unexpected(exists.error());
  auto triggers = c.QueryInt(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND (name = "
      "'products_search_delete' OR (name IN ('products_search_insert', 'products_search_update') "
      "AND instr(sql, ?) > 0))",
      FoldedNewProduct());
  if (!triggers) return std::unexpected(triggers.error());
  if (*exists && *triggers == 3) return Ok();
  return c.WithTx([&](Conn& tx) -> Status {
    return tx.ExecScript(
        "DROP TRIGGER IF EXISTS products_search_insert;\n"
        "DROP TRIGGER IF EXISTS products_search_delete;\n"
        "DROP TRIGGER IF EXISTS products_search_update;\n"
        "DROP TABLE IF EXISTS products_search;\n"
        "CREATE VIRTUAL TABLE products_search USING fts5(name, sku, barcode, "
        "tokenize = 'trigram');\n"
        "INSERT INTO products_search (rowid, name, sku, barcode) " +
        FoldedProducts("(SELECT rowid AS id, name, sku, barcode FROM products)") + ";\n" +
        ProductSearchTriggers());
  });
}

// A mark that changes at every write to a catalogue table, by whatever writer: the catalogue's
// version is worked out again only then, not after the stock writes of every sale.
Status EnsureCatalogChangeMarks(Conn& c) {
  std::string sql =
      "CREATE TABLE IF NOT EXISTS catalog_changes (id INTEGER PRIMARY KEY CHECK (id = 1), "
      "mark INTEGER NOT NULL);\n";
  // With the table and every trigger in place nothing is written and no write lock taken.
  auto have = c.QueryInt(
      "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'catalog_changes') OR "
      "(type = 'trigger' AND name GLOB 'catalog_changes_*')");
  if (!have) return std::unexpected(have.error());
  if (static_cast<size_t>(*have) == 1 + 3 * CatalogTableNames().size()) return Ok();
  for (std::string_view table : CatalogTableNames()) {
    for (std::string_view event : {"INSERT", "UPDATE", "DELETE"}) {
      std::string lower(event);
      for (char& ch : lower) ch = static_cast<char>(ch - 'A' + 'a');
      sql += fmt::format(
          "CREATE TRIGGER IF NOT EXISTS catalog_changes_{}_{} AFTER {} ON {} BEGIN "
          "INSERT INTO catalog_changes (id, mark) VALUES (1, random()) "
          "ON CONFLICT (id) DO UPDATE SET mark = excluded.mark; END;\n",
          table, lower, event, table);
    }
  }
  return c.WithTx([&](Conn& tx) { return tx.ExecScript(sql); });
}

struct ColumnAdd {
  std::string_view table, column, definition;
};

Status AddColumns(Conn& c, std::span<const ColumnAdd> adds, bool* base_bars_added = nullptr) {
  for (const auto& a : adds) {
    auto added = AddColumn(c, a.table, a.column, a.definition);
    if (!added) return Fail(fmt::format("adding {}.{}", a.table, a.column), added.error());
    if (base_bars_added && a.table == "products" && a.column == "base_bar_units") {
      *base_bars_added = *added;
    }
  }
  return Ok();
}

}  // namespace

Status AddColumnIfMissing(Conn& conn, std::string_view table, std::string_view column,
                          std::string_view definition) {
  auto r = AddColumn(conn, table, column, definition);
  if (!r) return std::unexpected(r.error());
  return Ok();
}

Status MigrateMt(Conn& c) {
  auto surcharges_existed = TableExists(c, "icecream_surcharges");
  if (!surcharges_existed) return Fail("checking icecream_surcharges", surcharges_existed.error());

  if (auto s = RunSchema(c, MtSchemaStatements(), "mt"); !s) return s;

  static constexpr ColumnAdd kColumns[] = {
      {"categories", "role", "TEXT NOT NULL DEFAULT ''"},
      {"products", "composite_base_cat_id", "TEXT NOT NULL DEFAULT ''"},
      {"products", "composite_addon_cat_id", "TEXT NOT NULL DEFAULT ''"},
      {"products", "category_sort_order", "INTEGER NOT NULL DEFAULT 0"},
      {"products", "base_bar_units", "INTEGER NOT NULL DEFAULT 0"},
      {"products", "helado_size", "TEXT NOT NULL DEFAULT ''"},
      {"products", "helado_tipo", "TEXT NOT NULL DEFAULT ''"},
      {"products", "uom", "TEXT NOT NULL DEFAULT ''"},
  };
  bool base_bars_added = false;
  if (auto s = AddColumns(c, kColumns, &base_bars_added); !s) return s;

  // The selling screen's product orders, read a page at a time; after the columns they cover.
  if (auto s =
          c.ExecScript("CREATE INDEX IF NOT EXISTS idx_products_active_order ON "
                       "products(is_active, sort_order, name);\n"
                       "CREATE INDEX IF NOT EXISTS idx_products_category_order ON "
                       "products(category_id, is_active, category_sort_order, sort_order, name)");
      !s) {
    return Fail("creating the product order indexes", s.error());
  }
  if (auto s = EnsureProductSearch(c); !s) return Fail("creating the product search", s.error());

  static const Rebuild kCountItems{
      "inventory_count_items", &InventoryCountItemsTable,
      "CREATE INDEX IF NOT EXISTS idx_inv_count_items_count ON inventory_count_items(count_id)",
      &CountedQtyIsReal};
  if (auto s = RebuildIfOld(c, kCountItems); !s) {
    return Fail("converting inventory_count_items.counted_qty to REAL", s.error());
  }

  static constexpr ColumnAdd kCountUpdated[] = {{"inventory_counts", "updated_at", "DATETIME"}};
  if (auto s = AddColumns(c, kCountUpdated); !s) return s;

  if (auto s = c.ExecScript("CREATE UNIQUE INDEX IF NOT EXISTS idx_inv_counts_draft_uniq ON "
                            "inventory_counts(template_id, terminal_id) WHERE status = 'draft'");
      !s) {
    return Fail("creating inventory_counts draft unique index", s.error());
  }

  if (auto s = SeedBaseBarUnits(c, base_bars_added); !s) {
    return Fail("seeding products.base_bar_units", s.error());
  }

  static const Rebuild kSurcharges{
      "icecream_surcharges", &IceCreamSurchargesTable,
      "CREATE INDEX IF NOT EXISTS idx_icecream_surcharges_sku ON icecream_surcharges(sku)",
      &SurchargeCheckIsWide};
  if (auto s = RebuildIfOld(c, kSurcharges); !s) {
    return Fail("widening icecream_surcharges.size CHECK", s.error());
  }

  if (!*surcharges_existed) {
    if (auto s = SeedIceCreamSurcharges(c); !s)
      return Fail("seeding icecream_surcharges", s.error());
  }

  static constexpr ColumnAdd kPromotionColumns[] = {
      {"promotions", "usage_limit", "INTEGER DEFAULT 0"},
      {"promotions", "usage_limit_per_customer", "INTEGER DEFAULT 0"},
      {"promotions", "usage_count", "INTEGER DEFAULT 0"},
      {"promotions", "exclude_with", "TEXT DEFAULT ''"},
      {"promotions", "require_vip", "INTEGER DEFAULT 0"},
      {"promotions", "apply_mode", "TEXT DEFAULT ''"},
      {"promotions", "exclude_addons", "INTEGER DEFAULT 0"},
      {"promotions", "applies_to", "TEXT DEFAULT ''"},
      {"payment_methods", "requires_reference", "INTEGER NOT NULL DEFAULT 0"},
      {"cashiers", "role", "TEXT NOT NULL DEFAULT 'cajero'"},
  };
  if (auto s = AddColumns(c, kPromotionColumns); !s) return s;
  // The receipts of the sales whose promotion counters and stock are written: a sale is never
  // paid twice.
  if (auto s = c.ExecScript(R"(CREATE TABLE IF NOT EXISTS sale_effects_applied (
  sale_id TEXT PRIMARY KEY,
  applied_at DATETIME DEFAULT CURRENT_TIMESTAMP
))");
      !s) {
    return Fail("creating sale_effects_applied", s.error());
  }
  // Last: a table rebuilt above comes back without its triggers.
  if (auto s = EnsureCatalogChangeMarks(c); !s) return Fail("creating catalog_changes", s.error());
  return Ok();
}

Status MigrateTx(Conn& c, int64_t document_type_in_force) {
  if (auto s = RunSchema(c, TxSchemaStatements(), "tx"); !s) return s;

  static constexpr ColumnAdd kColumns[] = {
      {"sales", "customer_name", "TEXT DEFAULT ''"},
      {"sale_item_addons", "base_bar_units", "INTEGER NOT NULL DEFAULT 0"},
      {"sales", "company_id", "TEXT NOT NULL DEFAULT ''"},
      {"sales", "branch_id", "TEXT NOT NULL DEFAULT ''"},
      {"sales", "branch_name", "TEXT NOT NULL DEFAULT ''"},
      {"sales", "terminal_name", "TEXT NOT NULL DEFAULT ''"},
      {"sales", "local_code", "TEXT NOT NULL DEFAULT ''"},
      // Refusals of an event by the central server; enough of them set it aside.
      {"outbox_events", "refusals", "INTEGER NOT NULL DEFAULT 0"},
      // When the push last tried the event: set-aside events are offered again hourly.
      {"outbox_events", "last_attempt_at", "DATETIME DEFAULT NULL"},
      // The line's share of the whole-cart discounts; lines stored before it have none.
      {"sale_items", "cart_discount_share", "INTEGER NOT NULL DEFAULT 0"},
      // Read by the panel's summaries; the oldest files stored lines without them.
      {"sale_items", "sku", "TEXT DEFAULT ''"},
      {"sale_items", "discount", "INTEGER DEFAULT 0"},
  };
  if (auto s = AddColumns(c, kColumns); !s) return s;
  // The document each sale was made as. The sales stored before it was kept take the type in
  // force at the upgrade; 0 stays only where none was given (read then as the setting).
  auto typed = AddColumn(c, "sales", "document_type", "INTEGER NOT NULL DEFAULT 0");
  if (!typed) return Fail("adding sales.document_type", typed.error());
  if (*typed && document_type_in_force > 0) {
    if (auto s = c.Exec("UPDATE sales SET document_type = ?", document_type_in_force); !s) {
      return Fail("filling sales.document_type", s.error());
    }
  }

  if (auto s = c.ExecScript("CREATE INDEX IF NOT EXISTS idx_sales_branch ON sales(branch_id)");
      !s) {
    return Fail("creating idx_sales_branch", s.error());
  }
  if (auto s = c.ExecScript("CREATE INDEX IF NOT EXISTS idx_sales_terminal ON sales(terminal_id)");
      !s) {
    return Fail("creating idx_sales_terminal", s.error());
  }
  // The panel reads completed sales of a period, the history the newest sales of a range.
  if (auto s = c.ExecScript(
          "CREATE INDEX IF NOT EXISTS idx_sales_status_created ON sales(status, created_at)");
      !s) {
    return Fail("creating idx_sales_status_created", s.error());
  }
  if (auto s = c.ExecScript("CREATE INDEX IF NOT EXISTS idx_sales_created ON sales(created_at)");
      !s) {
    return Fail("creating idx_sales_created", s.error());
  }
  // A sale's product set is read in product order at every line written (panel summaries).
  if (auto s = c.ExecScript("CREATE INDEX IF NOT EXISTS idx_sale_items_sale_product ON "
                            "sale_items(sale_id, product_id)");
      !s) {
    return Fail("creating idx_sale_items_sale_product", s.error());
  }
  // A sale's promotions are read with the sale: by the panel's summaries at every write.
  if (auto s = c.ExecScript("CREATE INDEX IF NOT EXISTS idx_applied_promotions_sale ON "
                            "applied_promotions(sale_id)");
      !s) {
    return Fail("creating idx_applied_promotions_sale", s.error());
  }
  // The history's count and takings of a range read this index alone, never the sales rows.
  if (auto s = c.ExecScript("CREATE INDEX IF NOT EXISTS idx_sales_created_totals ON "
                            "sales(created_at, status, total)");
      !s) {
    return Fail("creating idx_sales_created_totals", s.error());
  }
  // The next own folio asks of each sale whether it wrote its own sale_completed event.
  if (auto s = c.ExecScript(
          "CREATE INDEX IF NOT EXISTS idx_outbox_aggregate ON outbox_events(aggregate_id)");
      !s) {
    return Fail("creating idx_outbox_aggregate", s.error());
  }
  if (auto s = c.ExecScript(kSyncReceivedTable); !s)
    return Fail("creating sync_received", s.error());
  // The tax document type of a received sale: its folio is unique within its till and type.
  static constexpr ColumnAdd kReceivedColumns[] = {
      {"sync_received", "document_type", "INTEGER NOT NULL DEFAULT 0"},
  };
  if (auto s = AddColumns(c, kReceivedColumns); !s) return s;
  // What each stored sale still owes the master data (its promotion counters and stock), written
  // with the sale and let go once the master data holds the sale's receipt.
  if (auto s = c.ExecScript(R"(CREATE TABLE IF NOT EXISTS sale_effects_pending (
  sale_id TEXT PRIMARY KEY,
  stock_uses TEXT NOT NULL DEFAULT '[]',
  promotion_ids TEXT NOT NULL DEFAULT '[]',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))");
      !s) {
    return Fail("creating sale_effects_pending", s.error());
  }
  // Every charge asked of a card terminal, written before the terminal is asked and settled by
  // the stored sale in its own transaction; one no sale settled is shown until someone deals
  // with it.
  if (auto s = c.ExecScript(R"(CREATE TABLE IF NOT EXISTS card_charges (
  id TEXT PRIMARY KEY,
  method TEXT NOT NULL,
  terminal TEXT NOT NULL DEFAULT '',
  amount INTEGER NOT NULL,
  cart TEXT NOT NULL DEFAULT '',
  shift_id TEXT NOT NULL DEFAULT '',
  cashier_id TEXT NOT NULL DEFAULT '',
  run_id TEXT NOT NULL DEFAULT '',
  asked_at DATETIME NOT NULL,
  state TEXT NOT NULL DEFAULT 'asked',
  reference TEXT NOT NULL DEFAULT '',
  sale_id TEXT DEFAULT NULL,
  dealt_how TEXT DEFAULT NULL,
  dealt_by TEXT DEFAULT NULL,
  dealt_at DATETIME DEFAULT NULL
);
CREATE INDEX IF NOT EXISTS idx_card_charges_state ON card_charges(state))");
      !s) {
    return Fail("creating card_charges", s.error());
  }
  // After every column the summaries read.
  if (auto s = EnsurePanelSummaries(c); !s) return Fail("creating the panel summaries", s.error());
  return Ok();
}

Status MigrateMt(const MtDB& db) {
  auto lease = db.Acquire();
  if (!lease) return Fail("opening connection", lease.error());
  return MigrateMt(**lease);
}

Status MigrateTx(const TxDB& db, int64_t document_type_in_force) {
  auto lease = db.Acquire();
  if (!lease) return Fail("opening connection", lease.error());
  return MigrateTx(**lease, document_type_in_force);
}

}  // namespace pos::db
