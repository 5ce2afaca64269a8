/*
 * Exercises the product, category, composite-product and modifier repositories on a migrated
 * database, using raw SQL to plant rows or to inspect the stored form. The product fixture stores
 * cat-1 first, because a product must name a stored category. Search is checked twice: against a
 * written table of texts, and against a plain model that folds active rows one by one.
 * Repositories in a test share the fixture's pool, so a write made through one of them, or by raw
 * SQL, has to show in the next read.
 */
#include "repository/sqlite/product_repository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fmt/core.h>

#include "base/fold.h"
#include "domain/errors.h"
#include "repository/sqlite/category_repository.h"
#include "repository/sqlite/composite_products.h"
#include "repository/sqlite/modifier_repository.h"
#include "repository/sqlite/mt_fixture.h"

namespace pos::sqlite {
namespace {

using domain::Product;
using testing::LocalTime;
using testing::MtFixture;

// Reduces products to their names in the order returned, so one comparison checks both the
// selection and the sorting.
std::vector<std::string> Names(const std::vector<Product>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(p.name);
  return out;
}

class ProductRepositoryTest : public MtFixture {
 protected:
  void SetUp() override {
    // The base step must come first: it stops on a database that failed to open and seeds the
    // company and branch.
    MtFixture::SetUp();
    ASSERT_TRUE(categories.Create(MakeCategory("cat-1", "Helados")));
  }
  void Add(const Product& p) {
    auto st = products.Create(p);
    ASSERT_TRUE(st) << st.error().Message();
  }

