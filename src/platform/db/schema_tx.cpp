// The transaction schema as a new file gets it. sales.customer_name and the five location
// columns are appended by the upgrade, so new and upgraded files keep one column order.
#include <array>
#include <string_view>

#include "platform/db/migrate.h"
#include "platform/db/schema_internal.h"

namespace pos::db {

namespace {

// Holds the SQL that creates the transaction tables and their indexes, one string per table, and
// hands it out as an ordered list. TxSchemaStatements returns eleven of the strings as a span,
// while kSyncReceivedTable stays a separate constant outside that list. The tables hang together
// by id: a sale names its shift, items and payments name their sale, modifiers and add-ons name
// their item. Table and index statements carry IF NOT EXISTS, so running them again is harmless,
// but a column edited here does not reach a file that already has the table.
constexpr std::string_view kShifts = R"(CREATE TABLE IF NOT EXISTS shifts (
  id TEXT PRIMARY KEY,
  terminal_id TEXT NOT NULL,
  cashier_id TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open',
  opening_cash INTEGER DEFAULT 0,
  closing_cash INTEGER DEFAULT 0,
  expected_cash INTEGER DEFAULT 0,
  total_sales INTEGER DEFAULT 0,
  total_transactions INTEGER DEFAULT 0,
  opened_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  closed_at DATETIME DEFAULT NULL,
  notes TEXT DEFAULT '',
  synced_at DATETIME DEFAULT NULL
);)";

// The indexes follow the table in the same string, so the whole text has to be executed, not just
// its first statement. The folio index is not UNIQUE, so equal folio_number values are accepted.
// The default of updated_at applies on insert only; an UPDATE has to set it itself.
constexpr std::string_view kSales = R"(CREATE TABLE IF NOT EXISTS sales (
  id TEXT PRIMARY KEY,
  terminal_id TEXT NOT NULL,
  shift_id TEXT NOT NULL REFERENCES shifts(id),
  cashier_id TEXT NOT NULL,
  customer_id TEXT DEFAULT NULL,
  folio_number INTEGER NOT NULL,
  subtotal INTEGER NOT NULL DEFAULT 0,
  tax_total INTEGER NOT NULL DEFAULT 0,
  discount_total INTEGER NOT NULL DEFAULT 0,
  total INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'open',
  notes TEXT DEFAULT '',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  synced_at DATETIME DEFAULT NULL
);
CREATE INDEX IF NOT EXISTS idx_sales_shift ON sales(shift_id);
CREATE INDEX IF NOT EXISTS idx_sales_folio ON sales(folio_number);
CREATE INDEX IF NOT EXISTS idx_sales_status ON sales(status);)";

// Name, sku, barcode and unit price are stored on the line itself, so it can be read without
// looking up the product. product_id has no REFERENCES clause, so SQLite does not check it.
constexpr std::string_view kSaleItems = R"(CREATE TABLE IF NOT EXISTS sale_items (
  id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL REFERENCES sales(id),
  product_id TEXT NOT NULL,
  product_name TEXT NOT NULL,
  sku TEXT DEFAULT '',
  barcode TEXT DEFAULT '',
  quantity INTEGER NOT NULL DEFAULT 1,
  unit_price INTEGER NOT NULL,
  discount INTEGER DEFAULT 0,
  tax_rate INTEGER DEFAULT 0,
  tax_amount INTEGER DEFAULT 0,
  subtotal INTEGER NOT NULL,
  total INTEGER NOT NULL,
  notes TEXT DEFAULT '',
  sort_order INTEGER DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_sale_items_sale ON sale_items(sale_id);)";

constexpr std::string_view kSaleItemModifiers = R"(CREATE TABLE IF NOT EXISTS sale_item_modifiers (
  id TEXT PRIMARY KEY,
  sale_item_id TEXT NOT NULL REFERENCES sale_items(id),
  modifier_group_id TEXT NOT NULL,
  modifier_option_id TEXT NOT NULL,
  name TEXT NOT NULL,
  price_adjustment INTEGER DEFAULT 0
);)";

constexpr std::string_view kSaleItemAddons = R"(CREATE TABLE IF NOT EXISTS sale_item_addons (
  id TEXT PRIMARY KEY,
  sale_item_id TEXT NOT NULL REFERENCES sale_items(id),
  addon_id TEXT NOT NULL,
  name TEXT NOT NULL,
  price INTEGER DEFAULT 0,
  quantity INTEGER DEFAULT 1,
  base_bar_units INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_sale_item_addons_item ON sale_item_addons(sale_item_id);)";

