/*
 * Serves the console's SAP product actions. Query and Compare start from DefaultData, overwrite
 * its form with the posted values, call SAP and hand the model to Show, which renders the page in
 * answer to the POST. BulkCopy writes the ticked products first and then runs the same comparison
 * as Compare, so its page reflects those writes. The configuration is read as a snapshot, and a
 * company or price list that differs from it is saved only after SAP has returned items. Actions
 * on a single product, and the removal of credentials, end in a redirect to the section when they
 * succeed.
 */
#include "handler/console/sap/sap_products_admin.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>

#include "base/text.h"
#include "erp/products_client.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/forms.h"
#include "handler/common/screen/screen.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/sap/sap_compare.h"
#include "handler/console/sap/sap_forms.h"
#include "service/admin/admin_service.h"

namespace pos::handler::admin {

namespace {

constexpr std::string_view kSection = "sap";
// Stands in for a price list of 0, heads the list of choices, and is what ForgetCredentials
// restores.
constexpr int64_t kDefaultPriceList = 15;
constexpr std::string_view kNoCompany = "CompanyDB es obligatorio";
constexpr std::string_view kNoCredentials =
    "las credenciales SAP no están configuradas en setup.json";

// Any text other than "all" and "not_sales", blank included, becomes "sales", so the rest of the
// code meets just these three values. FilterChoices depends on that to mark exactly one choice.
std::string NormalizeSalesFilter(std::string_view text) {
  const std::string t = text::Trim(text);
  if (t == "all" || t == "not_sales") return t;
  return "sales";
}

// A user name or password made only of white space counts as missing.
bool HasCredentials(const config::Config& cfg) {
  return !text::TrimSpace(cfg.sap.username).empty() && !text::TrimSpace(cfg.sap.password).empty();
}

// Only 0 means "not set"; a negative number passes through unchanged.
int64_t PriceListOr15(int64_t n) {
  return n == 0 ? kDefaultPriceList : n;
}

// Page and page size with their bounds.
void BoundPaging(const server::Request& r, view::Model& form) {
  int64_t page = ParseSAPInt(r.FormValue("page"), 1);
  int64_t size = ParseSAPInt(r.FormValue("page_size"), sapproducts::kDefaultPageSize);
  // The lower bounds replace the value while the upper one caps it: page -2 becomes 1, a size of 0
  // becomes the default size, and a size above kLargestPageSize becomes kLargestPageSize.
  if (page < 1) page = 1;
  if (size < 1) size = sapproducts::kDefaultPageSize;
  if (size > sapproducts::kLargestPageSize) size = sapproducts::kLargestPageSize;
  form["Page"] = page;
  form["PageSize"] = size;
}

// Builds the options of the price list selector. It can be called with an empty vector, so the
// page has a selector before SAP has been asked for its lists, or when that request fails.
view::Model PriceListChoices(const std::vector<sapproducts::PriceList>& lists, int64_t chosen) {
  view::Model out = view::Model::array();
  // The default list is put first by hand and does not depend on SAP returning it.
  out.push_back({{"Value", kDefaultPriceList},
                 {"Label", "15 - Lista por defecto"},
                 {"Selected", chosen == kDefaultPriceList}});
  for (const auto& l : lists) {
    // Already added above; without this skip, a SAP answer containing list 15 would show it twice.
    if (l.price_list_no == kDefaultPriceList) continue;
    out.push_back({{"Value", l.price_list_no},
                   {"Label", fmt::format("{} - {}", l.price_list_no, l.price_list_name)},
                   {"Selected", chosen == l.price_list_no}});
  }
  return out;
}

// Turns the filter text into one flag per choice. It must run again after each change of
// SalesFilter, otherwise the flags still describe the previous value; Query and CompareForm
// therefore call it after overwriting the form. SalesFilter has to be present as a string, since
// get<std::string>() throws on other types.
void FilterChoices(view::Model& form) {
  const std::string f = form["SalesFilter"].get<std::string>();
  form["FilterSales"] = f == "sales";
  form["FilterAll"] = f == "all";
  form["FilterNotSales"] = f == "not_sales";
}

std::unique_ptr<sapproducts::Client> NewClient(const config::Config& cfg,
                                               const std::string& company_db) {
  // The company comes from the caller and not from the configuration, because the posted company
  // may not have been saved yet.
  return std::make_unique<sapproducts::Client>(cfg.sap.service_layer_v1_url,
                                               cfg.sap.service_layer_v2_url, company_db,
                                               cfg.SAPUserName(), cfg.SAPPassword());
}

// Reads a price given in whole hundredths, so "1250" gives 1250. Text that does not parse gives 0.
int64_t ReadCents(std::string_view text) {
  return screen::ParseWholeNumber(text::Trim(text)).value_or(0);
}

}  // namespace

// The console is held by reference and must outlive this object; the configuration store and the
// admin service are shared.
SAPProductsAdmin::SAPProductsAdmin(AdminHandler& console, std::shared_ptr<config::ConfigStore> cfg,
                                   std::shared_ptr<service::AdminService> admin)
    : console_(console), cfg_(std::move(cfg)), admin_(std::move(admin)) {}

Status SAPProductsAdmin::Register(server::Router& mux) {
  // The handlers are bound to this object, so it has to stay alive for as long as the router can
  // call them.
  return mux.HandleAll({
      {"/admin/sap/products", screen::Bind(this, &SAPProductsAdmin::Query)},
      {"/admin/sap/compare", screen::Bind(this, &SAPProductsAdmin::Compare)},
      {"/admin/sap/products/bulk-copy", screen::Bind(this, &SAPProductsAdmin::BulkCopy)},
      {"/admin/sap/products/copy", screen::Bind(this, &SAPProductsAdmin::Copy)},
      {"/admin/sap/pos-products/{id}/deactivate",
       screen::Bind(this, &SAPProductsAdmin::Deactivate)},
      {"/admin/sap/pos-products/{id}/delete", screen::Bind(this, &SAPProductsAdmin::Delete)},
      {"/admin/sap/credentials/delete", screen::Bind(this, &SAPProductsAdmin::ForgetCredentials)},
  });
}

// Gives the model every key that a result would fill, with empty lists and zero counts. An action
// that stops early can thus pass the model to Show as it is.
view::Model SAPProductsAdmin::DefaultData() const {
  const auto cfg = cfg_->Current();
  view::Model form = {{"CompanyDB", cfg->sap.company_db},
                      {"Search", ""},
                      {"PriceList", PriceListOr15(cfg->sap.price_list)},
                      {"SalesFilter", "sales"},
                      {"Page", 1},
                      {"PageSize", sapproducts::kDefaultPageSize},
                      {"HasCredentials", HasCredentials(*cfg)}};
  FilterChoices(form);
  // Read before the form is moved into the result on the next line; afterwards the form no longer
  // holds its values.
  const int64_t chosen = form["PriceList"].get<int64_t>();
  return {{"Form", std::move(form)},
          {"Products", view::Model::array()},
          {"PriceLists", PriceListChoices({}, chosen)},
          {"CompareRows", view::Model::array()},
          {"CompareStats",
           {{"TotalSAP", 0},
            {"TotalPOS", 0},
            {"OK", 0},
            {"MissingInPOS", 0},
            {"MissingInSAP", 0},
            {"PriceMismatch", 0}}},
          {"Queried", false},
          {"Compared", false},
          {"HasNext", false},
          {"HasPrevious", false},
          {"NextPage", 2},
          {"PreviousPage", 0}};
}

void SAPProductsAdmin::Show(const server::Request& r, server::Response& w, view::Model sap,
                            std::string_view message) const {
  view::Model data = console_.SectionModel(r, kSection, nullptr, message);
  // Set after SectionModel has built the page, so this model is the one shown under "SAP",
  // whatever the section put there.
  data["Body"]["SAP"] = std::move(sap);
  console_.RenderPage(w, std::move(data));
}

Status SAPProductsAdmin::SaveQueryDefaults(const std::string& company_db,
                                           int64_t price_list) const {
  // The lambda changes just these two fields of the SAP settings it is given; the addresses,
  // credentials and sales settings stay as they are.
  return cfg_->UpdateSAP([&](config::SAPConfig& sap) {
    sap.company_db = company_db;
    sap.price_list = PriceListOr15(price_list);
    return Ok();
  });
}

// Shows one page of SAP items. The posted values go into the form before any check, so an error
// page still shows what the user typed.
void SAPProductsAdmin::Query(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r))
    return Show(r, w, DefaultData(), ErrorMessage("formulario ilegible"));
  const auto cfg = cfg_->Current();
  // DefaultData supplies the keys that the form does not post, such as HasCredentials.
  view::Model data = DefaultData();
  view::Model& form = data["Form"];
  form["CompanyDB"] = text::Trim(r.FormValue("company_db"));
  form["Search"] = text::Trim(r.FormValue("search"));
  // A parsed 0 becomes 15 here, so the form, the SAP request and the saved setting all use the
  // same number.
  form["PriceList"] = PriceListOr15(ParseSAPInt(r.FormValue("price_list"), 0));
  form["SalesFilter"] = NormalizeSalesFilter(r.FormValue("sales_filter"));
  BoundPaging(r, form);
  FilterChoices(form);
  data["Queried"] = true;
  // These are copies taken out of the model, so they remain usable after data has been moved into
  // Show.
  const std::string company = form["CompanyDB"].get<std::string>();
  const std::string search = form["Search"].get<std::string>();
  const int64_t price_list = form["PriceList"].get<int64_t>();
  const int64_t page = form["Page"].get<int64_t>();
  data["PriceLists"] = PriceListChoices({}, price_list);
  // Both checks come before the client is built, so a form without a company, or a setup without
  // credentials, causes no call to SAP.
  if (company.empty()) return Show(r, w, std::move(data), ErrorMessage(kNoCompany));
  if (!HasCredentials(*cfg)) return Show(r, w, std::move(data), ErrorMessage(kNoCredentials));

  // A search gets 90 seconds instead of 45 because it walks through SAP's pages rather than
  // fetching one. The context also carries the request's cancel signal, and the price list request
  // below uses the same context.
  const auto ctx =
      erp::CallContext::WithTimeout(std::chrono::seconds(search.empty() ? 45 : 90), r.cancel.get());
  auto client = NewClient(*cfg, company);
  auto items = client->ProductsPage(ctx, static_cast<int>(page),
                                    static_cast<int>(form["PageSize"].get<int64_t>()),
                                    form["SalesFilter"].get<std::string>(), search, price_list);
  if (!items) return Show(r, w, std::move(data), ErrorMessage(items.error().Message()));
  view::Model products = view::Model::array();
  for (const auto& p : items->products) {
    // SAP's price is a decimal number and is shown as text with two decimals, so 12.5 becomes
    // "12.50". Sales is true only for the exact text "tYES".
    products.push_back({{"ItemCode", p.item_code},
                        {"ItemName", p.item_name},
                        {"Price", fmt::format("{:.2f}", p.price)},
                        {"PriceList", p.price_list},
                        {"Currency", p.currency},
                        {"Sales", p.sales_item == "tYES"}});
  }
  data["Products"] = std::move(products);
  data["ProductCount"] = static_cast<int64_t>(items->products.size());
  data["HasNext"] = items->more;
  data["HasPrevious"] = page > 1;
  // Computed from the bounded page: on page 1 PreviousPage is 0 and HasPrevious is false, so the
  // number is meaningful only together with that flag.
  data["NextPage"] = page + 1;
  data["PreviousPage"] = page - 1;
  // The lists are an extra. If this call fails, the selector built earlier from the default list
  // stays and the products are still shown.
  if (auto lists = client->PriceLists(ctx))
    data["PriceLists"] = PriceListChoices(*lists, price_list);

  // Saves only on a difference, so repeating a query does not rewrite the file. With 0 stored and
  // 15 in use, 15 != 0 causes one save, and the next query finds them equal.
  if (company != cfg->sap.company_db || price_list != cfg->sap.price_list) {
    if (auto saved = SaveQueryDefaults(company, price_list); !saved) {
      // The products are already in the model, so a failed save still shows them, together with
      // the error.
      return Show(r, w, std::move(data),
                  "Error guardando configuración SAP: " + saved.error().Message());
    }
  }
  Show(r, w, std::move(data),
       search.empty() ? "Productos SAP consultados"
                      : "Búsqueda SAP completada recorriendo la paginación");
}