  // Members are initialised after the base class constructor has opened db_, so both repositories
  // work on the open pool.
  ProductRepository products{db_};
  CategoryRepository categories{db_};
};

TEST_F(ProductRepositoryTest, CreateThenReadKeepsEveryField) {
  Product p = MakeProduct("p1", "cat-1", "Cono");
  p.ice_cream_size = "doble";
  p.ice_cream_type = "crema";
  // The three small numbers differ from one another, so two swapped columns would show in the
  // comparison below.
  p.sort_order = 4;
  p.category_sort_order = 2;
  p.base_bar_units = 3;
  p.base_cat_id = "cat-base";
  p.addon_cat_id = "cat-addon";
  Add(p);

  auto got = products.GetByID("p1");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->category_id, "cat-1");
  EXPECT_EQ(got->sku, p.sku);
  EXPECT_EQ(got->barcode, p.barcode);
  EXPECT_EQ(got->description, "desc");
  EXPECT_EQ(got->uom, "un");
  EXPECT_EQ(got->price, money::Amount(120000));
  EXPECT_EQ(got->cost, money::Amount(50000));
  EXPECT_EQ(got->tax_rate, 1900);
  EXPECT_EQ(got->type, "simple");
  EXPECT_EQ(got->image_url, "/img/x.png");
  EXPECT_EQ(got->sort_order, 4);
  EXPECT_EQ(got->category_sort_order, 2);
  EXPECT_EQ(got->base_bar_units, 3);
  EXPECT_EQ(got->ice_cream_size, "doble");
  EXPECT_EQ(got->ice_cream_type, "crema");
  EXPECT_TRUE(got->is_active);
  EXPECT_EQ(got->base_cat_id, "cat-base");
  EXPECT_EQ(got->addon_cat_id, "cat-addon");
  EXPECT_EQ(got->created_at, p.created_at);
  EXPECT_EQ(got->updated_at, p.updated_at);
  // Stored as the local date-time text with fraction, offset and zone.
  EXPECT_EQ(Text("SELECT created_at FROM products WHERE id = 'p1'"),
            "2025-03-01 14:03:27.5 -0300 -03");
}

TEST_F(ProductRepositoryTest, ColourComesFromTheCategoryWhenItHasOne) {
  Product own = MakeProduct("p1", "cat-1", "Cono");
  own.color = "#000000";
  Add(own);
  ASSERT_TRUE(categories.Create(MakeCategory("cat-null", "Sin color")));
  // NULL means that the category has no colour, so p2 keeps its own. This differs from an empty
  // text, which counts as a colour.
  Exec("UPDATE categories SET color = NULL WHERE id = 'cat-null'");
  Product uncoloured = MakeProduct("p2", "cat-null", "Vaso");
  uncoloured.color = "#111111";
  Add(uncoloured);
  Exec("UPDATE categories SET color = '' WHERE id = 'cat-1'");
  Product empty = MakeProduct("p3", "cat-1", "Copa");
  Add(empty);
  // A row whose category is missing (written with foreign keys off, as imports do).
  ExecWithoutForeignKeys(
      "INSERT INTO products (id, category_id, sku, name, price, color) "
      "VALUES ('p4', 'gone', 's4', 'Huérfano', 100, '#222222')");

  // cat-1 has a colour again, so p1 shows it instead of its own #000000. p2 falls back to its own
  // colour because its category holds NULL, and p4 because its category row does not exist.
  Exec("UPDATE categories SET color = '#3B82F6' WHERE id = 'cat-1'");
  struct Case {
    std::string id, color;
  } cases[] = {{"p1", "#3B82F6"}, {"p2", "#111111"}, {"p4", "#222222"}};
  for (const auto& c : cases) {
    auto got = products.GetByID(c.id);
    ASSERT_TRUE(got) << c.id << ": " << got.error().Message();
    EXPECT_EQ(got->color, c.color) << c.id;
  }
  // An empty category colour still wins over the product's own.
  Exec("UPDATE categories SET color = '' WHERE id = 'cat-1'");
  auto p3 = products.GetByID("p3");
  ASSERT_TRUE(p3);
  EXPECT_EQ(p3->color, "");

  // Writing a product back stores the colour it was read with.
  Exec("UPDATE categories SET color = '#3B82F6' WHERE id = 'cat-1'");
  auto p1 = products.GetByID("p1");
  ASSERT_TRUE(p1);
  ASSERT_TRUE(products.Update(*p1));
  // p1 was created with #000000. The read replaced that with the category's colour, and the update
  // then wrote it to the product's row.
  EXPECT_EQ(Text("SELECT color FROM products WHERE id = 'p1'"), "#3B82F6");
}

TEST_F(ProductRepositoryTest, CompositeWithoutBarsTakesTheDefaultOfItsNameOnEveryRead) {
  Product composite = MakeProduct("p1", "cat-1", "Helado To Go Big");
  composite.type = "composite";
  composite.base_bar_units = 0;
  Add(composite);
  // Nearly the same name but of the simple type, so it must stay at 0: the default depends on the
  // type as well as on the name.
  Product simple = MakeProduct("p2", "cat-1", "Helado To Go Big simple");
  simple.base_bar_units = 0;
  Add(simple);
  // The upgrade fills bars of every type at start; undo that here to see the read rule alone.
  Exec("UPDATE products SET base_bar_units = 0");

  // Every read path is wrapped to return a list of both products, so that one loop can check the
  // same rule on each. The single-row reads fetch p1 and p2 separately and join them.
  const std::vector<std::pair<std::string, std::function<Result<std::vector<Product>>()>>> reads = {
      {"GetAll", [&] { return products.GetAll(); }},
      {"GetAllIncludingInactive", [&] { return products.GetAllIncludingInactive(); }},
      {"GetByCategory", [&] { return products.GetByCategory("cat-1"); }},
      {"Search", [&] { return products.Search("Helado"); }},
      {"GetByID",
       [&]() -> Result<std::vector<Product>> {
         auto a = products.GetByID("p1");
         auto b = products.GetByID("p2");
         if (!a) return std::unexpected(a.error());
         if (!b) return std::unexpected(b.error());
         return std::vector<Product>{*a, *b};
       }},
      {"GetByBarcode",
       [&]() -> Result<std::vector<Product>> {
         // MakeProduct builds the barcode as "780" followed by the id.
         auto a = products.GetByBarcode("780p1");
         auto b = products.GetByBarcode("780p2");
         if (!a) return std::unexpected(a.error());
         if (!b) return std::unexpected(b.error());
         return std::vector<Product>{*a, *b};
       }},
  };
  for (const auto& [name, read] : reads) {
    auto got = read();
    ASSERT_TRUE(got) << name << ": " << got.error().Message();
    ASSERT_EQ(got->size(), 2u) << name;
    // Only the composite p1 gets the 9 bars that go with its name.
    for (const auto& p : *got) EXPECT_EQ(p.base_bar_units, p.id == "p1" ? 9 : 0) << name;
  }
  // The default is supplied while reading; the stored value remains 0.
  EXPECT_EQ(Count("SELECT base_bar_units FROM products WHERE id = 'p1'"), 0);
}

TEST_F(ProductRepositoryTest, SoftDeleteHidesFromSellingReadsOnly) {
  Add(MakeProduct("p1", "cat-1", "Cono"));
  Add(MakeProduct("p2", "cat-1", "Vaso"));
  ASSERT_TRUE(products.Delete("p1"));
  ASSERT_TRUE(products.Delete("missing"));  // no row, no error
  // Delete clears the flag and keeps the row, which is why two rows are still counted below.
  EXPECT_EQ(Count("SELECT is_active FROM products WHERE id = 'p1'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM products"), 2);

  auto has = [](const Result<std::vector<Product>>& r, const std::string& id) {
    EXPECT_TRUE(r) << r.error().Message();
    // A failed read is reported above and then counts as not found, without touching the missing
    // list.
    return r && std::any_of(r->begin(), r->end(), [&](const Product& p) { return p.id == id; });
  };
  EXPECT_FALSE(has(products.GetAll(), "p1"));
  EXPECT_FALSE(has(products.GetByCategory("cat-1"), "p1"));
  EXPECT_FALSE(has(products.Search("Cono"), "p1"));
  EXPECT_TRUE(has(products.GetAll(), "p2"));
  EXPECT_TRUE(has(products.GetAllIncludingInactive(), "p1"));

  // For the selling lookup by barcode, a switched-off product looks the same as an unknown one.
  auto by_barcode = products.GetByBarcode("780p1");
  ASSERT_FALSE(by_barcode);
  EXPECT_TRUE(by_barcode.error().Is(domain::ErrNoRows()));
  // Reading by id ignores the flag, so callers have to check is_active themselves.
  auto by_id = products.GetByID("p1");
  ASSERT_TRUE(by_id);
  EXPECT_FALSE(by_id->is_active);
  // The switched-off product is still found by its code, to be told apart from an unknown one.
  auto switched_off = products.GetByBarcodeIncludingInactive("780p1");
  ASSERT_TRUE(switched_off) << switched_off.error().Message();
  EXPECT_EQ(switched_off->id, "p1");
  EXPECT_FALSE(switched_off->is_active);
  EXPECT_TRUE(products.GetByBarcodeIncludingInactive("nope").error().Is(domain::ErrNoRows()));
}

TEST_F(ProductRepositoryTest, MissingRowsGiveTheNoRowError) {
  for (auto r : {products.GetByID("nope"), products.GetByBarcode("nope")}) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(domain::ErrNoRows())) << r.error().Message();
  }
  // A list for an unknown category is an empty success; only single-row reads give the no-row
  // error.
  auto list = products.GetByCategory("nope");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
}

