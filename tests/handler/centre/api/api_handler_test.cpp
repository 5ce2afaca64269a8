/*
 * Drives the JSON API through a real router and compares status, content type and body text with
 * fixed expectations. In-memory fakes replace the product, category, modifier, sale and shift
 * stores; the fixture places them under the real catalog and shift services, and sales reach the
 * handler straight from their fake. Tests steer a case by changing public fields of the fakes
 * after setup, which works because the fixture and the services hold the same objects through
 * shared pointers. Bodies are compared as text, so key order, null against an empty list, and
 * omitted keys all count.
 */
#include "handler/centre/api/api_handler.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "domain/errors.h"

namespace pos::handler {
namespace {

using domain::Addon;
using domain::Category;
using domain::ModifierGroup;
using domain::ModifierOption;
using domain::Product;
using domain::Sale;
using domain::Shift;

// Fixes the date and a -3 hour offset, so expected texts can spell out "-03:00" whatever the zone
// of the machine. With nsec 500000000, 10:30 prints as "10:30:00.5-03:00"; with zero the fraction
// is left out.
Time At(int hour, int minute, int32_t nsec = 0) {
  return Time::FromCivil(Civil{2024, 3, 5, hour, minute, 0, nsec}, -3 * 3600, "-03");
}

// Carries the domain's own no-rows error, so a lookup that misses differs from a failure injected
// through `fail`.
std::unexpected<Error> NoRows() {
  return Fail(domain::ErrNoRows());
}
// Fills in interface methods these tests do not need. A route that began to depend on one would
// get an error instead of plausible empty data. The unexpected value converts both to Status and
// to Result, so one helper fits both signatures.
std::unexpected<Error> Unused() {
  return Fail("unused in these tests");
}

// GetAll, Search and GetByBarcode skip inactive products, while GetByID does not look at
// is_active. The not-found test relies on that difference.
class ApiFakeProducts : public domain::ProductRepository {
 public:
  std::vector<Product> all;  // in the store's order
  // While set, the reads that check it return this error before looking at `all`;
  // GetAllIncludingInactive ignores it.
  std::optional<Error> fail;
  // Text of the latest Search call, kept so a test can see what the handler took from the query
  // string.
  std::string searched;