// Builds the model for a comparison from the posted form without calling SAP. RunComparison then
// needs its CompanyDB and PriceList. BulkCopy uses it too, so its page keeps the posted choices.
view::Model SAPProductsAdmin::CompareForm(const server::Request& r) const {
  const auto cfg = cfg_->Current();
  view::Model data = DefaultData();
  view::Model& form = data["Form"];
  form["CompanyDB"] = text::Trim(r.FormValue("company_db"));
  form["Search"] = text::Trim(r.FormValue("search"));
  // Passes the saved price list to ParseSAPInt as the second argument, where Query passes 0.
  form["PriceList"] = PriceListOr15(ParseSAPInt(r.FormValue("price_list"), cfg->sap.price_list));
  form["SalesFilter"] = NormalizeSalesFilter(r.FormValue("sales_filter"));
  BoundPaging(r, form);
  FilterChoices(form);
  data["Compared"] = true;
  data["PriceLists"] = PriceListChoices({}, form["PriceList"].get<int64_t>());
  return data;
}

// Returns an empty string on success and the error text otherwise. The rows are filled only once
// both sides have been read, so an earlier failure leaves the empty rows and zero counts of
// DefaultData in place.
std::string SAPProductsAdmin::RunComparison(const server::Request& r, view::Model& data) const {
  const auto cfg = cfg_->Current();
  const std::string company = data["Form"]["CompanyDB"].get<std::string>();
  const int64_t price_list = data["Form"]["PriceList"].get<int64_t>();
  if (company.empty()) return std::string(kNoCompany);
  if (!HasCredentials(*cfg)) return std::string(kNoCredentials);
  const auto ctx = erp::CallContext::WithTimeout(std::chrono::seconds(90), r.cancel.get());
  auto client = NewClient(*cfg, company);
  // The comparison asks for "sales" items whatever filter the form holds, and reads at most
  // kDefaultItemLimit of them instead of a single page.
  auto items = client->ProductsAll(ctx, "sales", price_list, sapproducts::kDefaultItemLimit);
  if (!items) return items.error().Message();
  if (auto lists = client->PriceLists(ctx))
    data["PriceLists"] = PriceListChoices(*lists, price_list);
  auto products = admin_->ListProducts();
  if (!products) return "leyendo productos POS: " + products.error().Message();
  const SAPComparison c = CompareSAPWithPOS(*items, *products);
  view::Model rows = view::Model::array();
  for (size_t n = 0; n < c.rows.size(); ++n) {
    const SAPCompareRow& row = c.rows[n];
    // N is the row's position, starting at 0. Copyable covers a SAP item that the till lacks or
    // holds at another price; POSOnly covers the opposite case, a till product without a SAP item.
    // A row present on both sides with equal prices is neither.
    rows.push_back({{"N", static_cast<int64_t>(n)},
                    {"Code", row.code},
                    {"SAPName", row.sap_name},
                    {"SAPPrice", row.sap_price_cents},
                    {"SAPPriceCents", row.sap_price_cents},
                    {"SAPSalesItem", row.sap_sales_item},
                    {"POSID", row.pos_id},
                    {"POSName", row.pos_name},
                    {"POSPrice", row.pos_price},
                    {"POSActive", row.pos_active},
                    {"SAPExists", row.sap_exists},
                    {"POSExists", row.pos_exists},
                    {"PriceMatches", row.price_matches},
                    {"Copyable", row.sap_exists && (!row.pos_exists || !row.price_matches)},
                    {"POSOnly", row.pos_exists && !row.sap_exists},
                    {"Status", row.status},
                    {"RowClass", row.row_class}});
  }
  data["CompareRows"] = std::move(rows);
  data["CompareStats"] = {{"TotalSAP", c.stats.total_sap},
                          {"TotalPOS", c.stats.total_pos},
                          {"OK", c.stats.ok},
                          {"MissingInPOS", c.stats.missing_in_pos},
                          {"MissingInSAP", c.stats.missing_in_sap},
                          {"PriceMismatch", c.stats.price_mismatch}};
  data["Form"]["HasCredentials"] = true;
  // Done last, so a company or price list for which SAP returned no usable answer does not become
  // the default. A failure here is reported although the rows are already filled.
  if (company != cfg->sap.company_db || price_list != cfg->sap.price_list) {
    if (auto saved = SaveQueryDefaults(company, price_list); !saved) {
      return "guardando configuración SAP: " + saved.error().Message();
    }
  }
  return "";
}

