// A small restaurant and ice-cream catalogue for trying the system. Every "?" of a statement
// is the current time, but for the promotions' dates.
#include <fmt/core.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/time.h"
#include "platform/db/seed.h"

namespace pos::db {

namespace {

// Fills the master-data database with a fixed demo catalogue, kept as complete SQL statements in
// two lists: the general rows here and the promotions further down. SeedDemoData first asks
// DemoNeedsWrite whether anything is missing, and that check derives its queries from the very
// same statement texts through StoredRowQuery. If a write is needed, both lists are replayed in
// one transaction, where INSERT OR IGNORE passes over rows already stored, and old promotion dates
// are then corrected. The lists are therefore both the data and the definition of "complete", so a
// row added here is picked up by the check as well.
constexpr std::string_view kDemoStatements[] = {
    // Categories.
    "INSERT OR IGNORE INTO categories (id, name, sort_order, color, is_active, created_at, "
    "updated_at) VALUES ('cat-bebidas', 'Bebidas', 0, '#3B82F6', 1, ?, ?)",
    "INSERT OR IGNORE INTO categories (id, name, sort_order, color, is_active, created_at, "
    "updated_at) VALUES ('cat-comida', 'Comida', 2, '#EF4444', 1, ?, ?)",
    "INSERT OR IGNORE INTO categories (id, name, sort_order, color, is_active, created_at, "
    "updated_at) VALUES ('cat-postres', 'Postres', 3, '#F59E0B', 1, ?, ?)",
    "INSERT OR IGNORE INTO categories (id, name, sort_order, color, is_active, created_at, "
    "updated_at) VALUES ('cat-snacks', 'Snacks', 4, '#10B981', 1, ?, ?)",

    // Products.
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-001', "
    "'cat-bebidas', 'BEB-001', '7800000000011', 'Coca-Cola 350ml', 120000, 60000, 1900, "
    "'simple', '#EF4444', 1, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-002', "
    "'cat-bebidas', 'BEB-002', '7800000000028', 'Agua Mineral 500ml', 80000, 30000, 1900, "
    "'simple', '#3B82F6', 2, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-003', "
    "'cat-bebidas', 'BEB-003', '7800000000035', 'Jugo Natural', 180000, 70000, 1900, "
    "'configurable', '#F97316', 3, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-004', "
    "'cat-bebidas', 'BEB-004', '7800000000042', 'Café Espresso', 150000, 40000, 1900, "
    "'configurable', '#92400E', 4, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-010', "
    "'cat-comida', 'COM-001', '7800000000103', 'Hamburguesa Clásica', 590000, 250000, 1900, "
    "'configurable', '#EF4444', 1, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-011', "
    "'cat-comida', 'COM-002', '7800000000110', 'Completo Italiano', 350000, 140000, 1900, "
    "'simple', '#22C55E', 2, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-012', "
    "'cat-comida', 'COM-003', '7800000000127', 'Papas Fritas', 250000, 80000, 1900, "
    "'simple', '#FBBF24', 3, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-013', "
    "'cat-comida', 'COM-004', '7800000000134', 'Empanada de Pino', 220000, 90000, 1900, "
    "'simple', '#B45309', 4, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-014', "
    "'cat-comida', 'COM-005', '7800000000141', 'Sándwich de Pollo', 450000, 180000, 1900, "
    "'simple', '#F59E0B', 5, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-020', "
    "'cat-postres', 'POS-001', '7800000000202', 'Helado 2 Bochas', 280000, 90000, 1900, "
    "'configurable', '#EC4899', 1, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-021', "
    "'cat-postres', 'POS-002', '7800000000219', 'Torta de Chocolate', 320000, 120000, 1900, "
    "'simple', '#78350F', 2, 1, ?, ?)",
    // Chips Original carries the 3 bars its name gives it (the upgrade no longer fills bars
    // that were stored as 0).
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, base_bar_units, is_active, created_at, updated_at) VALUES "
    "('prod-030', 'cat-snacks', 'SNK-001', '7800000000301', 'Chips Original', 150000, 60000, "
    "1900, 'simple', '#EAB308', 1, 3, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-031', "
    "'cat-snacks', 'SNK-002', '7800000000318', 'Maní Salado', 100000, 40000, 1900, "
    "'simple', '#A16207', 2, 1, ?, ?)",