  Status Create(const Product&) override { return Unused(); }
  Status Delete(const std::string&) override { return Unused(); }
  Status Update(const Product&) override { return Unused(); }
  Result<std::vector<Product>> GetAll() override {
    if (fail) return Fail(*fail);
    std::vector<Product> out;
    for (const auto& p : all)
      if (p.is_active) out.push_back(p);
    return out;
  }
  Result<std::vector<Product>> GetAllIncludingInactive() override { return all; }
  Result<Product> GetByBarcode(const std::string& barcode) override {
    if (fail) return Fail(*fail);
    for (const auto& p : all)
      if (p.is_active && p.barcode == barcode) return p;
    return NoRows();
  }
  Result<std::vector<Product>> GetByCategory(const std::string&) override { return Unused(); }
  // Returns inactive products as well, since an id lookup compares nothing but the id.
  Result<Product> GetByID(const std::string& id) override {
    if (fail) return Fail(*fail);
    for (const auto& p : all)
      if (p.id == id) return p;
    return NoRows();
  }
  // Case-sensitive substring match on name, sku or barcode. An empty text is found at position 0
  // of any string, so it matches each active product. The text is recorded before the failure
  // check, so a failing search is still visible in `searched`.
  Result<std::vector<Product>> Search(const std::string& text) override {
    searched = text;
    if (fail) return Fail(*fail);
    std::vector<Product> out;
    for (const auto& p : all) {
      if (!p.is_active) continue;
      if (p.name.find(text) != std::string::npos || p.sku.find(text) != std::string::npos ||
          p.barcode.find(text) != std::string::npos)
        out.push_back(p);
    }
    return out;
  }
};

class ApiFakeCategories : public domain::CategoryRepository {
 public:
  std::vector<Category> all;
  std::optional<Error> fail;
  Status Create(const Category&) override { return Unused(); }
  Status Delete(const std::string&) override { return Unused(); }
  Status Update(const Category&) override { return Unused(); }
  Result<std::vector<Category>> GetAll() override {
    if (fail) return Fail(*fail);
    return all;
  }
  Result<Category> GetByID(const std::string&) override { return Unused(); }
};

// Rows are linked by id: groups and add-ons by product_id, options by modifier_group_id. An id
// without rows gives an empty list, not a no-rows error.
class ApiFakeModifiers : public domain::ModifierRepository {
 public:
  std::vector<ModifierGroup> groups;
  std::vector<ModifierOption> options;
  std::vector<Addon> addons;
  // Breaks the option lookup alone, so reading a product's details can fail after the product and
  // its groups were found. The product needs a group for this to matter, because options are asked
  // for by group id.
  bool fail_options = false;
  Result<std::vector<Addon>> GetAddonsByProduct(const std::string& id) override {
    std::vector<Addon> out;
    for (const auto& a : addons)
      if (a.product_id == id) out.push_back(a);
    return out;
  }
  Result<std::vector<ModifierGroup>> GetGroupsByProduct(const std::string& id) override {
    std::vector<ModifierGroup> out;
    for (const auto& g : groups)
      if (g.product_id == id) out.push_back(g);
    return out;
  }
  Result<std::vector<ModifierOption>> GetOptionsByGroup(const std::string& id) override {
    if (fail_options) return Fail("database is locked");
    std::vector<ModifierOption> out;
    for (const auto& o : options)
      if (o.modifier_group_id == id) out.push_back(o);
    return out;
  }
};

// Single sales come from `sales` and shift lists from `by_shift`; the two are independent, so a
// sale added to one is not visible through the other.
class ApiFakeSales : public checkout::Reader {
 public:
  std::map<std::string, std::vector<Sale>> by_shift;
  std::vector<Sale> sales;
  std::optional<Error> fail;
  // Shift ids passed to GetSalesByShift, in call order and including calls that fail. An empty
  // list proves the store was not asked.
  std::vector<std::string> asked;