// A category that is not stored is the user's to fix, named in Spanish at create and update;
// SQLite's words go to the log only. Nothing is written.
TEST_F(ProductRepositoryTest, AnUnknownCategoryIsARefusalNamingIt) {
  Add(MakeProduct("p1", "cat-1", "Cono"));
  const struct {
    const char* category;
    const char* message;
  } cases[] = {
      {"cat-9", "La categoría \"cat-9\" no existe"},
      {"", "La categoría es obligatoria"},
  };
  for (const auto& c : cases) {
    Product made = MakeProduct("p2", c.category, "Vaso");
    Product edited = MakeProduct("p1", c.category, "Cono");
    // Both writes run while this list is being built, before the first check. A missing category
    // must be refused in the same words whether the product is new or already stored.
    for (Status st : {products.Create(made), products.Update(edited)}) {
      ASSERT_FALSE(st) << c.category;
      EXPECT_EQ(st.error().Message(), c.message);
      EXPECT_TRUE(st.error().Is(domain::ErrRefused()));
    }
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM products"), 1);
  // The refused update left p1 in its old category.
  EXPECT_EQ(products.GetByID("p1")->category_id, "cat-1");
}

TEST_F(ProductRepositoryTest, FlagReadsAsSetOnlyWhenItIsOne) {
  Add(MakeProduct("p1", "cat-1", "Cono"));
  Exec("UPDATE products SET is_active = 2 WHERE id = 'p1'");
  auto got = products.GetByID("p1");
  ASSERT_TRUE(got);
  // The stored 2 reads as inactive, and the list below leaves the row out as well, so reading and
  // filtering agree on what active means.
  EXPECT_FALSE(got->is_active);
  auto all = products.GetAll();
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
}

// Typed % and _ are characters of the names, never wildcards; case and accents are ignored
// both ways, in names, SKUs and barcodes, by the index (3 letters and more) and row by row.
TEST_F(ProductRepositoryTest, SearchMatchesTypedWildcardsLiterallyAndIgnoresCaseAndAccents) {
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
           {"p1", "abc"},
           {"p2", "axc"},
           {"p3", "ab"},
           {"p4", "50% off"},
           {"p5", "Éclair"},
           {"p6", "éclair"},
           {"p7", "a_c 1\\2"},
           {"p8", "Sándwich de Pollo"},
           {"p9", "Café Espresso"},
           {"pa", "Piña Colada"},
           {"pb", "Pingüino"},
           {"pc", "Cre\xCC\x80me"},  // decomposed: "e" and a combining grave
           {"pd", "[x]*?"},
           {"pe", "eclair"}}) {
    Product p = MakeProduct(id, "cat-1", name);
    // Gives the product named "ab" an SKU that its name does not contain, so finding it by "ñ" or
    // "nan-01" proves that SKUs are searched too.
    if (id == "p3") p.sku = "ÑAN-01";
    Add(p);
  }
  // "a_c" must find only the name with a real underscore, not "abc" or "axc", and "0%o" finds
  // nothing because "50% off" has a blank there. Names sort by their UTF-8 bytes: "eclair" starts
  // with 65, "Éclair" with C3 89 and "éclair" with C3 A9, which gives the order expected below.
  struct Case {
    std::string text;
    std::vector<std::string> names;  // by name, byte order
  } cases[] = {
      {"a_c", {"a_c 1\\2"}},
      {"ABC", {"abc"}},
      {"%", {"50% off"}},
      {"%%", {}},
      {"_", {"a_c 1\\2"}},
      {"0%o", {}},
      {"0% O", {"50% off"}},
      {"1\\2", {"a_c 1\\2"}},
      {"\\", {"a_c 1\\2"}},
      {"ÉCLAIR", {"eclair", "Éclair", "éclair"}},
      {"eclair", {"eclair", "Éclair", "éclair"}},
      {"sandwich", {"Sándwich de Pollo"}},
      {"SÁNDWICH", {"Sándwich de Pollo"}},
      {"CAFE", {"Café Espresso"}},
      {"café", {"Café Espresso"}},
      {"pina", {"Piña Colada"}},
      {"PIÑA", {"Piña Colada"}},
      // "n" and "ñ" find each other, in names and in the SKU of "ab".
      {"ñ", {"Pingüino", "Piña Colada", "Sándwich de Pollo", "ab"}},
      {"N", {"Pingüino", "Piña Colada", "Sándwich de Pollo", "ab"}},
      {"GÜ", {"Pingüino"}},
      {"gui", {"Pingüino"}},
      {"crème", {"Cre\xCC\x80me"}},
      {"CREME", {"Cre\xCC\x80me"}},
      {"[x]*?", {"[x]*?"}},
      {"*?", {"[x]*?"}},
      {"[", {"[x]*?"}},
      {"nan-01", {"ab"}},
      {"sku-P1", {"abc"}},
      {"780p2", {"axc"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    auto got = products.Search(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
    // Comparing the whole list also checks the order and that no product appears twice.
    EXPECT_EQ(Names(*got), c.names) << c.text;
  }
}

TEST_F(ProductRepositoryTest, SearchReturnsTheFirstFiftyByName) {
  // Inserted from 59 down to 0, so storage order is the reverse of name order. Cutting to fifty
  // before sorting would return the wrong rows. The two-digit padding makes byte order agree with
  // number order.
  for (int i = 59; i >= 0; --i)
    Add(MakeProduct(fmt::format("p{:02}", i), "cat-1", fmt::format("Item {:02}", i)));
  // An empty text matches every product, so it gives the same first fifty as "Item", which is part
  // of every name.
  for (const std::string text : {"", "Item"}) {
    auto got = products.Search(text);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 50u) << text;
    EXPECT_EQ(got->front().name, "Item 00");
    EXPECT_EQ(got->back().name, "Item 49");
  }
}

// The search reads its candidates from an index; what it finds and in what order must be what
// folding every row finds, through every kind of write to the products.
TEST_F(ProductRepositoryTest, SearchFindsWhatFoldingEveryRowFindsInTheSameOrder) {
  // Fourteen stems with mixed case, accents in both composed and decomposed form, quotes,
  // backslashes and wildcard characters, which are easy to mishandle when a search expression is
  // built.
  const std::vector<std::string> stems = {
      "Helado",       "Ñandú", "ñandú",         "Café 50%", "a_b",
      "Té \"verde\"", "x\\y",  "HELADO",        "Pan",      "Sándwich de Pollo",
      "PINGÜINO",     "Crème", "Cre\xCC\x80me", "Açaí [x]*"};
  // Enough rows that the commonest texts pass the number of candidates the search sorts itself
  // and take its other way, walking the names.
  for (int i = 0; i < 6500; ++i) {
    // Stems repeat every 14 rows and numbers every 300, so a full name comes back after 2100 rows:
    // p0000, p2100, p4200 and p6300 are all "Helado 0". Such ties make the second sort key matter.
    Product p =
        MakeProduct(fmt::format("p{:04}", i), "cat-1",
                    fmt::format("{} {}", stems[static_cast<size_t>(i) % stems.size()], i % 300));
    // Since 7 divides 14, the rows switched off are exactly those with the stems "Café 50%" and
    // "PINGÜINO". Texts such as "pingui" therefore check that inactive products stay out.
    p.is_active = i % 7 != 3;
    if (i % 11 == 0) p.barcode.clear();
    if (i % 13 == 0) p.sku = fmt::format("ÑU-p{}", i);
    Add(p);
  }
  // The reference answer: active rows by name and then rowid, each column folded and searched for
  // the folded text, stopping at fifty. It uses no index, so a change to the search rule has to be
  // made here as well.
  auto plain = [&](const std::string& text) {
    struct Row {
      std::string id, name, sku, barcode;
    };
    auto rows = db_.QueryList(
        "SELECT id, name, sku, COALESCE(barcode, '') FROM products WHERE is_active = 1 "
        "ORDER BY name, rowid",
        [](db::Row& r) {
          return Row{r.Text(0), r.Text(1), r.Text(2), r.Text(3)};
        });
    EXPECT_TRUE(rows);
    const std::string want = text::Fold(text);
    std::vector<std::string> ids;
    for (const Row& r : rows ? *rows : std::vector<Row>{}) {
      if (ids.size() == 50) break;
      for (const std::string* column : {&r.name, &r.sku, &r.barcode}) {
        // An empty text is found at position 0 of any column, so it selects the first fifty rows.
        if (text::Fold(*column).find(want) != std::string::npos) {
          ids.push_back(r.id);
          // One matching column is enough; going on could add the same product twice.
          break;
        }
      }
    }
    return ids;
  };
  // Covers texts shorter than three letters and longer ones, matches in each of the three columns,
  // texts found nowhere, and the empty text.
  const std::vector<std::string> texts = {
      "ela",   "ELADO 1", "Helado 29", "ñan",     "Ñan",     "ndú 4",    "é 50%",    "50%",
      "a_b",   "_b ",     "a%b",       "\"verde", "x\\y",    "\\y",      "SKU-p01",  "780p14",
      "p149",  "zzz",     "é",         "do 299",  "e\"",     "Pan 1",    "an 2",     "%%%",
      "N",     "SKU",     "780p",      "nandu",   "NANDÚ 2", "sandwich", "SÁNDWICH", "pingui",
      "güi",   "creme",   "CRÈME 1",   "acai",    "[x]*",    "*",        "ai [",     "ñu-",
      "nu-p1", "ü",       "",          "Ç",       "u-p",     "Ü-P0"};
  auto compare = [&](const std::string& when) {
    for (const auto& text : texts) {
      auto got = products.Search(text);
      ASSERT_TRUE(got) << text << ": " << got.error().Message();
      std::vector<std::string> ids;
      for (const auto& p : *got) ids.push_back(p.id);
      // Ids are compared, not names, because several products share a name and their relative
      // order counts too.
      EXPECT_EQ(ids, plain(text)) << when << ": " << text;
    }
  };
  compare("seeded");

  // Renamed, deactivated, deleted, replaced and inserted behind the repository's back.
  auto renamed = products.GetByID("p0000");
  ASSERT_TRUE(renamed);
  // Changes the name from "Helado 0", so the product has to disappear from searches for the old
  // words and appear for the new ones.
  renamed->name = "Pan Amasadó";
  ASSERT_TRUE(products.Update(*renamed));
  // Only clears the active flag, whereas the next statement removes a row entirely; the search has
  // to follow both.
  ASSERT_TRUE(products.Delete("p0001"));
  Exec("DELETE FROM products WHERE id = 'p0002'");
  // In SQLite, REPLACE removes the old row and inserts a new one, and the removal fires delete
  // triggers only if recursive_triggers is on. An index kept by triggers could hold on to the old
  // words here.
  Exec(
      "INSERT OR REPLACE INTO products (id, category_id, sku, barcode, name, price, type) "
      "SELECT id, category_id, 'SKU-nuevo', barcode, 'Helado nuevo', price, type FROM products "
      "WHERE id = 'p0009'");
  // Touches the SKU alone. The text "zzz" found nothing in the seeded rows and must now find
  // p0018.
  Exec("UPDATE products SET sku = 'ZZZ-9' WHERE id = 'p0018'");
  // p0019 was a "verde" product. It is now the only one containing "pina" once folded, as checked
  // at the end.
  Exec("UPDATE products SET name = 'Jugo de Piña' WHERE id = 'p0019'");
  compare("after writes");
  for (const std::string text : {"amasado", "AMASADÓ"}) {
    auto found = products.Search(text);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u) << text;
    EXPECT_EQ(found->front().id, "p0000");
  }
  auto pina = products.Search("pina");
  ASSERT_TRUE(pina);
  ASSERT_EQ(pina->size(), 1u);
  EXPECT_EQ(pina->front().id, "p0019");
}

