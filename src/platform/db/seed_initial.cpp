// A general category with the retail products of a corner shop and their opening stock, at a
// placeholder price of 100 pesos each until the shop sets its own.
#include <fmt/core.h>

#include <string>
#include <string_view>

#include "base/time.h"
#include "platform/db/seed.h"

namespace pos::db {

namespace {

// One line of the opening stock. The views point at string literals, so the table needs no storage
// or lifetime care of its own.
struct InitialProduct {
  // Written to both the sku and the barcode column of the product.
  std::string_view code;
  std::string_view name;
  // Units on hand at the start, copied to both stock_fisico and stock_logico. Zero is allowed and
  // still gives the product a stock row, as ALFAJOR MANJAR UNIDAD shows.
  int quantity;
};

// The position in this array is part of the stored data: entry 1 becomes prod-ini-001 and
// stk-ini-001, entry 86 becomes prod-ini-086 and stk-ini-086. Add new products at the end. An
// entry put in the middle moves the later ones to other ids, and in a database already seeded
// those ids exist, so the moved entries would be ignored or land beside their older copies.
constexpr InitialProduct kInitialProducts[] = {
    {"781159004193", "CAFE INSTANTANEO TRADICION 170G", 8},
    {"7802800716074", "CAFE CAPUCCINO VAINILLA SOBRE", 12},
    {"7802800716081", "CAFE CAPUCCINO MOCACCINO SOBRE", 12},
    {"7613036256537", "CAFE MOLIDO INTENSO 250G", 6},
    {"7613035974821", "CAFE LATTE LISTO 200ML", 10},
    {"7802800553129", "TE NEGRO CAJA 20 BOLSITAS", 15},
    {"7802800553136", "TE VERDE CAJA 20 BOLSITAS", 9},
    {"7801505000321", "CHOCOLATE EN POLVO 400G", 5},
    {"7802225588812", "CHOCOLATE DE LECHE 100G", 20},
    {"7802225588829", "CHOCOLATE AMARGO 70% 100G", 14},
    {"7802225012340", "BOMBONES SURTIDOS 200G", 4},
    {"7802215505102", "CARAMELOS MASTICABLES FRUTA", 36},
    {"7802215505119", "CALUGAS DE LECHE 250G", 18},
    {"7802215505126", "CHICLE MENTA PACK 10", 24},
    {"7802215505133", "GOMITAS OSITOS 150G", 22},
    {"7802215505140", "MASHMELLOWS 200G", 11},
    {"7802215505157", "ALFAJOR CHOCOLATE UNIDAD", 30},
    {"7802215505164", "ALFAJOR MANJAR UNIDAD", 0},
    {"7802215505171", "BARRA DE CEREAL FRUTILLA", 16},
    {"7802215505188", "BARRA DE CEREAL CHOCOLATE", 16},
    {"7801320003125", "ARROZ GRADO 1 1KG", 12},
    {"7801320003132", "AZUCAR GRANULADA 1KG", 14},
    {"7801320003149", "HARINA SIN POLVOS 1KG", 8},
    {"7801320003156", "FIDEOS SPAGHETTI 400G", 20},
    {"7801320003163", "FIDEOS CORBATA 400G", 18},
    {"7801320003170", "ACEITE VEGETAL 1L", 10},
    {"7801320003187", "SAL FINA 1KG", 9},
    {"7801320003194", "LENTEJAS 1KG", 6},
    {"7801320003200", "POROTOS TORTOLA 1KG", 5},
    {"7801320003217", "SALSA DE TOMATE 200G", 25},
    {"7801320003224", "ATUN EN ACEITE 170G", 17},
    {"7801320003231", "DURAZNOS EN CONSERVA 590G", 7},
    {"7801320003248", "LECHE ENTERA 1L", 24},
    {"7801320003255", "LECHE DESCREMADA 1L", 18},
    {"7801320003262", "MAYONESA 250G", 13},
    {"7801320003279", "KETCHUP 250G", 11},
    {"7801320003286", "MOSTAZA 250G", 9},
    {"7801320003293", "MERMELADA DE FRUTILLA 250G", 8},
    {"7801320003309", "MANJAR 400G", 10},
    {"7801320003316", "AVENA INSTANTANEA 500G", 7},
    {"7804300110015", "DETERGENTE LIQUIDO 3L", 6},
    {"7804300110022", "LAVALOZAS LIMON 750ML", 15},
    {"7804300110039", "CLORO GEL 900ML", 12},
    {"7804300110046", "LIMPIAPISOS LAVANDA 1L", 10},
    {"7804300110053", "ESPONJA DOBLE USO", 26},
    {"7804300110060", "PAPEL HIGIENICO 4 ROLLOS", 20},
    {"7804300110077", "TOALLA DE PAPEL 2 ROLLOS", 14},
    {"7804300110084", "BOLSAS DE BASURA 10 UNIDADES", 18},
    {"7804300110091", "JABON DE TOCADOR 90G", 22},
    {"7804300110107", "SUAVIZANTE ROPA 1L", 8},
    {"7804300110114", "LIMPIAVIDRIOS 500ML", 7},
    {"7804300110121", "DESINFECTANTE AEROSOL 360ML", 9},
    {"7804300110138", "GUANTES DE ASEO TALLA M", 11},
    {"7804300110145", "PAÑO MULTIUSO PACK 3", 13},
    {"7802000112233", "GALLETAS DE CHOCOLATE 120G", 28},
    {"7802000112240", "GALLETAS DE VAINILLA 120G", 24},
    {"7802000112257", "GALLETAS DE AGUA 210G", 19},
    {"7802000112264", "GALLETAS DE SODA 200G", 17},
    {"7802000112271", "GALLETAS RELLENAS FRUTILLA", 21},
    {"7802000112288", "GALLETAS RELLENAS LIMON", 21},
    {"7802000112295", "GALLETAS DE AVENA 200G", 12},
    {"7802000112301", "GALLETAS DE COCO 150G", 10},
    {"7802000112318", "GALLETAS CON CHIPS 150G", 15},
    {"7802000112325", "OBLEAS DE CHOCOLATE 100G", 16},
    {"7802000112332", "OBLEAS DE VAINILLA 100G", 16},
    {"7802000112349", "BIZCOCHO MARMOL 300G", 6},
    {"7802000112356", "CROISSANT EMPACADO UNIDAD", 9},
    {"7802000112363", "QUEQUE DE NARANJA 300G", 5},
    {"8257400092001", "HELADO PALETA FRUTILLA", 18},
    {"8257400092018", "HELADO PALETA LIMON", 18},
    {"8257400092025", "HELADO PALETA CHOCOLATE", 20},
    {"8257400092032", "HELADO BOMBON ALMENDRA", 12},
    {"8257400092049", "HELADO CONO VAINILLA", 14},
    {"8257400092056", "HELADO CONO CHOCOLATE", 14},
    {"8257400092063", "HELADO SANDWICH VAINILLA", 10},
    {"8257400092070", "HELADO PALETA PIÑA", 8},
    {"7808000100012", "NAIPE ESPAÑOL 50 CARTAS", 3},
    {"7808000100029", "VELAS DE CUMPLEAÑOS PACK", 7},
    {"7808000100036", "FOSFOROS CAJA GRANDE", 25},
    {"7808000100043", "ENCENDEDOR DESECHABLE", 19},
    {"7808000100050", "PILAS AA PACK 2", 8},
    {"7808000100067", "SERVILLETAS 100 UNIDADES", 11},
    {"8257400092087", "PALITOS DE HELADO S/COLOR", 2},
    {"7808000100074", "HUEVOS BLANCOS BANDEJA 12", 6},
    {"7808000100081", "HUEVOS COLOR BANDEJA 6", 9},
    {"", "HUEVO EXTRA UNIDAD", 30},
};

// Makes a change in the number of entries a deliberate one. The ids carry three digits and the
// count in SeedInitialData matches exactly three, so the table can't grow past 999 entries without
// changing both.
static_assert(std::size(kInitialProducts) == 86);

}  // namespace

// Counts the seeded rows first and opens the writing transaction only if some are lacking. It can
// run at each start: rows are matched by their fixed ids and existing ones stay as the shop has
// edited them, while a deleted one is put back.
Status SeedInitialData(const MtDB& db) {
  // A start with every row in place writes nothing and takes no write lock.
  auto missing = db.WithConn([](Conn& c) -> Result<bool> {
    // Adds up the category, the products and the stock rows by id alone. A product that was
    // renamed, repriced or switched off through is_active therefore still counts as present.
    auto n = c.QueryInt(
        "SELECT (SELECT COUNT(*) FROM categories WHERE id = 'cat-general') + (SELECT COUNT(*) "
        "FROM products WHERE id GLOB 'prod-ini-[0-9][0-9][0-9]') + (SELECT COUNT(*) FROM stock "
        "WHERE id GLOB 'stk-ini-[0-9][0-9][0-9]')");
    if (!n) return std::unexpected(n.error());
    // One category plus a product and a stock row for each entry: 1 + 2 * 86 = 173. A sum of 172
    // means that a row is lacking and leads to the transaction. The cast keeps the comparison
    // between signed numbers.
    return *n < static_cast<int64_t>(1 + 2 * std::size(kInitialProducts));
  });
  // Only a count that succeeded and found nothing lacking ends here. If the count itself failed,
  // the inserts are tried anyway and their own error is what the caller gets.
  if (missing && !*missing) return Ok();
  // Taken once, so that all rows of one run carry the same created_at and updated_at.
  const std::string now = FormatDBTime(Time::Now());
  return db.WithTx([&](Conn& c) -> Status {
    // The category goes in before the products because each of them names cat-general as its
    // category_id. OR IGNORE skips the row if it exists, which keeps a name or color changed by
    // the shop.
    if (auto s = c.Exec("INSERT OR IGNORE INTO categories (id, name, sort_order, color, is_active, "
                        "created_at, updated_at) VALUES ('cat-general', 'General', 0, '#6366F1', "
                        "1, ?, ?)",
                        now, now);
        !s) {
      return Fail("seed category general", s.error());
    }
    int n = 0;
    for (const auto& p : kInitialProducts) {
      // Raised before its first use, so numbering starts at 1. The same number serves as id suffix
      // and as sort_order, which lists the products in table order.
      ++n;
      // Padding with zeros to three digits is what the GLOB pattern of the count relies on: 7
      // gives prod-ini-007, whereas prod-ini-7 would never be counted.
      const std::string product_id = fmt::format("prod-ini-{:03d}", n);
      // The price is held in hundredths of a peso, so 10000 is the placeholder of 100 pesos. A
      // product that already exists keeps its own price, since the insert is skipped as a whole.
      if (auto s = c.Exec("INSERT OR IGNORE INTO products (id, category_id, sku, barcode, name, "
                          "price, cost, tax_rate, type, color, sort_order, is_active, created_at, "
                          "updated_at) VALUES (?, 'cat-general', ?, ?, ?, 10000, 0, 1900, "
                          "'simple', '#6366F1', ?, 1, ?, ?)",
                          product_id, p.code, p.code, p.name, n, now, now);
          !s) {
        return Fail(fmt::format("seed product {}", p.name), s.error());
      }
      // Follows its product because product_id refers to it. For an existing stock row the insert
      // is skipped, so a restart doesn't set sold goods back to the opening quantity.
      if (auto s = c.Exec("INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, "
                          "stock_logico, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
                          fmt::format("stk-ini-{:03d}", n), product_id, p.quantity, p.quantity, now,
                          now);
          !s) {
        return Fail(fmt::format("seed stock {}", p.name), s.error());
      }
    }
    return Ok();
  });
}

}  // namespace pos::db