  checkout::FolioInfoResult FolioInfo() override { return {}; }
  Result<std::vector<Sale>> GetRecentSales(int64_t) override { return Unused(); }
  Result<Sale> GetSale(const std::string& id) override {
    if (fail) return Fail(*fail);
    for (const auto& s : sales)
      if (s.id == id) return s;
    return NoRows();
  }
  Result<std::vector<Sale>> GetSalesByShift(const std::string& id) override {
    asked.push_back(id);
    if (fail) return Fail(*fail);
    // Indexing the map inserts an empty list for an unknown shift, so a shift without sales is a
    // success with no rows, not an error.
    return by_shift[id];
  }
  Result<std::vector<Sale>> ListSales(const domain::SaleFilter&) override { return Unused(); }
  int64_t PeekNextFolio() override { return 0; }
};

class FakeShifts : public domain::ShiftRepository {
 public:
  // Empty means no open shift, and GetOpen then answers with the no-rows error.
  std::optional<Shift> open;
  std::optional<Error> fail;
  std::string asked_terminal;
  Status Close(const Shift&) override { return Unused(); }
  Status Create(const Shift&) override { return Unused(); }
  Result<std::vector<Shift>> GetAll() override { return Unused(); }
  Result<Shift> GetByID(const std::string&) override { return Unused(); }
  // Records the terminal but does not filter by it: `open` is returned whatever terminal is asked
  // for, so a test must check asked_terminal itself.
  Result<Shift> GetOpen(const std::string& terminal) override {
    asked_terminal = terminal;
    if (fail) return Fail(*fail);
    if (open) return *open;
    return NoRows();
  }
};

// The name holds <, > and & to exercise the encoder's escaping. Fields not set here still appear
// in the expected text, as "" or 0.
Product Empanada() {
  Product p;
  p.id = "p-1";
  p.category_id = "c-1";
  p.sku = "EMP-01";
  p.barcode = "7801234567890";
  p.name = "Empanada <pino> & queso";
  p.description = "Horno";
  p.uom = "unit";
  p.price = money::Amount(250000);
  p.cost = money::Amount(120050);
  p.tax_rate = 1900;
  p.type = "configurable";
  p.color = "#ff0000";
  p.sort_order = 2;
  p.category_sort_order = 1;
  p.is_active = true;
  p.created_at = At(9, 0);
  p.updated_at = At(10, 30, 500000000);
  return p;
}

const char kEmpanadaJSON[] =
    R"({"id":"p-1","category_id":"c-1","sku":"EMP-01","barcode":"7801234567890","name":"Empanada \u003cpino\u003e \u0026 queso","description":"Horno","uom":"unit","price":250000,"cost":120050,"tax_rate":1900,"type":"configurable","image_url":"","color":"#ff0000","sort_order":2,"category_sort_order":1,"is_active":true,"base_bar_units":0,"helado_size":"","helado_tipo":"","base_cat_id":"","addon_cat_id":"","created_at":"2024-03-05T09:00:00-03:00","updated_at":"2024-03-05T10:30:00.5-03:00"})";

// The amounts agree with each other: 210084 + 39916 = 250000, which is also the payment. Branch,
// company, customer and synced_at stay unset so the expected text can show their keys missing.
Sale FullSale() {
  Sale s;
  s.id = "s-1";
  s.terminal_id = "term-1";
  s.terminal_name = "Caja 1";
  s.shift_id = "sh-1";
  s.cashier_id = "ca-1";
  s.folio_number = 1001;
  s.subtotal = money::Amount(210084);
  s.tax_total = money::Amount(39916);
  s.total = money::Amount(250000);
  s.status = "completed";
  s.created_at = At(12, 0);
  s.updated_at = At(12, 0);
  domain::SaleItem item;
  item.id = "si-1";
  item.sale_id = "s-1";
  item.product_id = "p-1";
  item.product_name = "Empanada";
  item.quantity = 1;
  item.unit_price = money::Amount(250000);
  item.tax_rate = 1900;
  item.tax_amount = money::Amount(39916);
  item.subtotal = money::Amount(250000);
  item.total = money::Amount(250000);
  item.addons.push_back(
      domain::SaleItemAddon{"sa-1", "si-1", "a-1", "Pebre", money::Amount(0), 1, 0});
  item.created_at = At(12, 0);
  s.items.push_back(item);
  s.payments.push_back(domain::Payment{"pay-1", "s-1", "cash", money::Amount(250000), "",
                                       money::Amount(0), At(12, 0)});
  // Present on purpose: the expected text has "promotions":null, so the single-sale answer must
  // leave this entry out even though the store returned it.
  s.promotions.push_back(
      domain::AppliedPromotion{"ap-1", "s-1", "", "pr-1", "2x1", money::Amount(100), At(12, 0)});
  return s;
}

// Unset item modifiers appear as null while the filled add-ons appear as an array. The optional
// sale keys, such as branch_id and synced_at, are absent rather than empty.
const char kFullSaleJSON[] =
    R"({"id":"s-1","terminal_id":"term-1","terminal_name":"Caja 1","shift_id":"sh-1","cashier_id":"ca-1","folio_number":1001,"subtotal":210084,"tax_total":39916,"discount_total":0,"total":250000,"status":"completed","items":[{"id":"si-1","sale_id":"s-1","product_id":"p-1","product_name":"Empanada","sku":"","barcode":"","quantity":1,"unit_price":250000,"discount":0,"tax_rate":1900,"tax_amount":39916,"subtotal":250000,"total":250000,"modifiers":null,"addons":[{"id":"sa-1","sale_item_id":"si-1","addon_id":"a-1","name":"Pebre","price":0,"quantity":1,"base_bar_units":0}],"notes":"","sort_order":0,"created_at":"2024-03-05T12:00:00-03:00"}],"payments":[{"id":"pay-1","sale_id":"s-1","method":"cash","amount":250000,"reference":"","change_given":0,"created_at":"2024-03-05T12:00:00-03:00"}],"promotions":null,"notes":"","created_at":"2024-03-05T12:00:00-03:00","updated_at":"2024-03-05T12:00:00-03:00"})";

// Each test gets its own fakes, handler and router, so rows and injected errors do not leak from
// one test to the next.
class APIHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    products_ = std::make_shared<ApiFakeProducts>();
    categories_ = std::make_shared<ApiFakeCategories>();
    modifiers_ = std::make_shared<ApiFakeModifiers>();
    sales_ = std::make_shared<ApiFakeSales>();
    shifts_ = std::make_shared<FakeShifts>();
    config::Config cfg;
    cfg.terminal.id = "term-1";
    // The configuration is passed in as a value, and the path deliberately names a file that does
    // not exist. The terminal id set above is what the open-shift lookup must ask for.
    auto store = std::make_shared<config::ConfigStore>(cfg, "/nonexistent/setup.json");
    service::ShiftServiceDeps sd;
    sd.shifts = shifts_;
    sd.config = store;
    APIHandlerDeps deps;
    deps.catalog = std::make_shared<service::CatalogService>(products_, categories_, modifiers_);
    deps.sales = sales_;
    deps.shift = std::make_shared<service::ShiftService>(sd);
    deps.build = buildinfo::Info{"1.4.2", "abc123", "2024-03-01", "stable"};
    Build(deps);
  }
  // May be called again with changed dependencies: handler and router are both replaced, so
  // requests then reach the new handler's routes. The dependencies are kept in deps_ for a test to
  // copy and alter.
  void Build(APIHandlerDeps deps) {
    deps_ = deps;
    handler_ = std::make_unique<APIHandler>(deps);
    router_ = std::make_unique<server::Router>();
    ASSERT_TRUE(handler_->RegisterRoutes(*router_));
  }
  // Goes through the router rather than calling the handler, so path parameters, query strings and
  // route precedence are part of what is tested.
  server::Response Call(std::string_view target, std::string method = "GET") {
    return router_->Serve(server::NewRequest(std::move(method), target));
  }
  // Bodies end in one newline, added here so the expected texts can leave it out. The checks are
  // non-fatal, so a wrong status still shows the body that came with it.
  void Expect(std::string_view target, int status, const std::string& body) {
    auto res = Call(target);
    EXPECT_EQ(res.status, status) << target;
    EXPECT_EQ(res.Header("Content-Type"), "application/json") << target;
    EXPECT_EQ(res.body, body + "\n") << target;
  }