    // Modifier groups.
    "INSERT OR IGNORE INTO modifier_groups (id, product_id, name, min_select, max_select, "
    "sort_order, created_at) VALUES ('mg-jugo-sabor', 'prod-003', 'Sabor', 1, 1, 1, ?)",
    "INSERT OR IGNORE INTO modifier_groups (id, product_id, name, min_select, max_select, "
    "sort_order, created_at) VALUES ('mg-cafe-tamano', 'prod-004', 'Tamaño', 1, 1, 1, ?)",
    "INSERT OR IGNORE INTO modifier_groups (id, product_id, name, min_select, max_select, "
    "sort_order, created_at) VALUES ('mg-hamburguesa-coccion', 'prod-010', 'Cocción', 1, 1, 1, ?)",
    "INSERT OR IGNORE INTO modifier_groups (id, product_id, name, min_select, max_select, "
    "sort_order, created_at) VALUES ('mg-helado-sabor', 'prod-020', 'Sabores', 1, 2, 1, ?)",

    // Modifier options.
    "INSERT OR IGNORE INTO modifier_options (id, modifier_group_id, name, price_adjustment, "
    "sort_order, is_default, is_active, created_at) VALUES ('mo-naranja', 'mg-jugo-sabor', "
    "'Naranja', 0, 1, 1, 1, ?)",
    "INSERT OR IGNORE INTO modifier_options (id, modifier_group_id, name, price_adjustment, "
    "sort_order, is_default, is_active, created_at) VALUES ('mo-frutilla', 'mg-jugo-sabor', "
    "'Frutilla', 0, 2, 0, 1, ?)",
    "INSERT OR IGNORE INTO modifier_options (id, modifier_group_id, name, price_adjustment, "
    "sort_order, is_default, is_active, created_at) VALUES ('mo-mango', 'mg-jugo-sabor', "
    "'Mango', 20000, 3, 0, 1, ?)",
    "INSERT OR IGNORE INTO modifier_options (id, modifier_group_id, name, price_adjustment, "
    "sort_order, is_default, is_active, created_at) VALUES ('mo-cafe-s', 'mg-cafe-tamano', "
    "'Simple', 0, 1, 1, 1, ?)",
    "INSERT OR IGNORE INTO modifier_options (id, modifier_group_id, name, price_adjustment, "
    "sort_order, is_default, is_active, created_at) VALUES ('mo-cafe-d', 'mg-cafe-tamano', "
    "'Doble', 50000, 2, 0, 1, ?)",
    "INSERT OR IGNORE INTO modifier_options (id, modifier_group_id, name, price_adjustment, "
    "sort_order, is_default, is_active, created_at) VALUES ('mo-med-rare', "
    "'mg-hamburguesa-coccion', 'Medio', 0, 1, 0, 1, ?)",
    "INSERT OR IGNORE INTO modifier_options (id, modifier_group_id, name, price_adjustment, "
    "sort_order, is_default, is_active, created_at) VALUES ('mo-well-done', "
    "'mg-hamburguesa-coccion', 'Bien Cocida', 0, 2, 1, 1, ?)",
    "INSERT OR IGNORE INTO modifier_options (id, modifier_group_id, name, price_adjustment, "
    "sort_order, is_default, is_active, created_at) VALUES ('mo-choc', 'mg-helado-sabor', "
    "'Chocolate', 0, 1, 1, 1, ?)",
    "INSERT OR IGNORE INTO modifier_options (id, modifier_group_id, name, price_adjustment, "
    "sort_order, is_default, is_active, created_at) VALUES ('mo-vain', 'mg-helado-sabor', "
    "'Vainilla', 0, 2, 0, 1, ?)",
    "INSERT OR IGNORE INTO modifier_options (id, modifier_group_id, name, price_adjustment, "
    "sort_order, is_default, is_active, created_at) VALUES ('mo-frut', 'mg-helado-sabor', "
    "'Frutilla', 0, 3, 0, 1, ?)",

    // Add-ons of the burger.
    "INSERT OR IGNORE INTO addons (id, product_id, name, price, sort_order, is_active, "
    "created_at) VALUES ('addon-queso', 'prod-010', 'Extra Queso', 50000, 1, 1, ?)",
    "INSERT OR IGNORE INTO addons (id, product_id, name, price, sort_order, is_active, "
    "created_at) VALUES ('addon-bacon', 'prod-010', 'Bacon', 80000, 2, 1, ?)",
    "INSERT OR IGNORE INTO addons (id, product_id, name, price, sort_order, is_active, "
    "created_at) VALUES ('addon-palta', 'prod-010', 'Palta', 60000, 3, 1, ?)",