TEST_F(ProductRepositoryTest, ListsFollowTheirOrdering) {
  auto add = [&](std::string id, std::string name, int64_t sort, int64_t cat_sort) {
    Product p = MakeProduct(std::move(id), "cat-1", std::move(name));
    p.sort_order = sort;
    p.category_sort_order = cat_sort;
    Add(p);
  };
  // The two sort numbers disagree on purpose: the general list follows the first and the category
  // list the second. In the general list apio leads with 0, and the three that share 1 are sorted
  // by name.
  add("p1", "banana", 1, 3);
  add("p2", "Zapallo", 1, 1);
  add("p3", "apio", 0, 2);
  add("p4", "Ñandú", 1, 2);
  auto all = products.GetAll();
  ASSERT_TRUE(all);
  // Byte order: upper case before lower case, accented letters after the plain alphabet.
  EXPECT_EQ(Names(*all), (std::vector<std::string>{"apio", "Zapallo", "banana", "Ñandú"}));
  auto by_cat = products.GetByCategory("cat-1");
  ASSERT_TRUE(by_cat);
  // Follows category_sort_order: Zapallo 1, apio and Ñandú 2, banana 3. Within the tie apio leads,
  // as both its sort_order and its name would put it.
  EXPECT_EQ(Names(*by_cat), (std::vector<std::string>{"Zapallo", "apio", "Ñandú", "banana"}));
}