  std::shared_ptr<ApiFakeProducts> products_;
  std::shared_ptr<ApiFakeCategories> categories_;
  std::shared_ptr<ApiFakeModifiers> modifiers_;
  std::shared_ptr<ApiFakeSales> sales_;
  std::shared_ptr<FakeShifts> shifts_;
  APIHandlerDeps deps_;
  std::unique_ptr<APIHandler> handler_;
  std::unique_ptr<server::Router> router_;
};

// The list and the barcode lookup must render a product identically; the list merely adds
// brackets.
TEST_F(APIHandlerTest, ProductGolden) {
  products_->all.push_back(Empanada());
  Expect("/api/products", 200, std::string("[") + kEmpanadaJSON + "]");
  Expect("/api/products/barcode/7801234567890", 200, kEmpanadaJSON);
}

// The outer keys "Product", "ModifierGroups" and "Addons" are capitalised, unlike the keys inside
// them, and the comparison holds them to that.
TEST_F(APIHandlerTest, ProductWithDetailsGolden) {
  products_->all.push_back(Empanada());
  modifiers_->groups.push_back(ModifierGroup{"g-1", "p-1", "Salsa", 0, 1, 1, At(9, 0)});
  modifiers_->options.push_back(
      ModifierOption{"o-1", "g-1", "Pebre", money::Amount(5000), 1, true, true, At(9, 0)});
  modifiers_->addons.push_back(
      Addon{"a-1", "p-1", "Extra queso", money::Amount(50000), 1, true, At(9, 0)});
  Expect(
      "/api/products/p-1", 200,
      std::string(R"({"Product":)") + kEmpanadaJSON +
          R"(,"ModifierGroups":[{"Group":{"id":"g-1","product_id":"p-1","name":"Salsa","min_select":0,"max_select":1,"sort_order":1,"created_at":"2024-03-05T09:00:00-03:00"},"Options":[{"id":"o-1","modifier_group_id":"g-1","name":"Pebre","price_adjustment":5000,"sort_order":1,"is_default":true,"is_active":true,"created_at":"2024-03-05T09:00:00-03:00"}]}],"Addons":[{"id":"a-1","product_id":"p-1","name":"Extra queso","price":50000,"sort_order":1,"is_active":true,"created_at":"2024-03-05T09:00:00-03:00"}]})");

  // A product without groups or add-ons: both lists null.
  Product plain = Empanada();
  // The group and add-on added above belong to p-1, so p-2 also proves that rows of another
  // product are not mixed in.
  plain.id = "p-2";
  products_->all.push_back(plain);
  auto res = Call("/api/products/p-2");
  EXPECT_TRUE(res.body.ends_with(R"(,"ModifierGroups":null,"Addons":null})"
                                 "\n"))
      << res.body;
}