    // Stock of the products above.
    "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico, created_at, "
    "updated_at) VALUES ('stk-001', 'prod-001', 50, 50, ?, ?)",
    "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico, created_at, "
    "updated_at) VALUES ('stk-002', 'prod-002', 40, 40, ?, ?)",
    "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico, created_at, "
    "updated_at) VALUES ('stk-003', 'prod-003', 30, 30, ?, ?)",
    "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico, created_at, "
    "updated_at) VALUES ('stk-004', 'prod-004', 60, 60, ?, ?)",
    "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico, created_at, "
    "updated_at) VALUES ('stk-010', 'prod-010', 25, 25, ?, ?)",
    "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico, created_at, "
    "updated_at) VALUES ('stk-011', 'prod-011', 20, 20, ?, ?)",
    "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico, created_at, "
    "updated_at) VALUES ('stk-012', 'prod-012', 30, 30, ?, ?)",
    "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico, created_at, "
    "updated_at) VALUES ('stk-013', 'prod-013', 15, 15, ?, ?)",
    "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico, created_at, "
    "updated_at) VALUES ('stk-014', 'prod-014', 35, 35, ?, ?)",
    "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico, created_at, "
    "updated_at) VALUES ('stk-020', 'prod-020', 20, 20, ?, ?)",
    "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico, created_at, "
    "updated_at) VALUES ('stk-021', 'prod-021', 25, 25, ?, ?)",
    "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico, created_at, "
    "updated_at) VALUES ('stk-030', 'prod-030', 40, 40, ?, ?)",
    "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico, created_at, "
    "updated_at) VALUES ('stk-031', 'prod-031', 30, 30, ?, ?)",

    // A VIP customer.
    "INSERT OR IGNORE INTO customers (id, name, tax_id, email, phone, is_vip, created_at, "
    "updated_at) VALUES ('cust-001', 'Cliente VIP Demo', '12345678-5', 'vip.demo@ejemplo.cl', "
    "'+56 9 1234 5678', 1, ?, ?)",

    // Ice-cream cups built from a base and add-ons.
    "INSERT OR IGNORE INTO categories (id, name, sort_order, color, is_active, role, created_at, "
    "updated_at) VALUES ('cat-helados', 'Helados', 10, '#EC4899', 1, '', ?, ?)",
    "INSERT OR IGNORE INTO categories (id, name, sort_order, color, is_active, role, created_at, "
    "updated_at) VALUES ('cat-bases', 'Bases', 11, '#8B5CF6', 1, 'composition_base', ?, ?)",
    "INSERT OR IGNORE INTO categories (id, name, sort_order, color, is_active, role, created_at, "
    "updated_at) VALUES ('cat-adicionales', 'Adicionales', 12, '#F97316', 1, "
    "'composition_addon', ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, composite_base_cat_id, composite_addon_cat_id, is_active, "
    "created_at, updated_at) VALUES ('prod-vaso-normal', 'cat-helados', 'HEL-001', '', "
    "'Vaso Normal', 250000, 80000, 0, 'composite', '#EC4899', 1, 'cat-bases', "
    "'cat-adicionales', 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, composite_base_cat_id, composite_addon_cat_id, is_active, "
    "created_at, updated_at) VALUES ('prod-vaso-mediano', 'cat-helados', 'HEL-002', '', "
    "'Vaso Mediano', 350000, 110000, 0, 'composite', '#DB2777', 2, 'cat-bases', "
    "'cat-adicionales', 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, composite_base_cat_id, composite_addon_cat_id, is_active, "
    "created_at, updated_at) VALUES ('prod-vaso-grande', 'cat-helados', 'HEL-003', '', "
    "'Vaso Grande', 450000, 140000, 0, 'composite', '#BE185D', 3, 'cat-bases', "
    "'cat-adicionales', 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-base-crema', "
    "'cat-bases', 'BAS-001', '', 'Crema', 0, 0, 0, 'simple', '#FDE68A', 1, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-base-sinlactosa', "
    "'cat-bases', 'BAS-002', '', 'Sin Lactosa', 0, 0, 0, 'simple', '#BFDBFE', 2, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-base-natural', "
    "'cat-bases', 'BAS-003', '', 'Natural', 0, 0, 0, 'simple', '#BBF7D0', 3, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-add-palito', "
    "'cat-adicionales', 'ADI-001', '', 'Palito', 30000, 10000, 0, 'simple', '#F97316', 1, 1, ?, "
    "?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-add-azucar', "
    "'cat-adicionales', 'ADI-002', '', 'Azúcar Flor', 40000, 10000, 0, 'simple', '#F97316', 2, "
    "1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-add-manjar', "
    "'cat-adicionales', 'ADI-003', '', 'Manjar', 50000, 20000, 0, 'simple', '#F97316', 3, 1, ?, "
    "?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-add-chocolate', "
    "'cat-adicionales', 'ADI-004', '', 'Salsa de Chocolate', 60000, 20000, 0, 'simple', "
    "'#F97316', 4, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-add-fruta', "
    "'cat-adicionales', 'ADI-005', '', 'Fruta Picada', 80000, 30000, 0, 'simple', '#F97316', 5, "
    "1, ?, ?)",