TEST_F(ProductRepositoryTest, UpdateRewritesTheRowButKeepsCreation) {
  Product p = MakeProduct("p1", "cat-1", "Cono");
  Add(p);
  ASSERT_TRUE(categories.Create(MakeCategory("cat-2", "Otros")));
  p.category_id = "cat-2";
  p.name = "Cono grande";
  p.price = money::Amount(150000);
  p.is_active = false;
  // A creation time that the update must ignore; the stored one from 2025 is expected back.
  p.created_at = LocalTime(2030, 1, 1, 0, 0, 0);
  const Time before = Time::Now();
  ASSERT_TRUE(products.Update(p));
  auto got = products.GetByID("p1");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->category_id, "cat-2");
  EXPECT_EQ(got->name, "Cono grande");
  EXPECT_EQ(got->price, money::Amount(150000));
  EXPECT_FALSE(got->is_active);
  EXPECT_EQ(got->created_at, LocalTime(2025, 3, 1, 14, 3, 27, 500000000));
  // The record still carries an update time from 2025, so this passes only if the write sets a new
  // one. The reference is cut to the second so that a stamp without a fraction does not look too
  // early.
  EXPECT_GE(got->updated_at, before.Truncate(Duration::Seconds(1)));

  Product ghost = MakeProduct("ghost", "cat-1", "Nadie");
  // Updating an id that is not stored succeeds and inserts nothing.
  EXPECT_TRUE(products.Update(ghost));
  EXPECT_EQ(Count("SELECT count(*) FROM products WHERE id = 'ghost'"), 0);
}