// Only parent_id disappears when empty; an empty color, icon or role stays as "". The icon's
// non-ASCII bytes pass through unescaped.
TEST_F(APIHandlerTest, CategoryGoldenOmitsAnEmptyParent) {
  categories_->all.push_back(
      Category{"c-1", "Bebidas", "", 1, "#00f", "🥤", "", true, At(8, 0), At(8, 0)});
  categories_->all.push_back(
      Category{"c-2", "Jugos", "c-1", 2, "", "", "composition_base", true, At(8, 0), At(8, 0)});
  Expect(
      "/api/categories", 200,
      R"([{"id":"c-1","name":"Bebidas","sort_order":1,"color":"#00f","icon":"🥤","role":"","is_active":true,"created_at":"2024-03-05T08:00:00-03:00","updated_at":"2024-03-05T08:00:00-03:00"},)"
      R"({"id":"c-2","name":"Jugos","parent_id":"c-1","sort_order":2,"color":"","icon":"","role":"composition_base","is_active":true,"created_at":"2024-03-05T08:00:00-03:00","updated_at":"2024-03-05T08:00:00-03:00"}])");
}

TEST_F(APIHandlerTest, SaleGolden) {
  sales_->sales.push_back(FullSale());
  Expect("/api/sales/s-1", 200, kFullSaleJSON);

  // Every optional key present.
  Sale s = FullSale();
  s.id = "s-2";
  s.branch_id = "b-1";
  s.branch_name = "Centro";
  s.company_id = "co-1";
  s.local_code = "L01";
  s.customer_id = "cu-1";
  s.customer_name = "Ana";
  // Emptied lists must come out as null, not as [].
  s.items.clear();
  s.payments.clear();
  s.synced_at = At(13, 0);
  sales_->sales.push_back(s);
  Expect(
      "/api/sales/s-2", 200,
      R"({"id":"s-2","terminal_id":"term-1","terminal_name":"Caja 1","branch_id":"b-1","branch_name":"Centro","company_id":"co-1","local_code":"L01","shift_id":"sh-1","cashier_id":"ca-1","customer_id":"cu-1","customer_name":"Ana","folio_number":1001,"subtotal":210084,"tax_total":39916,"discount_total":0,"total":250000,"status":"completed","items":null,"payments":null,"promotions":null,"notes":"","created_at":"2024-03-05T12:00:00-03:00","updated_at":"2024-03-05T12:00:00-03:00","synced_at":"2024-03-05T13:00:00-03:00"})");
}