    // A composite drink sweetened from its own category.
    "INSERT OR IGNORE INTO categories (id, name, sort_order, color, is_active, role, created_at, "
    "updated_at) VALUES ('cat-nivora', 'Nivora', 13, '#0EA5E9', 1, '', ?, ?)",
    "INSERT OR IGNORE INTO categories (id, name, sort_order, color, is_active, role, created_at, "
    "updated_at) VALUES ('cat-endulzantes', 'Endulzantes', 14, '#FBBF24', 1, '', ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-end-stevia', "
    "'cat-endulzantes', 'END-001', '', 'Stevia', 0, 0, 0, 'simple', '#FBBF24', 1, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, is_active, created_at, updated_at) VALUES ('prod-end-azucar', "
    "'cat-endulzantes', 'END-002', '', 'Azúcar', 0, 0, 0, 'simple', '#FBBF24', 2, 1, ?, ?)",
    "INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, price, cost, tax_rate, "
    "type, color, sort_order, composite_base_cat_id, composite_addon_cat_id, base_bar_units, "
    "is_active, created_at, updated_at) VALUES ('prod-nivora', 'cat-nivora', 'NIV-001', '', "
    "'Nivora', 290000, 90000, 0, 'composite', '#0EA5E9', 1, 'cat-bases', 'cat-endulzantes', 2, "
    "1, ?, ?)",
};

// Adjacent string literals join when the comma between them is forgotten, which would silently
// merge two statements into one. The count then drops from 67 to 66 and the build stops here.
// Change the number together with the list.
static_assert(std::size(kDemoStatements) == 67);

// The demo's promotions, valid from the first moment of 2024 to the last of 2027 in the till's
// own zone, written with their offset so that they end at that local midnight; then the
// current time twice.
constexpr std::string_view kDemoPromotions[] = {
    "INSERT OR IGNORE INTO promotions (id, name, type, value, is_active, priority, valid_from, "
    "valid_until, created_at, updated_at) VALUES ('promo-10pct', '10% Descuento General', "
    "'percentage', 10, 1, 1, ?, ?, ?, ?)",
    "INSERT OR IGNORE INTO promotions (id, name, type, buy_quantity, get_quantity, product_ids, "
    "is_active, priority, valid_from, valid_until, created_at, updated_at) VALUES "
    "('promo-2x1-coca', '2x1 Coca-Cola', 'buy_x_get_y', 1, 1, 'prod-001', 1, 2, "
    "?, ?, ?, ?)",
    "INSERT OR IGNORE INTO promotions (id, name, type, value, promo_code, is_active, priority, "
    "valid_from, valid_until, created_at, updated_at) VALUES ('promo-code-15', "
    "'15% Con Código DESCUENTO15', 'promo_code', 15, 'DESCUENTO15', 1, 3, "
    "?, ?, ?, ?)",
    "INSERT OR IGNORE INTO promotions (id, name, type, value, payment_method, is_active, "
    "priority, valid_from, valid_until, created_at, updated_at) VALUES ('promo-debito-5', "
    "'5% Descuento Débito', 'payment_method', 5, 'debit', 1, 1, ?, ?, ?, "
    "?)",

};

// A wall-clock reading without a zone. It becomes a real moment only in SeedDemoData, because the
// zone is that of the machine running the seed.
constexpr Civil kPromotionsFrom{2024, 1, 1, 0, 0, 0, 0};
// The last second of the day, so that the whole of 31 December counts. On a till three hours
// behind UTC this is 02:59:59 UTC on 1 January 2028.
constexpr Civil kPromotionsUntil{2027, 12, 31, 23, 59, 59, 0};
// The demo promotions' dates as earlier builds wrote them, without an offset.
constexpr char kOffsetlessFrom[] = "2024-01-01 00:00:00";
// Both offsetless texts are compared with "=" against stored values, so they must stay exactly as
// they are, down to the space between date and time. Tidying the format would make the old rows
// impossible to find.
constexpr char kOffsetlessUntil[] = "2027-12-31 23:59:59";
// Carries its own parentheses and quotes because it is pasted straight after IN. The check and the
// correction share it, so both look at the same four rows; if they differed, the check could keep
// asking for a write that changes nothing.
constexpr char kDemoPromotionIds[] =
    "('promo-10pct', 'promo-2x1-coca', 'promo-code-15', 'promo-debito-5')";

// The table and the id of a statement of the lists above (every one inserts its row by a
// literal id first).
std::string StoredRowQuery(std::string_view sql) {
  // Cuts the table name and the id out of the statement text. For the first stock row it finds
  // stock and 'stk-001' and builds SELECT COUNT(*) FROM stock WHERE id = 'stk-001'. The search
  // results are not tested, so a statement must contain "INTO " and "VALUES (" in exactly this
  // spelling, each with its single space.
  constexpr std::string_view kInto = "INTO ", kValues = "VALUES (";
  // The table name starts right after "INTO " and runs to the next space. In these inserts "INTO "
  // is at position 17, so the name begins at 22; the space before the column list is what ends it.
  const size_t table_at = sql.find(kInto) + kInto.size();
  const std::string_view table = sql.substr(table_at, sql.find(' ', table_at) - table_at);
  // The id is whatever stands between "VALUES (" and the first comma. The id column therefore has
  // to come first, and an id must not contain a comma or it would be cut short.
  const size_t id_at = sql.find(kValues) + kValues.size();
  const std::string_view id = sql.substr(id_at, sql.find(',', id_at) - id_at);
  // The id keeps the quotes it had in the insert, so it goes in as a finished SQL literal and
  // needs no quoting here. Both parts come from the constant lists above, not from input.
  return fmt::format("SELECT COUNT(*) FROM {} WHERE id = {}", table, id);
}

// Whether the demo needs a write: a row of it missing, or a promotion date an earlier build
// wrote without its offset. A start with everything in place writes nothing and takes no write
// lock.
Result<bool> DemoNeedsWrite(const MtDB& db) {
  // The return type is spelled out because the lambda returns both plain bools and
  // std::unexpected, from which no common type could be deduced.
  return db.WithConn([](Conn& c) -> Result<bool> {
    // The two arrays differ in length and so in type; wrapping them as spans gives the braced list
    // one element type to loop over.
    for (const auto& list : {std::span<const std::string_view>(kDemoStatements),
                             std::span<const std::string_view>(kDemoPromotions)}) {
      for (std::string_view sql : list) {
        // One small query per row, so a complete demo costs 71 of them (67 rows and 4 promotions)
        // before the date check. They are reads only.
        auto n = c.QueryInt(StoredRowQuery(sql));
        if (!n) return std::unexpected(n.error());
        // One missing row settles the answer, and the remaining queries are skipped. Only the
        // presence of the id counts: a demo product whose price was changed is complete, while
        // deleting 'stk-031' makes the seed run again.
        if (*n == 0) return true;
      }
    }
    // Reached only when no row is missing. The conditions match those of the updates in
    // SeedDemoData, so a successful correction brings this count to 0 and the next start has
    // nothing to do. A date that was edited by hand no longer equals the old text and is not
    // counted.
    auto offsetless = c.QueryInt(fmt::format("SELECT COUNT(*) FROM promotions WHERE id IN {} AND "
                                             "(valid_from = ? OR valid_until = ?)",
                                             kDemoPromotionIds),
                                 kOffsetlessFrom, kOffsetlessUntil);
    if (!offsetless) return std::unexpected(offsetless.error());
    // One old date is enough, even if the other column of the same promotion is already right.
    return *offsetless > 0;
  });
}

}  // namespace

