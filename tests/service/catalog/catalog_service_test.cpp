/*
 * Tests the catalogue service against in-memory repositories instead of a database. Each test
 * builds a Fixture, changes the fakes through the shared pointers it keeps, and calls the service
 * that holds the same objects. The modifier fake also logs its reads, which lets the tests check
 * how many reads a product's details take, in which order, and where reading stops after a
 * failure. The JSON form of the details is checked here too, down to key order and null lists.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "domain/errors.h"
#include "service/catalog/catalog_json.h"
#include "service/catalog/catalog_service.h"

namespace pos::service {
namespace {

// In-memory stand-ins that answer like the storage layer: the no-row error for unknown ids,
// and a configurable failure per read.
class FakeProducts : public domain::ProductRepository {
 public:
  // Keyed by product id, and the map's sorted order is the order in which the list reads return
  // products.
  std::map<std::string, domain::Product> rows;
  // While set, GetByID, GetByBarcode and GetAll return this error before looking at rows. The
  // other reads here don't consult it.
  std::optional<Error> fail;

  // Writes report success and store nothing; tests put products straight into rows.
  Status Create(const domain::Product&) override { return Ok(); }
  Status Delete(const std::string&) override { return Ok(); }
  Result<std::vector<domain::Product>> GetAll() override { return Active(); }
  Result<std::vector<domain::Product>> GetAllIncludingInactive() override { return All(); }
  Result<domain::Product> GetByBarcode(const std::string& barcode) override {
    if (fail) return std::unexpected(*fail);
    for (auto& [id, p] : rows) {
      // An inactive product's barcode falls through to the no-row error, the same answer as for an
      // unknown barcode.
      if (p.is_active && p.barcode == barcode) return p;
    }
    return std::unexpected(domain::ErrNoRows());
  }
  Result<std::vector<domain::Product>> GetByCategory(const std::string& category_id) override {
    std::vector<domain::Product> out;
    for (auto& [id, p] : rows) {
      if (p.is_active && p.category_id == category_id) out.push_back(p);
    }
    return out;
  }
  // Leaves is_active aside, unlike the barcode, category and text reads, so an inactive product is
  // still found by its id.
  Result<domain::Product> GetByID(const std::string& id) override {
    if (fail) return std::unexpected(*fail);
    auto it = rows.find(id);
    if (it == rows.end()) return std::unexpected(domain::ErrNoRows());
    return it->second;
  }
  Result<std::vector<domain::Product>> Search(const std::string& text) override {
    std::vector<domain::Product> out;
    for (auto& [id, p] : rows) {
      // Plain substring search, so capitals and accents have to match exactly: "Caf" finds "Café",
      // "caf" doesn't.
      if (p.is_active && p.name.find(text) != std::string::npos) out.push_back(p);
    }
    return out;
  }
  Status Update(const domain::Product&) override { return Ok(); }

 private:
  Result<std::vector<domain::Product>> Active() {
    if (fail) return std::unexpected(*fail);
    std::vector<domain::Product> out;
    for (auto& [id, p] : rows) {
      if (p.is_active) out.push_back(p);
    }
    return out;
  }
  Result<std::vector<domain::Product>> All() {
    std::vector<domain::Product> out;
    for (auto& [id, p] : rows) out.push_back(p);
    return out;
  }
};

// Keeps categories in a vector, so GetAll returns them in the order a test listed them, and
// GetByID takes the first with a matching id.
class FakeCategories : public domain::CategoryRepository {
 public:
  std::vector<domain::Category> rows;
  Status Create(const domain::Category&) override { return Ok(); }
  Status Delete(const std::string&) override { return Ok(); }
  Result<std::vector<domain::Category>> GetAll() override { return rows; }
  Result<domain::Category> GetByID(const std::string& id) override {
    for (auto& c : rows) {
      if (c.id == id) return c;
    }
    return std::unexpected(domain::ErrNoRows());
  }
  Status Update(const domain::Category&) override { return Ok(); }
};

class FakeModifiers : public domain::ModifierRepository {
 public:
  std::vector<domain::ModifierGroup> groups;
  std::map<std::string, std::vector<domain::ModifierOption>> options;
  std::vector<domain::Addon> addons;
  std::optional<Error> fail_options;
  std::optional<Error> fail_addons;
  // Each read adds its name and id here before it checks for a failure, so a failed read is in the
  // log as well and its last entry shows where the service stopped.
  std::vector<std::string> calls;

  Result<std::vector<domain::Addon>> GetAddonsByProduct(const std::string& id) override {
    calls.push_back("addons " + id);
    if (fail_addons) return std::unexpected(*fail_addons);
    return addons;
  }
  Result<std::vector<domain::ModifierGroup>> GetGroupsByProduct(const std::string& id) override {
    calls.push_back("groups " + id);
    return groups;
  }
  Result<std::vector<domain::ModifierOption>> GetOptionsByGroup(const std::string& id) override {
    calls.push_back("options " + id);
    if (fail_options) return std::unexpected(*fail_options);
    // A group with no entry gives an empty list and not an error, because operator[] inserts one.
    // Tests can leave a group without options simply by not mentioning it.
    return options[id];
  }
};

domain::ModifierGroup Group(std::string id, std::string name) {
  domain::ModifierGroup g;
  g.id = std::move(id);
  g.product_id = "cafe";
  g.name = std::move(name);
  return g;
}
domain::ModifierOption Option(std::string id, std::string group, std::string name) {
  domain::ModifierOption o;
  o.id = std::move(id);
  o.modifier_group_id = std::move(group);
  o.name = std::move(name);
  o.is_active = true;
  return o;
}

struct Fixture {
  std::shared_ptr<FakeProducts> products = std::make_shared<FakeProducts>();
  std::shared_ptr<FakeCategories> categories = std::make_shared<FakeCategories>();
  std::shared_ptr<FakeModifiers> modifiers = std::make_shared<FakeModifiers>();
  // Has to stay below the three pointers: members are initialised in declaration order, and the
  // service is built from them.
  CatalogService service{products, categories, modifiers};

  Fixture() {
    domain::Product cafe;
    cafe.id = "cafe";
    cafe.name = "Café";
    cafe.barcode = "780001";
    cafe.category_id = "bebidas";
    cafe.is_active = true;
    products->rows["cafe"] = cafe;
    // Copied from the active product, so name and category are equal. A read that failed to filter
    // by is_active would return two rows where the tests expect one.
    domain::Product viejo = cafe;
    viejo.id = "viejo";
    viejo.barcode = "780002";
    viejo.is_active = false;
    products->rows["viejo"] = viejo;
  }
};

TEST(CatalogService, DetailsPairEachGroupWithItsOptionsInOrder) {
  Fixture f;
  f.modifiers->groups = {Group("g1", "Leche"), Group("g2", "Tamaño")};
  f.modifiers->options["g1"] = {Option("o1", "g1", "Avena"), Option("o2", "g1", "Entera")};
  // g2 has only inactive options, which the repository does not return.
  domain::Addon crema;
  crema.id = "a1";
  crema.product_id = "cafe";
  crema.name = "Crema";
  f.modifiers->addons = {crema};

  auto details = f.service.GetProductWithDetails("cafe");
  // The message is streamed only when the check fails, so error() isn't called on a successful
  // result.
  ASSERT_TRUE(details.has_value()) << details.error().Message();
  EXPECT_EQ(details->Product.name, "Café");
  ASSERT_EQ(details->ModifierGroups.size(), 2u);
  EXPECT_EQ(details->ModifierGroups[0].Group.id, "g1");
  ASSERT_EQ(details->ModifierGroups[0].Options.size(), 2u);
  EXPECT_EQ(details->ModifierGroups[0].Options[1].name, "Entera");
  EXPECT_EQ(details->ModifierGroups[1].Group.id, "g2");
  EXPECT_TRUE(details->ModifierGroups[1].Options.empty());
  ASSERT_EQ(details->Addons.size(), 1u);
  // One read for the groups, one per group, one for the add-ons.
  EXPECT_EQ(f.modifiers->calls,
            (std::vector<std::string>{"groups cafe", "options g1", "options g2", "addons cafe"}));

  json::Value v = ToJSON(*details);
  std::vector<std::string> keys;
  // Collects the keys in the order they are stored, which makes the comparison below fail if the
  // object is written in another order, such as an alphabetical one.
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"Product", "ModifierGroups", "Addons"}));
  EXPECT_EQ(v["ModifierGroups"][0]["Group"]["name"], "Leche");
  EXPECT_EQ(v["ModifierGroups"][0]["Options"][0]["name"], "Avena");
  // A list without entries becomes null in the JSON and not an empty array, which is what readers
  // of this output have to expect.
  EXPECT_TRUE(v["ModifierGroups"][1]["Options"].is_null());
  EXPECT_EQ(v["Product"]["id"], "cafe");
}

TEST(CatalogService, ProductWithoutGroupsOrAddonsWritesNullLists) {
  Fixture f;
  auto details = f.service.GetProductWithDetails("viejo");  // inactive: still found by id
  ASSERT_TRUE(details.has_value());
  std::string text = json::Write(ToJSON(*details));
  // Searching the written text checks both nulls, their order and that nothing stands between them
  // in one go.
  EXPECT_NE(text.find("\"ModifierGroups\":null,\"Addons\":null"), std::string::npos) << text;
}

TEST(CatalogService, FailuresComeBackUnchangedAndWithoutPartialResult) {
  Fixture f;
  auto missing = f.service.GetProductWithDetails("nada");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Is(domain::ErrNoRows()));
  EXPECT_TRUE(f.modifiers->calls.empty());  // nothing read after the product failed

  f.modifiers->groups = {Group("g1", "Leche")};
  // Kept in a variable so that the returned error can be compared with this very one, and its text
  // checked for any added prefix.
  Error options_failed("querying options: disk I/O error");
  f.modifiers->fail_options = options_failed;
  auto r = f.service.GetProductWithDetails("cafe");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(options_failed));
  EXPECT_EQ(r.error().Message(), "querying options: disk I/O error");  // nothing added
  // Groups were read, the first group's options failed, and no later entry follows. A service that
  // read on would leave "addons cafe" as the last one.
  EXPECT_EQ(f.modifiers->calls.back(), "options g1");                  // add-ons never read

  // Cleared so that the next call gets past the options and reaches the add-ons, whose failure is
  // the one under test.
  f.modifiers->fail_options.reset();
  Error addons_failed("querying addons: locked");
  f.modifiers->fail_addons = addons_failed;
  r = f.service.GetProductWithDetails("cafe");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(addons_failed));
}

TEST(CatalogService, ReadsPassStraightThrough) {
  Fixture f;
  EXPECT_EQ(f.service.GetProduct("viejo")->id, "viejo");  // by id, active or not
  EXPECT_EQ(f.service.GetProductByBarcode("780001")->id, "cafe");
  auto inactive = f.service.GetProductByBarcode("780002");
  ASSERT_FALSE(inactive.has_value());
  EXPECT_TRUE(inactive.error().Is(domain::ErrNoRows()));
  // Two products are stored and one is active, so 1 shows that the list comes from the active-only
  // read.
  EXPECT_EQ(f.service.ListProducts()->size(), 1u);
  EXPECT_EQ(f.service.GetProductsByCategory("bebidas")->size(), 1u);
  EXPECT_EQ(f.service.SearchProducts("Caf")->size(), 1u);

  Error down("querying products: database is locked");
  // Set after the successful reads above, since it makes GetAll fail from here on.
  f.products->fail = down;
  auto listed = f.service.ListProducts();
  ASSERT_FALSE(listed.has_value());
  EXPECT_TRUE(listed.error().Is(down));

  domain::Category bebidas;
  bebidas.id = "bebidas";
  bebidas.name = "Bebidas";
  f.categories->rows = {bebidas};
  EXPECT_EQ(f.service.ListCategories()->size(), 1u);
  EXPECT_EQ(f.service.GetCategory("bebidas")->name, "Bebidas");
  EXPECT_TRUE(f.service.GetCategory("x").error().Is(domain::ErrNoRows()));
}

}  // namespace
}  // namespace pos::service