TEST_F(ProductRepositoryTest, WritesReturnTheDatabaseError) {
  Add(MakeProduct("p2", "cat-1", "Vaso"));
  auto dup = products.Create(MakeProduct("p2", "cat-1", "Vaso"));
  ASSERT_FALSE(dup);
  // The error has to reach the caller in a form that IsUniqueViolation still recognises.
  EXPECT_TRUE(db::IsUniqueViolation(dup.error())) << dup.error().Message();
}

TEST_F(ProductRepositoryTest, NullInNullableColumnsReadsAsEmpty) {
  // Imports and restores bring NULLs into columns declared without NOT NULL; one such row must
  // not empty the whole list.
  Add(MakeProduct("p1", "cat-1", "Cono"));
  // With the product's own colour NULL as well, there is no colour left to fall back on, and the
  // read gives an empty text.
  Exec("UPDATE categories SET color = NULL");
  Exec(
      "INSERT INTO products (id, category_id, sku, barcode, name, description, price, cost, "
      "tax_rate, image_url, color, sort_order, is_active, created_at, updated_at) VALUES "
      "('p2', 'cat-1', 's2', NULL, 'Vaso', NULL, 100, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
      "NULL)");
  auto all = products.GetAllIncludingInactive();
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->size(), 2u);
  // Picks p2 from either end, so the check does not depend on how a NULL sort_order is sorted.
  const Product& p = all->front().id == "p2" ? all->front() : all->back();
  EXPECT_EQ(p.barcode, "");
  EXPECT_EQ(p.description, "");
  EXPECT_EQ(p.cost, money::Amount(0));
  EXPECT_EQ(p.color, "");
  EXPECT_FALSE(p.is_active);
  EXPECT_TRUE(p.created_at.IsZero());
}

TEST_F(ProductRepositoryTest, StrictColumnsStillFailTheRead) {
  Add(MakeProduct("p1", "cat-1", "Cono"));
  // SQLite keeps text that it cannot convert, even in a numeric column, so the bad value is really
  // stored and only the read can fail.
  Exec("UPDATE products SET price = 'caro' WHERE id = 'p1'");
  auto got = products.GetByID("p1");
  ASSERT_FALSE(got);
  // A damaged row must not look like a missing one, or a caller could treat the product as
  // unknown.
  EXPECT_FALSE(got.error().Is(domain::ErrNoRows()));
  auto all = products.GetAll();
  ASSERT_FALSE(all);
  // A row that fails to read is returned unchanged, not as a query failure.
  EXPECT_EQ(all.error().Message().rfind("querying products", 0), std::string::npos);
}

TEST_F(ProductRepositoryTest, ListQueryFailuresNameTheOperation) {
  // With the table renamed, each query fails before giving any row, unlike the damaged row in the
  // test above.
  Exec("ALTER TABLE products RENAME TO products_gone");
  const std::vector<std::pair<std::string, std::function<Result<std::vector<Product>>()>>> cases = {
      {"querying products: ", [&] { return products.GetAll(); }},
      {"querying all products: ", [&] { return products.GetAllIncludingInactive(); }},
      {"searching products: ", [&] { return products.Search("x"); }},
      {"querying products by category: ", [&] { return products.GetByCategory("cat-1"); }},
  };
  for (const auto& [prefix, call] : cases) {
    auto got = call();
    ASSERT_FALSE(got) << prefix;
    // rfind limited to position 0 matches only at the very start, so a result of 0 means that the
    // message begins with the prefix.
    EXPECT_EQ(got.error().Message().rfind(prefix, 0), 0u) << got.error().Message();
    EXPECT_NE(got.error().Message().find("no such table"), std::string::npos);
  }
}