void SAPProductsAdmin::Compare(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r))
    return Show(r, w, DefaultData(), ErrorMessage("formulario ilegible"));
  view::Model data = CompareForm(r);
  const std::string failed = RunComparison(r, data);
  Show(r, w, std::move(data), failed.empty() ? "Comparación SAP/POS lista" : ErrorMessage(failed));
}

// Copies the ticked rows one by one and carries on after a failure, so one bad product does not
// hold back the others. Copies already made are not undone.
void SAPProductsAdmin::BulkCopy(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r))
    return Show(r, w, DefaultData(), ErrorMessage("formulario ilegible"));
  std::vector<std::string> selected;
  // The field "selected" occurs once per ticked row, so the whole range is read, not only its
  // first value.
  auto [first, last] = r.form.equal_range("selected");
  for (auto it = first; it != last; ++it) selected.push_back(it->second);
  if (selected.empty()) {
    view::Model data = CompareForm(r);
    RunComparison(r, data);  // shown again; its failure is not the point here
    return Show(r, w, std::move(data), "Error: selecciona al menos un producto");
  }
  int64_t done = 0, failed = 0;
  std::set<std::string> handled;
  for (const auto& n : selected) {
    // A repeated value is handled once: "3", "3", "5" makes two copies, not three, and keeps the
    // count right.
    if (!handled.insert(n).second) continue;
    // The selected value is the suffix of the row's other fields: "3" reads code_3, name_3 and
    // price_cents_3. What is copied is therefore what the form posted, with no new request to SAP.
    const std::string code = text::Trim(r.FormValue("code_" + n));
    const std::string name = text::Trim(r.FormValue("name_" + n));
    const money::Amount price(ReadCents(r.FormValue("price_cents_" + n)));
    if (admin_->CreateSAPProduct(code, name, price)) {
      ++done;
    } else {
      ++failed;
    }
  }
  // Must follow the copies, since RunComparison reads the till's products afresh and would
  // otherwise list the new ones as missing.
  view::Model data = CompareForm(r);
  const std::string compare_error = RunComparison(r, data);
  std::string message;
  if (!compare_error.empty()) {
    message = fmt::format("Sincronizados {} productos. Error actualizando comparación: {}", done,
                          compare_error);
  } else {
    message = fmt::format("Sincronizados {} productos", done);
    if (failed > 0) message += fmt::format(" (errores: {})", failed);
  }
  Show(r, w, std::move(data), message);
}