// Checks first, then writes everything or returns the first error. cfg merely has to be present,
// since the demo rows take no value from it. Calling this repeatedly is fine: a complete demo
// returns early, and a partial one gets just its missing rows, because existing ids are ignored by
// the inserts.
Status SeedDemoData(const MtDB& db, const SeedSettings* cfg) {
  if (cfg == nullptr) return Fail("config is required");
  // Only a clear "nothing needed" ends the work here. If the check itself failed, its error is
  // dropped and the seed goes on to write, where a lasting problem shows up again with the
  // statement that caused it. Rows that appear between this check and the transaction do no harm,
  // as the inserts skip them.
  if (auto needed = DemoNeedsWrite(db); needed && !*needed) return Ok();
  // Read once, so the rows written by one run share the same created_at and updated_at.
  const Time now = Time::Now();
  // Both dates are converted before the transaction opens, so a zone that cannot express one of
  // them fails the seed without touching the database. This can happen where a clock change skips
  // that local time.
  const std::optional<Time> from = Time::FromLocalCivil(kPromotionsFrom);
  const std::optional<Time> until = Time::FromLocalCivil(kPromotionsUntil);
  if (!from || !until) return Fail("seed: the demo promotions' dates do not exist in this zone");
  // Check, inserts and corrections are separate steps, but all writing goes through this one
  // callback and the connection it receives. The first failed statement ends it, and its error is
  // what the callback returns.
  return db.WithTx([&](Conn& c) -> Status {
    // Prepares, binds and runs one statement. Called without values it fills the placeholders with
    // the current time; called with values it binds those in order, so their number and order must
    // match the "?" marks.
    auto run = [&](std::string_view sql, auto&&... values) -> Status {
      // Puts the start of the statement into the message and passes the original error along. For
      // the inserts, 80 characters end inside the column list, so the message names the table but
      // not the row. substr copes with shorter text by itself.
      auto fail = [&](const Error& e) {
        return Error(fmt::format("seed error: {}\nSQL: {}", e.Message(), sql.substr(0, 80)), e);
      };
      auto st = c.Prepare(sql);
      if (!st) return std::unexpected(fail(st.error()));
      // Decided at compile time by whether values were passed. The statements have different
      // numbers of placeholders, two for a category and one for an add-on, so the count is asked
      // of the prepared statement. SQLite numbers parameters from 1, hence the loop bounds.
      if constexpr (sizeof...(values) == 0) {
        for (int i = 1; i <= st->ParameterCount(); ++i) {
          if (auto b = st->Bind(i, now); !b) return std::unexpected(fail(b.error()));
        }
      } else if (auto b = st->BindAll(values...); !b) {
        return std::unexpected(fail(b.error()));
      }
      // A row whose id already exists is skipped by INSERT OR IGNORE and is not an error, so this
      // reports real failures only.
      if (auto r = st->Run(); !r) return std::unexpected(fail(r.error()));
      return Ok();
    };
    // The array order is the insertion order. Categories come before their products, products
    // before their modifier groups, add-ons and stock, and groups before their options, so a
    // parent is there when its child is written.
    for (std::string_view sql : kDemoStatements) {
      if (auto st = run(sql); !st) return st;
    }
    for (std::string_view sql : kDemoPromotions) {
      // The four promotion statements end in the same placeholders: valid_from, valid_until,
      // created_at, updated_at. A new promotion has to keep that ending. Promotions already stored
      // are skipped here and keep their old dates, which is why the updates below are needed.
      if (auto st = run(sql, *from, *until, now, now); !st) return st;
    }
    // Earlier builds wrote these dates without an offset, which reads as UTC: the promotions
    // ended hours before the shop's midnight. Only the seed's own untouched text is mended.
    for (const char* column : {"valid_from", "valid_until"}) {
      // The column name doubles as the switch that picks the matching pair of new and old dates
      // below.
      const bool is_from = std::string_view(column) == "valid_from";
      // A column name cannot be a bound parameter, so it is formatted in, from the two literals of
      // the loop. {0} appears twice so that the column being set is also the one compared, as in
      // SET valid_from = ? WHERE valid_from = ?.
      const std::string sql = fmt::format(
          "UPDATE promotions SET {0} = ? WHERE {0} = ? AND id IN {1}", column, kDemoPromotionIds);
      // The first value is the new date, the second the old text it replaces; swapping them would
      // match nothing. Each column is handled on its own, so a promotion whose end was edited
      // still gets its start corrected. Read as UTC, the old end fell at 20:59:59 on a till three
      // hours behind.
      if (auto st =
              run(sql, is_from ? *from : *until, is_from ? kOffsetlessFrom : kOffsetlessUntil);
          !st)
        return st;
    }
    // Reached only after the inserts of both lists and the two updates have succeeded, including
    // those that found nothing to change.
    return Ok();
  });
}

}  // namespace pos::db