// sale_id is indexed but not unique, so one sale can have several payments, such as 5000 in cash
// and 3000 by card for a total of 8000.
constexpr std::string_view kPayments = R"(CREATE TABLE IF NOT EXISTS payments (
  id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL REFERENCES sales(id),
  method TEXT NOT NULL,
  amount INTEGER NOT NULL,
  reference TEXT DEFAULT '',
  change_given INTEGER DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_payments_sale ON payments(sale_id);)";

// The UNIQUE pair allows one row per shift and method: a shift may hold a cash row and a debit
// row, but a second cash row for it is a conflict.
constexpr std::string_view kDeclarations =
    R"(CREATE TABLE IF NOT EXISTS shift_payment_declarations (
  id TEXT PRIMARY KEY,
  shift_id TEXT NOT NULL REFERENCES shifts(id),
  method TEXT NOT NULL,
  declared_amount INTEGER NOT NULL DEFAULT 0,
  actual_amount INTEGER NOT NULL DEFAULT 0,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (shift_id, method)
);
CREATE INDEX IF NOT EXISTS idx_shift_payment_declarations_shift ON shift_payment_declarations(shift_id);
CREATE INDEX IF NOT EXISTS idx_shift_payment_declarations_method ON shift_payment_declarations(method);)";

constexpr std::string_view kMpqrOrderStates = R"(CREATE TABLE IF NOT EXISTS mpqr_order_states (
  order_id TEXT PRIMARY KEY,
  external_reference TEXT DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending',
  status_detail TEXT DEFAULT '',
  raw_state TEXT DEFAULT '',
  amount INTEGER NOT NULL DEFAULT 0,
  payload TEXT DEFAULT '',
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_mpqr_order_states_status ON mpqr_order_states(status);
CREATE INDEX IF NOT EXISTS idx_mpqr_order_states_external_ref ON mpqr_order_states(external_reference);)";

constexpr std::string_view kAppliedPromotions = R"(CREATE TABLE IF NOT EXISTS applied_promotions (
  id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL REFERENCES sales(id),
  sale_item_id TEXT DEFAULT NULL,
  promotion_id TEXT NOT NULL,
  promotion_name TEXT NOT NULL,
  discount_amount INTEGER NOT NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);)";

// A use without a customer is stored as '' and not NULL, so it can still be matched with "=". The
// two-column index serves lookups of one customer's uses of one promotion.
constexpr std::string_view kPromotionUsages = R"(CREATE TABLE IF NOT EXISTS promotion_usages (
  id TEXT PRIMARY KEY,
  promotion_id TEXT NOT NULL,
  customer_id TEXT NOT NULL DEFAULT '',
  sale_id TEXT NOT NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_promotion_usages_promo ON promotion_usages(promotion_id);
CREATE INDEX IF NOT EXISTS idx_promotion_usages_customer ON promotion_usages(promotion_id, customer_id);)";

// The partial index holds unsent events only; a row leaves it once sent_at is set, so it stays
// small as sent events pile up. SQLite can use it when the query itself implies sent_at IS NULL.
constexpr std::string_view kOutboxEvents = R"(CREATE TABLE IF NOT EXISTS outbox_events (
  id TEXT PRIMARY KEY,
  aggregate_id TEXT NOT NULL,
  event_type TEXT NOT NULL,
  payload TEXT NOT NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  sent_at DATETIME DEFAULT NULL,
  retries INTEGER DEFAULT 0,
  last_error TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_outbox_pending ON outbox_events(sent_at) WHERE sent_at IS NULL;)";

}  // namespace

std::span<const std::string_view> TxSchemaStatements() {
  // Referenced tables stand before the tables that name them; keep that order when adding one. The
  // size is explicit: a twelfth entry without raising it fails to compile, but raising it without
  // an entry leaves an empty statement at the end. Static storage keeps the returned span valid
  // after the call.
  static constexpr std::array<std::string_view, 11> kStatements = {
      kShifts,       kSales,        kSaleItems,       kSaleItemModifiers, kSaleItemAddons,
      kPayments,     kDeclarations, kMpqrOrderStates, kAppliedPromotions, kPromotionUsages,
      kOutboxEvents,
  };
  return kStatements;
}

// event_id is the primary key, so the same event cannot be recorded twice, whichever terminal sent
// it.
const std::string_view kSyncReceivedTable = R"(CREATE TABLE IF NOT EXISTS sync_received (
  event_id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL,
  event_type TEXT NOT NULL DEFAULT '',
  branch_id TEXT NOT NULL DEFAULT '',
  terminal_id TEXT NOT NULL DEFAULT '',
  received_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_sync_received_sale ON sync_received(sale_id);)";

}  // namespace pos::db