// ---- categories ----

class CategoryRepositoryTest : public MtFixture {
 protected:
  CategoryRepository categories{db_};
};

TEST_F(CategoryRepositoryTest, EmptyParentIsStoredAsNull) {
  auto top = MakeCategory("c1", "Helados");
  ASSERT_TRUE(categories.Create(top));
  // The SQL expression gives 1 for a real NULL and 0 for an empty text, a difference that the
  // repository's own read does not show.
  EXPECT_EQ(Count("SELECT parent_id IS NULL FROM categories WHERE id = 'c1'"), 1);
  auto child = MakeCategory("c2", "Conos");
  child.parent_id = "c1";
  child.role = "composition_base";
  ASSERT_TRUE(categories.Create(child));

  auto got = categories.GetByID("c2");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->parent_id, "c1");
  EXPECT_EQ(got->role, "composition_base");
  EXPECT_EQ(got->icon, "ice");
  EXPECT_EQ(got->created_at, top.created_at);

  // Clearing the parent through an update must also store NULL, not only leaving it empty at
  // creation.
  child.parent_id = "";
  child.name = "Conos y vasos";
  ASSERT_TRUE(categories.Update(child));
  EXPECT_EQ(Count("SELECT parent_id IS NULL FROM categories WHERE id = 'c2'"), 1);
  got = categories.GetByID("c2");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->parent_id, "");
  EXPECT_EQ(got->name, "Conos y vasos");
}

TEST_F(CategoryRepositoryTest, SoftDeleteKeepsTheRowAndItsProducts) {
  ASSERT_TRUE(categories.Create(MakeCategory("c1", "Helados")));
  auto second = MakeCategory("c2", "Bebidas");
  // MakeCategory sets 1, so 0 puts the later-created c2 in front.
  second.sort_order = 0;
  ASSERT_TRUE(categories.Create(second));
  ProductRepository products{db_};
  ASSERT_TRUE(products.Create(MakeProduct("p1", "c1", "Cono")));

  auto all = categories.GetAll();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(all->front().id, "c2");  // sort_order first

  ASSERT_TRUE(categories.Delete("c1"));
  all = categories.GetAll();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().id, "c2");
  auto inactive = categories.GetByID("c1");
  ASSERT_TRUE(inactive);
  EXPECT_FALSE(inactive->is_active);
  // Deleting a category does not pass on to its products: p1 stays active.
  EXPECT_EQ(Count("SELECT is_active FROM products WHERE id = 'p1'"), 1);

  auto missing = categories.GetByID("nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(domain::ErrNoRows()));
}

// GetByID answers from memory while the database is unchanged: any commit through the pool (a
// write of this repository, of another, or a bulk change) is seen by the next read.
TEST_F(CategoryRepositoryTest, ReadsByIdFollowEveryCommitOfThePool) {
  ASSERT_TRUE(categories.Create(MakeCategory("c1", "Helados")));
  // This read can put c1 in memory, so the raw update that follows would show a stale name if the
  // commit went unnoticed.
  ASSERT_EQ(categories.GetByID("c1")->name, "Helados");
  Exec("UPDATE categories SET name = 'Paletas' WHERE id = 'c1'");
  EXPECT_EQ(categories.GetByID("c1")->name, "Paletas");
  Exec("INSERT INTO categories (id, name) VALUES ('c2', 'Nueva')");
  ASSERT_TRUE(categories.GetByID("c2"));
  EXPECT_EQ(categories.GetByID("c2")->name, "Nueva");
  Exec("DELETE FROM categories WHERE id = 'c2'");
  // c2 was read successfully just before, so a remembered row must not outlive its deletion.
  auto gone = categories.GetByID("c2");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Is(domain::ErrNoRows()));
}