// Covers how the shift is chosen, from the query or else from the open shift, and how the answer
// differs between no shift, a shift without sales and a failing store.
TEST_F(APIHandlerTest, SalesOfAShift) {
  // No shift to list: an empty list, not null.
  Expect("/api/sales", 200, "[]");
  // With no shift to use, the answer is given without touching the sales store.
  EXPECT_TRUE(sales_->asked.empty());
  // A failing shift lookup is treated like having no open shift: still 200 and [], with the error
  // text not shown.
  shifts_->fail = Error("disk I/O error");
  Expect("/api/sales", 200, "[]");

  // A shift without sales: the store's empty list is null.
  Expect("/api/sales?shift_id=sh-9", 200, "null");

  // The open shift is used when none is named; the list leaves lines, payments and
  // promotions out.
  shifts_->fail.reset();
  shifts_->open = Shift{"sh-1", "term-1", "ca-1", "open", {}, {}, {}, {}, 0, At(8, 0), {}, "", {}};
  // FullSale() has an item, a payment and a promotion, so the nulls checked below come from the
  // list leaving them out and not from missing data.
  sales_->by_shift["sh-1"] = {FullSale()};
  auto res = Call("/api/sales");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(shifts_->asked_terminal, "term-1");
  EXPECT_EQ(sales_->asked.back(), "sh-1");
  EXPECT_NE(res.body.find(R"("items":null,"payments":null,"promotions":null)"), std::string::npos)
      << res.body;
  EXPECT_TRUE(res.body.starts_with(R"([{"id":"s-1",)"));

  // When the parameter is repeated the first value wins: sh-7 is asked for, not sh-8.
  Call("/api/sales?shift_id=sh-7&shift_id=sh-8");
  EXPECT_EQ(sales_->asked.back(), "sh-7");

  // A failure of the sales store itself is reported as 500 with its text, unlike the failing shift
  // lookup above.
  sales_->fail = Error("no such table: sales");
  Expect("/api/sales?shift_id=sh-1", 500, R"({"error":"no such table: sales"})");
}

// No open shift and a failing lookup both answer {"open":false} with status 200, so a client
// cannot tell them apart here.
TEST_F(APIHandlerTest, ShiftGoldenAndClosedState) {
  Expect("/api/shift", 200, R"({"open":false})");
  shifts_->fail = Error("database is locked");
  Expect("/api/shift", 200, R"({"open":false})");
  shifts_->fail.reset();
  shifts_->open = Shift{"sh-1",   "term-1", "ca-1", "open", money::Amount(1000000), {}, {}, {}, 0,
                        At(8, 0), {},       "",     {}};
  // closed_at and synced_at are missing while unset, but empty notes stay as "" and unset amounts
  // as 0.
  Expect(
      "/api/shift", 200,
      R"({"id":"sh-1","terminal_id":"term-1","cashier_id":"ca-1","status":"open","opening_cash":1000000,"closing_cash":0,"expected_cash":0,"total_sales":0,"total_transactions":0,"opened_at":"2024-03-05T08:00:00-03:00","notes":""})");
  // Edits the shift inside the fake, so the next request sees it. Status stays "open" although
  // closed_at is set, because the handler reports the stored fields as they are.
  shifts_->open->closed_at = At(20, 0);
  shifts_->open->synced_at = At(21, 0);
  shifts_->open->notes = "cierre";
  Expect(
      "/api/shift", 200,
      R"({"id":"sh-1","terminal_id":"term-1","cashier_id":"ca-1","status":"open","opening_cash":1000000,"closing_cash":0,"expected_cash":0,"total_sales":0,"total_transactions":0,"opened_at":"2024-03-05T08:00:00-03:00","closed_at":"2024-03-05T20:00:00-03:00","notes":"cierre","synced_at":"2024-03-05T21:00:00-03:00"})");
}

TEST_F(APIHandlerTest, VersionGolden) {
  Expect("/api/version", 200,
         R"({"version":"1.4.2","commit":"abc123","build_date":"2024-03-01","channel":"stable"})");
  // Starts from the dependencies built in SetUp so that only the build information changes. Empty
  // commit, build_date and channel must then drop their keys, leaving version alone.
  APIHandlerDeps deps = deps_;
  deps.build = buildinfo::Info{"dev", "", "", ""};
  Build(deps);
  Expect("/api/version", 200, R"({"version":"dev"})");
}