// Copies one item from the posted fields and redirects, so neither SAP nor the comparison is run
// again.
void SAPProductsAdmin::Copy(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r))
    return RedirectToSection(r, w, kSection, ErrorMessage("formulario ilegible"));
  auto created =
      admin_->CreateSAPProduct(text::Trim(r.FormValue("code")), text::Trim(r.FormValue("name")),
                               money::Amount(ReadCents(r.FormValue("price_cents"))));
  if (!created) return RedirectToSection(r, w, kSection, ErrorMessage(created.error().Message()));
  RedirectToSection(r, w, kSection, "Producto sincronizado desde SAP");
}

void SAPProductsAdmin::Deactivate(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  // Only the id in the path is used, so there is no form to check. DeleteProduct is the call
  // reported as a deactivation; Delete below uses HardDeleteProduct and reports a removal.
  if (auto done = admin_->DeleteProduct(r.PathValue("id")); !done) {
    return RedirectToSection(r, w, kSection, ErrorMessage(done.error().Message()));
  }
  RedirectToSection(r, w, kSection, "Producto desactivado del POS");
}

void SAPProductsAdmin::Delete(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (auto done = admin_->HardDeleteProduct(r.PathValue("id")); !done) {
    return RedirectToSection(r, w, kSection, ErrorMessage(done.error().Message()));
  }
  RedirectToSection(r, w, kSection, "Producto eliminado del POS");
}

void SAPProductsAdmin::ForgetCredentials(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  // Starts from a new SAPConfig instead of clearing fields one by one, so company, user, password
  // and sales settings all return to their initial values. Only the two addresses are carried
  // over, and the price list is set to 15.
  auto saved = cfg_->UpdateSAP([](config::SAPConfig& sap) {
    config::SAPConfig empty;
    // A blank address is replaced by the default; any other is kept exactly as stored, since
    // trimming is used only for the test.
    empty.service_layer_v1_url = text::TrimSpace(sap.service_layer_v1_url).empty()
                                     ? sapproducts::DefaultV1URL()
                                     : sap.service_layer_v1_url;
    empty.service_layer_v2_url = text::TrimSpace(sap.service_layer_v2_url).empty()
                                     ? sapproducts::DefaultV2URL()
                                     : sap.service_layer_v2_url;
    empty.price_list = kDefaultPriceList;
    // Comes last because the addresses above are still read from the old value.
    sap = std::move(empty);
    return Ok();
  });
  if (!saved) return Show(r, w, DefaultData(), ErrorMessage(saved.error().Message()));
  RedirectToSection(r, w, kSection, "Credenciales SAP eliminadas");
}

}  // namespace pos::handler::admin