// The products that name a base or an add-on category, as the cup check asks them for every
// line: each write to the catalogue is seen by the next question, whoever made it.
TEST_F(CategoryRepositoryTest, CompositeProductsFollowTheCatalogue) {
  ASSERT_TRUE(categories.Create(MakeCategory("c1", "Vasos")));
  ProductRepository products{db_};
  ASSERT_TRUE(products.Create(MakeProduct("vaso", "c1", "Vaso")));
  ASSERT_TRUE(products.Create(MakeProduct("cafe", "c1", "Café")));
  CompositeProducts composites{db_};
  using Pair = std::pair<std::string, std::string>;
  // A product that names neither category gives two empty texts.
  EXPECT_EQ(*composites.CategoriesOf("vaso"), Pair());
  Exec(
      "UPDATE products SET composite_base_cat_id = 'bases', composite_addon_cat_id = 'extras' "
      "WHERE id = 'vaso'");
  EXPECT_EQ(*composites.CategoriesOf("vaso"), Pair("bases", "extras"));
  EXPECT_EQ(*composites.CategoriesOf("cafe"), Pair());
  // An unknown product gives the same empty pair, not an error, so the answer cannot be used to
  // tell whether a product exists.
  EXPECT_EQ(*composites.CategoriesOf("nadie"), Pair());
  // A write to another table (a sale's stock) leaves the catalogue as it was.
  Exec("INSERT INTO stock (id, product_id, stock_fisico) VALUES ('s1', 'vaso', 3)");
  EXPECT_EQ(*composites.CategoriesOf("vaso"), Pair("bases", "extras"));
  Exec("UPDATE products SET composite_base_cat_id = '' WHERE id = 'vaso'");
  // With the base cleared, the add-on category is still reported; one of the two is enough.
  EXPECT_EQ(*composites.CategoriesOf("vaso"), Pair("", "extras"));
}

TEST_F(CategoryRepositoryTest, QueryFailureIsWrapped) {
  Exec("ALTER TABLE categories RENAME TO categories_gone");
  auto got = categories.GetAll();
  ASSERT_FALSE(got);
  // The message begins with the operation's name, as for the product lists.
  EXPECT_EQ(got.error().Message().rfind("querying categories: ", 0), 0u);
}

// ---- modifiers ----

class ModifierRepositoryTest : public MtFixture {
 protected:
  void SetUp() override {
    MtFixture::SetUp();
    // Products need a stored category, and the groups and add-ons inserted by the test refer to
    // these products, hence the order.
    ASSERT_TRUE(CategoryRepository(db_).Create(MakeCategory("c1", "Helados")));
    ASSERT_TRUE(ProductRepository(db_).Create(MakeProduct("p1", "c1", "Copa")));
    ASSERT_TRUE(ProductRepository(db_).Create(MakeProduct("p2", "c1", "Vaso")));
  }
  ModifierRepository modifiers{db_};
};

TEST_F(ModifierRepositoryTest, GroupsAllOptionsAndAddonsActiveOnly) {
  // g2 is inserted before g1 but sorts after it. g3 has the lowest sort number and belongs to p2,
  // so it would come first if the product were not checked.
  Exec(
      "INSERT INTO modifier_groups (id, product_id, name, min_select, max_select, sort_order) "
      "VALUES ('g2', 'p1', 'Salsa', 0, 2, 2), ('g1', 'p1', 'Sabor', 1, 1, 1), "
      "('g3', 'p2', 'Otro', 0, 1, 0)");
  // Menta has the lowest sort number but is inactive. It must be missing, which leaves Vainilla,
  // Chocolate and Lúcuma in that order.
  Exec(
      "INSERT INTO modifier_options (id, modifier_group_id, name, price_adjustment, sort_order, "
      "is_default, is_active) VALUES ('o1', 'g1', 'Chocolate', 0, 2, 1, 1), "
      "('o2', 'g1', 'Vainilla', 5000, 1, 0, 1), ('o3', 'g1', 'Menta', 0, 0, 0, 0), "
      "('o4', 'g1', 'Lúcuma', 0, 3, 2, 1)");
  // Viejo is inactive and would otherwise lead the list; Chips with 1 comes before Crema with 2,
  // against the order of insertion.
  Exec(
      "INSERT INTO addons (id, product_id, name, price, sort_order, is_active) VALUES "
      "('a1', 'p1', 'Crema', 30000, 2, 1), ('a2', 'p1', 'Chips', 20000, 1, 1), "
      "('a3', 'p1', 'Viejo', 10000, 0, 0)");

  auto groups = modifiers.GetGroupsByProduct("p1");
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_EQ((*groups)[0].id, "g1");
  EXPECT_EQ((*groups)[0].min_select, 1);
  EXPECT_EQ((*groups)[1].max_select, 2);

  auto options = modifiers.GetOptionsByGroup("g1");
  ASSERT_TRUE(options);
  ASSERT_EQ(options->size(), 3u);
  EXPECT_EQ((*options)[0].name, "Vainilla");
  EXPECT_EQ((*options)[0].price_adjustment, money::Amount(5000));
  EXPECT_TRUE((*options)[1].is_default);
  // Lúcuma's default flag is stored as 2, and only 1 reads as set, the same rule as for the active
  // flags.
  EXPECT_FALSE((*options)[2].is_default);  // stored 2

  auto addons = modifiers.GetAddonsByProduct("p1");
  ASSERT_TRUE(addons);
  ASSERT_EQ(addons->size(), 2u);
  EXPECT_EQ((*addons)[0].name, "Chips");
  EXPECT_EQ((*addons)[1].price, money::Amount(30000));

  // A product without add-ons gives an empty list, not an error.
  for (auto empty : {modifiers.GetAddonsByProduct("p2")}) {
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
  }
}

}  // namespace
}  // namespace pos::sqlite