// Single lookups answer 404 with a fixed text for a missing row and for a store failure alike, so
// database messages do not reach the client. The list routes behave differently and report the
// error.
TEST_F(APIHandlerTest, NotFoundTextsHideTheStore) {
  Product inactive = Empanada();
  inactive.is_active = false;
  products_->all.push_back(inactive);
  // The inactive product is found by id, not by barcode.
  EXPECT_EQ(Call("/api/products/p-1").status, 200);
  const std::string product_404 = R"({"error":"Product not found"})";
  Expect("/api/products/barcode/7801234567890", 404, product_404);
  Expect("/api/products/nope", 404, product_404);
  Expect("/api/sales/nope", 404, R"({"error":"Sale not found"})");

  // A failing read of the details is also "not found".
  modifiers_->groups.push_back(ModifierGroup{"g-1", "p-1", "Salsa", 0, 1, 1, At(9, 0)});
  // The product exists, so this 404 comes from the option lookup failing after the product was
  // read.
  modifiers_->fail_options = true;
  Expect("/api/products/p-1", 404, product_404);
  products_->fail = Error("database disk image is malformed");
  Expect("/api/products/barcode/7801234567890", 404, product_404);
  // The fake checks `fail` before searching, so this request meets the database error and not a
  // plain miss.
  sales_->fail = Error("database disk image is malformed");
  Expect("/api/sales/s-1", 404, R"({"error":"Sale not found"})");
}

// For lists the store's message is passed on in a 500, in contrast to the fixed 404 text of single
// lookups.
TEST_F(APIHandlerTest, ListsReportTheStoreError) {
  products_->fail = Error("no such table: products");
  categories_->fail = Error("no such table: categories");
  Expect("/api/products", 500, R"({"error":"no such table: products"})");
  Expect("/api/products/search?q=x", 500, R"({"error":"no such table: products"})");
  Expect("/api/categories", 500, R"({"error":"no such table: categories"})");
}

// An empty result is the literal null here, while /api/sales without a shift gives []. Clients see
// both forms, so neither should change unnoticed.
TEST_F(APIHandlerTest, EmptyListsAreNull) {
  Expect("/api/products", 200, "null");
  Expect("/api/categories", 200, "null");
  Expect("/api/products/search?q=zzz", 200, "null");
}

TEST_F(APIHandlerTest, SearchAndLiteralRoutesWinOverIds) {
  Product a = Empanada();
  Product b = Empanada();
  // Under route matching by id this product would answer /api/products/search with a details
  // object; the checks below require a list instead.
  b.id = "search";  // an id that looks like the literal route
  b.name = "Bebida";
  b.sku = "BEB";
  b.barcode = "999";
  products_->all = {a, b};
  // "7801" occurs only in the barcode of the first product, so the second one must not be in the
  // answer.
  auto res = Call("/api/products/search?q=7801");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(products_->searched, "7801");
  EXPECT_TRUE(res.body.starts_with(R"([{"id":"p-1")")) << res.body;
  EXPECT_EQ(res.body.find(R"("id":"search")"), std::string::npos);

  // A missing q becomes an empty search text, which is still passed to the store.
  Call("/api/products/search");
  EXPECT_EQ(products_->searched, "");
  // The first of two q values is used, as with shift_id.
  Call("/api/products/search?q=a&q=b");
  EXPECT_EQ(products_->searched, "a");

  auto by_barcode = Call("/api/products/barcode/999");
  EXPECT_EQ(by_barcode.status, 200);
  // The product is still reachable by its barcode; its id "search" causes trouble only as a path
  // segment after /api/products/.
  EXPECT_TRUE(by_barcode.body.starts_with(R"({"id":"search","category_id")")) << by_barcode.body;
  // "/api/products/search" is the search, never the product whose id is "search".
  EXPECT_TRUE(Call("/api/products/search").body.starts_with("["));
}

// The routes do not look at the method: POST, PUT and DELETE return what GET returns and do not
// get a 405.
TEST_F(APIHandlerTest, AnyMethodReadsTheSame) {
  products_->all.push_back(Empanada());
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    auto res = Call("/api/products/barcode/7801234567890", method);
    EXPECT_EQ(res.status, 200) << method;
    EXPECT_EQ(res.body, std::string(kEmpanadaJSON) + "\n");
  }
  EXPECT_EQ(Call("/api/shift", "POST").body, "{\"open\":false}\n");
}

}  // namespace
}  // namespace pos::handler
