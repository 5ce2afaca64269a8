/*
 * Builds a till for handler tests by wiring a POSHandler to in-memory fakes for products,
 * categories, modifiers and promotions, while shifts and surcharges go through SQLite repositories
 * on freshly opened databases. The constructor assembles everything, and the fixture keeps shared
 * pointers to the same stores the handler received, so rows added or settings published by a test
 * reach the handler without rebuilding it. Tests seed data first, then send requests through Call
 * and inspect the response or the cart.
 */
#include "handler/till/assistant/till_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "base/files.h"
#include "repository/sqlite/shift_repository.h"
#include "support/migrated_databases.h"

namespace pos::handler::testing {

namespace {

// Throws instead of using a fatal gtest assertion, which cannot be used in a constructor or a
// function that returns a value. On success the value is moved out, so the Result is spent.
template <class T>
T Must(Result<T> r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().Message());
  return std::move(*r);
}

void MustOk(const Status& s, const char* what) {
  if (!s) throw std::runtime_error(std::string(what) + ": " + s.error().Message());
}

}  // namespace

FakeCatalogTill::FakeCatalogTill() {
  dir = folder.path();

  config::Config c;
  c.branch.id = "SUC 01";
  c.terminal.id = "Caja_1";
  c.local.data_dir = dir + "/data";
  c.local.tx_db_path = "pos-tx.db";
  c.local.mt_db_path = "pos-mt.db";
  // The directory has to exist before the databases are opened inside it.
  std::filesystem::create_directories(c.local.data_dir);
  cfg = std::make_shared<config::ConfigStore>(c, dir + "/setup.json");

  auto dbs = Must(::pos::testing::OpenMigratedDatabases(c.local.data_dir), "opening databases");
  tx = dbs.tx;
  mt = dbs.mt;

  products = std::make_shared<domain::fakes::FakeProductRepository>();
  categories = std::make_shared<domain::fakes::FakeCategoryRepository>();
  modifiers = std::make_shared<domain::fakes::FakeModifierRepository>();
  promos = std::make_shared<domain::fakes::FakePromotionRepository>();
  catalog = std::make_shared<service::CatalogService>(products, categories, modifiers);
  carts = std::make_shared<service::CartService>();
  surcharges = std::make_shared<sqlite::IceCreamSurchargeRepository>(mt);
  assistants = std::make_shared<config::AssistantsStore>(config::AssistantsConfig{},
                                                         dir + "/asistente.json");
  engine = std::make_shared<service::PromotionEngine>(promos);

  service::ShiftServiceDeps sd;
  sd.shifts = std::make_shared<sqlite::ShiftRepository>(tx);
  sd.config = cfg;
  shift = std::make_shared<service::ShiftService>(std::move(sd));

  POSHandlerDeps deps;
  deps.cfg = cfg;
  deps.catalog = catalog;
  deps.cart = carts;
  deps.shift = shift;
  deps.promo = engine;
  deps.ice_surcharge = surcharges;
  deps.assistants = assistants;
  pos = std::make_shared<POSHandler>(std::move(deps));
}

FakeCatalogTill::~FakeCatalogTill() {
  // This body runs before any member is destroyed, so both databases are closed while the
  // temporary folder member still exists.
  tx.Close();
  mt.Close();
}

void FakeCatalogTill::OpenShift() {
  domain::Shift s;
  s.id = "shift-1";
  s.terminal_id = cfg->Current()->terminal.id;
  s.cashier_id = "cashier-1";
  s.status = std::string(domain::kShiftStatusOpen);
  s.opened_at = Time::Now();
  // Writes the row straight to the database that the shift service's repository also uses,
  // bypassing the service.
  MustOk(sqlite::ShiftRepository(tx).Create(s), "opening shift");
}

void FakeCatalogTill::SetAssistants(config::AssistantsConfig set) {
  assistants->Publish(std::move(set));
}

void FakeCatalogTill::SetAssistantsJSON(const std::string& text) {
  const std::string path = dir + "/asistente-test.json";
  MustOk(files::WriteAtomic(path, text, 0600), "writing assistants");
  // Loading from disk puts the text through the real configuration loader before it is published.
  // The file is separate from the store's own asistente.json.
  SetAssistants(config::LoadAssistants(path));
}

domain::Category& FakeCatalogTill::AddCategory(std::string id, std::string name,
                                               int64_t sort_order) {
  domain::Category c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.sort_order = sort_order;
  c.is_active = true;
  categories->rows.push_back(std::move(c));
  // Refers to the stored row itself, so a test can adjust further fields after adding it.
  return categories->rows.back();
}

domain::Product& FakeCatalogTill::AddProduct(std::string id, std::string category_id,
                                             std::string name, int64_t price_pesos) {
  domain::Product p;
  // Copied, not moved, because the SKU is built from it next: id "p1" gives "SKU-p1".
  p.id = id;
  p.sku = "SKU-" + id;
  p.category_id = std::move(category_id);
  p.name = std::move(name);
  p.price = money::Amount::FromPesos(price_pesos);
  p.is_active = true;
  p.tax_rate = 1900;
  products->rows.push_back(std::move(p));
  return products->rows.back();
}

void FakeCatalogTill::AddSurcharge(const std::string& sku, const std::string& size,
                                   int64_t price_pesos) {
  MustOk(surcharges->Upsert(sku, size, money::Amount::FromPesos(price_pesos)), "surcharge");
}

server::Response FakeCatalogTill::Call(std::string method, std::string_view target,
                                       std::string_view body) {
  // An empty body selects a plain request; anything else is sent as a form.
  server::Request r = body.empty() ? server::NewRequest(std::move(method), target)
                                   : server::NewFormRequest(std::move(method), target, body);
  return router.Serve(std::move(r));
}

service::Cart FakeCatalogTill::Cart() const {
  return carts->GetCart(kCartKey);
}

size_t Count(std::string_view text, std::string_view part) {
  size_t n = 0;
  // Advancing by one character counts overlapping matches: "aa" occurs twice in "aaa". An empty
  // part matches at every position including the end, giving text.size() + 1.
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace pos::handler::testing
