/*
 * Serves the promotion pages of the console: requests arrive through the routes Install registers,
 * become a domain::Promotion or a view model, and go on to the administration service or a
 * template. Install has to run before the first request, because it sets the console pointer that
 * pages are rendered with. A successful write answers with a redirect that carries a message,
 * while a refused creation or edit is redrawn in the same response. Export and Import go through
 * PromotionExport records, which trade this till's ids for SKUs and category names and back.
 * Between requests the handlers share just deps_.
 */
#include "handler/console/promotions/promotion_screens.h"

#include "handler/console/admin/builder_json.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>

#include "base/cancel.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "core/checkout/promotion_bounds.h"
#include "domain/json.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/forms.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/funcs.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/admin/admin_handler.h"
#include "handler/console/promotions/promotion_form.h"
#include "handler/console/promotions/promotions_bundle.h"
#include "service/admin/admin_service.h"
#include "service/promoai/promotion_ai.h"

namespace pos::handler::admin_promotions {

namespace {

// Names the section for AddSection, for rendering and for the redirects after a write; the three
// have to agree or a redirect would miss the registered section.
constexpr std::string_view kSection = "promotions";
constexpr std::string_view kNotFound = "promoción no encontrada";

// Builds the address of one promotion's builder page with a message in the query; Edit reads that
// "msg" back and shows it, so the text survives the redirect without any state on the server.
std::string EditTarget(std::string_view id, std::string_view message) {
  return screen::Target("/admin/promotions/edit/" + std::string(id), {{"msg", message}});
}

// Validity stays empty when neither date is set, so an open-ended promotion shows no range; as
// soon as one date is set, both are formatted around the dash.
view::Model ListRow(const domain::Promotion& p) {
  std::string validity;
  if (!p.valid_from.IsZero() || !p.valid_until.IsZero()) {
    validity = view::FormatDate(p.valid_from) + " — " + view::FormatDate(p.valid_until);
  }
  return {{"ID", p.id},
          {"Name", p.name},
          {"Type", p.type},
          {"Value", p.value},
          {"PromoCode", p.promo_code},
          {"Validity", validity},
          {"IsActive", p.is_active},
          {"IsManual", p.IsManual()}};
}

view::Model CategoryRow(const domain::Category& c) {
  return {{"ID", c.id}, {"Name", c.name}, {"Color", c.color}};
}

// The products a scope search or preview walks; a failed read walks none.
std::vector<domain::Product> AllProducts(service::AdminService& admin) {
  auto products = admin.ListProducts();
  return products ? std::move(*products) : std::vector<domain::Product>{};
}

std::vector<domain::Category> ActiveCategories(service::AdminService& admin) {
  // A failed read gives an empty list, so the pages still render. During an import the same
  // failure means that no category name resolves, and promotions scoped by category alone then
  // arrive switched off.
  auto categories = admin.ListCategories();
  return categories ? std::move(*categories) : std::vector<domain::Category>{};
}

// Writing JSON can throw, for instance on text that is not valid UTF-8. The fallback must itself
// be valid JSON of the shape the page's script expects, such as "null" for one object or "[]" for
// a list.
std::string DumpOr(const json::Value& v, std::string_view fallback) {
  try {
    return json::Write(v);
  } catch (...) {
    return std::string(fallback);
  }
}

std::string LowerText(std::string_view s) {
  return text::ToLower(s);
}

// The one-line count of the import, with the promotions that arrived switched off because
// their categories are not on this till.
std::string ImportMessage(int64_t created, int64_t inactive) {
  std::string message = "Promociones importadas: " + std::to_string(created);
  // `created` already includes the inactive ones: with 5 created and 2 inactive the text is
  // "Promociones importadas: 5 (2 inactivas: categoría no encontrada)". With none inactive the
  // parenthesis is left out.
  if (inactive > 0) {
    message += fmt::format(" ({} inactivas: categoría no encontrada)", inactive);
  }
  return message;
}

}  // namespace

// deps_.console is usually still null here; Install fills it in.
PromotionScreens::PromotionScreens(PromotionScreensDeps deps) : deps_(std::move(deps)) {}

// Registers the section first and the routes after it, stopping at the first failure. The section
// callback keeps `this`, so the object must stay alive and in place for as long as the console can
// call it. The import route accepts 2,097,152 bytes of file plus 65,536 for the envelope,
// 2,162,688 in all, which is why a file slightly over kImportLimit can still reach Import.
Status PromotionScreens::Install(admin::AdminHandler& console, server::Router& mux) {
  deps_.console = &console;
  // The routes that change data take every method and refuse all but POST themselves, so that a
  // link or a reload answers 405 instead of reaching the console's catch-all page.
  auto section = console.AddSection(
      std::string(kSection),
      [this](const server::Request& r, view::Model& data) { FillSection(r, data); });
  if (!section) return section;
  if (auto st = mux.HandleAll({
          {"/admin/promotions/create", screen::Bind(this, &PromotionScreens::Create)},
          {"/admin/promotions/edit/{id}", screen::Bind(this, &PromotionScreens::Edit)},
          {"/admin/promotions/delete/{id}", screen::Bind(this, &PromotionScreens::Delete)},
          {"/admin/promotions/deactivate-all",
           screen::Bind(this, &PromotionScreens::DeactivateAll)},
          {"/admin/promotions/reset-defaults",
           screen::Bind(this, &PromotionScreens::ResetDefaults)},
          {"/admin/promotions/ai-create", screen::Bind(this, &PromotionScreens::AICreate)},
          {"/admin/promotions/products/search",
           screen::Bind(this, &PromotionScreens::ProductsSearch)},
          {"/admin/promotions/scope/preview", screen::Bind(this, &PromotionScreens::ScopePreview)},
          {"/admin/promotions/export", screen::Bind(this, &PromotionScreens::Export)},
      });
      !st)
    return st;
  // The file may be larger than an ordinary form; the envelope and the other fields get room
  // beyond the part that is read.
  return mux.HandleUploadsOrOversize("/admin/promotions/import",
                                     screen::Bind(this, &PromotionScreens::Import),
                                     [] { return kImportLimit + (64u << 10); });
}

// Failed reads leave the lists empty instead of failing the page, since the console calls this
// while it renders and there is no way to return an error.
void PromotionScreens::FillSection(const server::Request&, view::Model& data) const {
  view::Model rows = view::Model::array();
  if (auto promotions = deps_.admin->ListPromotions()) {
    for (const domain::Promotion& p : *promotions) rows.push_back(ListRow(p));
  }
  view::Model categories = view::Model::array();
  for (const domain::Category& c : ActiveCategories(*deps_.admin)) {
    categories.push_back(CategoryRow(c));
  }
  data["Promotions"] = std::move(rows);
  // Counted from `data`, because `rows` has just been moved from and its size no longer means
  // anything.
  data["PromotionCount"] = data["Promotions"].size();
  data["Categories"] = std::move(categories);
  // The pointer is tested first because a till without the AI service passes null; AICreate
  // repeats the same test, as its route exists either way.
  data["AIEnabled"] = deps_.ai != nullptr && deps_.ai->Enabled();
}

// Redraws the whole section in the response to the POST instead of redirecting. No model of its
// own is passed, hence the nullptr; FillSection supplies the lists.
void PromotionScreens::RenderCreateError(const server::Request& r, server::Response& w,
                                         std::string_view error) const {
  deps_.console->RenderSection(r, w, kSection, nullptr, admin::ErrorMessage(error));
}

// Nothing is stored until the form is readable, its dates pass and its fields convert; each
// refusal returns through RenderCreateError with its own reason.
void PromotionScreens::Create(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r)) return RenderCreateError(r, w, "formulario ilegible");
  // The dates are checked on the raw form, before the promotion is filled from it, so a bad date
  // is the first thing reported.
  if (auto st = CheckPromotionFormDates(r); !st)
    return RenderCreateError(r, w, st.error().Message());
  domain::Promotion p;
  if (auto st = ReadPromotionForm(r, p); !st) return RenderCreateError(r, w, st.error().Message());
  // Runs after the form is read, so that it works on the submitted dates, and before the promotion
  // is stored. Edit does not call it: a promotion being edited keeps exactly the validity the form
  // gives.
  ApplyNewPromotionValidity(p, Time::Now());
  if (auto st = deps_.admin->CreatePromotion(p); !st) {
    return RenderCreateError(r, w, st.error().Message());
  }
  // The caller may ask to go straight on to the builder. p.id is read only after CreatePromotion
  // has succeeded, because a default-constructed promotion has no stored record to open before
  // that.
  if (r.FormValue("then_edit") == "1") {
    return screen::SeeOther(r, w,
                            EditTarget(p.id, "Promoción creada: ajusta alcance y condiciones"));
  }
  admin::RedirectToSection(r, w, kSection, "Promoción creada");
}

// One route for showing and saving. The promotion is looked up before the method matters, so an
// unknown id answers 404 to a save as well as to a view.
void PromotionScreens::Edit(const server::Request& r, server::Response& w) {
  // GET shows the builder (HEAD arrives as GET); POST saves it.
  if (r.method != "GET" && r.method != "POST") return screen::MethodNotAllowed(w, "GET, POST");
  const std::string id = r.PathValue("id");
  auto found = deps_.admin->GetPromotion(id);
  if (!found) return screen::PlainError(w, 404, kNotFound);
  if (r.method != "POST") {
    // The model is handed over by pointer and lives only for this call, so RenderSection must
    // finish with it before returning.
    view::Model form = BuilderModel(*found);
    return deps_.console->RenderSection(r, w, "promotion_edit", &form, r.Query("msg"));
  }
  // Every field is read from the form: one without the builder's fields would blank it.
  if (admin::RefuseEmptyEdit(r, w, {"name", "type"})) return;
  // Starts from the stored promotion and lays the form over it, so whatever the form does not
  // carry, the id above all, keeps its stored value. `found` is moved from here and must not be
  // read below.
  domain::Promotion p = std::move(*found);
  // A refusal redraws the builder with what was typed and the reason; nothing is stored.
  Status st = ReadPromotionForm(r, p);
  // Each step runs only if the ones before it passed, and the first failure keeps its message. The
  // form is read before the dates are checked, unlike in Create, because the redrawn builder is
  // made from `p` and needs the typed values in it.
  if (st) st = CheckPromotionFormDates(r);
  if (st) st = deps_.admin->UpdatePromotion(p);
  if (!st) {
    view::Model form = BuilderModel(p);
    return deps_.console->RenderSection(r, w, "promotion_edit", &form,
                                        admin::ErrorMessage(st.error().Message()));
  }
  admin::RedirectToSection(r, w, kSection, "Promoción actualizada");
}

void PromotionScreens::Delete(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  // A failure answers a plain 500 instead of a redirect, so the list is not shown as if the
  // deletion had happened.
  if (auto st = deps_.admin->DeletePromotion(r.PathValue("id")); !st) {
    return screen::PlainError(w, 500, admin::ErrorMessage(st.error().Message()));
  }
  admin::RedirectToSection(r, w, kSection, "Promoción eliminada");
}

void PromotionScreens::DeactivateAll(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  auto changed = deps_.admin->DeactivateAllPromotions();
  // Called before the result is looked at, so the selling screen reads its promotions afresh even
  // when the change reports an error.
  if (deps_.promotions_changed) deps_.promotions_changed();
  if (!changed) {
    return admin::RedirectToSection(r, w, kSection, admin::ErrorMessage(changed.error().Message()));
  }
  admin::RedirectToSection(r, w, kSection, "Promociones desactivadas: " + std::to_string(*changed));
}

void PromotionScreens::ResetDefaults(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  // Checked here so that an unset replace_all gets a readable message and is never handed on to be
  // called.
  if (!deps_.replace_all) {
    return admin::RedirectToSection(r, w, kSection,
                                    admin::ErrorMessage("base de datos no disponible"));
  }
  auto counts = service::ResetPromotionsToDefaults(deps_.replace_all, Time::Now());
  if (!counts) {
    return admin::RedirectToSection(r, w, kSection, admin::ErrorMessage(counts.error().Message()));
  }
  admin::RedirectToSection(
      r, w, kSection,
      fmt::format("Promociones recreadas: {} eliminadas, {} plantillas típicas creadas (inactivas)",
                  counts->deleted, counts->created));
}

// The draft is stored first and shown afterwards: the AI service returns a promotion,
// CreatePromotion saves it as it would one from the form, and the builder then opens on the saved
// record for the owner to adjust.
void PromotionScreens::AICreate(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (deps_.ai == nullptr || !deps_.ai->Enabled()) {
    return admin::RedirectToSection(
        r, w, kSection,
        admin::ErrorMessage("IA no está habilitada; configurá ai_model en setup.json"));
  }
  // Trimmed before the test, so a prompt of blanks is refused without calling the AI service.
  const std::string prompt = text::Trim(r.FormValue("ai_prompt"));
  if (prompt.empty()) {
    return admin::RedirectToSection(r, w, kSection, admin::ErrorMessage("prompt vacío"));
  }
  // r.Done() ties the generation to the request, so that it need not outlive the client waiting
  // for it.
  auto draft = deps_.ai->GeneratePromotion(r.Done(), prompt);
  if (!draft) {
    return admin::RedirectToSection(r, w, kSection, "Error IA: " + draft.error().Message());
  }
  if (auto st = deps_.admin->CreatePromotion(*draft); !st) {
    return admin::RedirectToSection(r, w, kSection, "Error guardando: " + st.error().Message());
  }
  screen::SeeOther(r, w,
                   EditTarget(draft->id, "Promoción generada por IA (revísala antes de activar)"));
}

// Lists active products that pass both filters; an empty filter lets everything through, so with
// neither set the first kSearchLimit active products are listed. The text is sought without regard
// to case in name, SKU and barcode, and one hit is enough. product_ids does not filter: it only
// marks the rows already chosen.
void PromotionScreens::ProductsSearch(const server::Request& r, server::Response& w) {
  const std::string query = screen::SearchQuery(r);
  const std::string q = LowerText(text::TrimSpace(query));
  const std::string category = text::Trim(r.Query("scope_category_id"));
  const std::set<std::string> selected = admin::ParseCSVSet(r.Query("product_ids"));

  view::Model matches = view::Model::array();
  bool truncated = false;
  for (const domain::Product& p : AllProducts(*deps_.admin)) {
    if (!p.is_active) continue;
    if (!category.empty() && p.category_id != category) continue;
    if (!q.empty() && !text::Contains(LowerText(p.name), q) &&
        !text::Contains(LowerText(p.sku), q) && !text::Contains(LowerText(p.barcode), q)) {
      continue;
    }
    // Tested after the filters and before the row is added, so `truncated` is set only when a
    // further match really exists: exactly 100 matches are listed without it, and the 101st sets
    // it and ends the walk.
    if (matches.size() == kSearchLimit) {
      truncated = true;
      break;
    }
    matches.push_back({{"ID", p.id},
                       {"Name", p.name},
                       {"SKU", p.sku},
                       {"Barcode", p.barcode},
                       {"Price", p.price.Value()},
                       {"Selected", selected.contains(p.id)}});
  }
  // Taken before `matches` is moved into the model below, because three of the entries depend on
  // it.
  const size_t count = matches.size();
  view::Model data = {{"Query", query},
                      {"CategoryID", category},
                      {"HasFilter", !category.empty() || !q.empty()},
                      {"Count", count},
                      {"Plural", count != 1},
                      {"HasProducts", count > 0},
                      {"Products", std::move(matches)},
                      {"Truncated", truncated}};
  view::RenderTemplate(w, "partials/promo_products_results.html", data);
}

// Shows which products a scope would reach. The scope is a union: a product counts when its id or
// SKU is listed or when its category is, and only once even if both hold. Inactive products are
// never matched, though they are part of TotalProducts.
void PromotionScreens::ScopePreview(const server::Request& r, server::Response& w) {
  const std::set<std::string> products = admin::ParseCSVSet(r.FormValue("product_ids"));
  const std::set<std::string> categories = admin::ParseCSVSet(r.FormValue("category_ids"));
  const std::vector<domain::Product> all = AllProducts(*deps_.admin);
  view::Model sample = view::Model::array();
  size_t count = 0;
  for (const domain::Product& p : all) {
    if (!p.is_active) continue;
    // The empty-SKU test keeps a product without a SKU from being compared at all. Unlike in the
    // search and the import, the comparison is exact as to case.
    const bool match = products.contains(p.id) || (!p.sku.empty() && products.contains(p.sku)) ||
                       categories.contains(p.category_id);
    if (!match) continue;
    count++;
    // Counting goes on after the sample is full: with 20 matches Count is 20 and Sample holds the
    // first 8.
    if (sample.size() < kPreviewSample) sample.push_back({{"Name", p.name}, {"SKU", p.sku}});
  }
  // The entries of a braced list are evaluated in order, so HasSample must stand before the entry
  // that moves `sample` away.
  view::Model data = {{"Count", count},
                      {"HasSample", !sample.empty()},
                      {"Sample", std::move(sample)},
                      {"TotalProducts", all.size()},
                      {"HasFilter", !products.empty() || !categories.empty()},
                      {"NoMatch", count == 0}};
  view::RenderTemplate(w, "partials/promo_scope_preview.html", data);
}

// Takes the promotion as an argument instead of reading it by id, so that Edit can pass either the
// stored one or the refused one with the typed values. Failed reads give the script empty lists.
view::Model PromotionScreens::BuilderModel(const domain::Promotion& p) const {
  auto products = deps_.admin->ListProducts();
  auto promotions = deps_.admin->ListPromotions();
  const std::vector<domain::Promotion> others =
      promotions ? std::move(*promotions) : std::vector<domain::Promotion>{};
  return {{"Promotion", {{"ID", p.id}, {"Name", p.name}}},
          {"PromoJSON", DumpOr(domain::ToJSON(p), "null")},
          {"ProductsJSON", admin::AssistantBuilderProductsJSON(
                               products ? *products : std::vector<domain::Product>{})},
          {"CategoriesJSON", admin::AssistantBuilderCategoriesJSON(ActiveCategories(*deps_.admin))},
          {"PromosJSON", PromotionsListJSON(others, p.id)}};
}

// Writes one promotion when "id" is given and the full list otherwise. An unknown id answers 404,
// whereas a failed read of the full list leaves it empty and the file then has no entries.
void PromotionScreens::Export(const server::Request& r, server::Response& w) {
  const std::string id = text::Trim(r.Query("id"));
  std::vector<domain::Promotion> promotions;
  std::string filename = "promociones.json";
  if (!id.empty()) {
    auto one = deps_.admin->GetPromotion(id);
    if (!one) return screen::PlainError(w, 404, kNotFound);
    // The slug holds only a-z, 0-9 and "-", so it can stand between the quotes of
    // Content-Disposition as it is.
    filename = "promo-" + FilenameSlug(one->name) + ".json";
    promotions.push_back(std::move(*one));
  } else if (auto all = deps_.admin->ListPromotions()) {
    promotions = std::move(*all);
  }
  const std::vector<domain::Product> products = AllProducts(*deps_.admin);
  const SKUByProductID skus = SKUsOf(products);
  // Not const: the loop below adds the names of categories missing from this list.
  // ToPromotionExport leaves out a category it has no name for, so this has to be finished before
  // the entries are made.
  NameByCategoryID names = NamesOf(ActiveCategories(*deps_.admin));
  // A category switched off here still names the scope, so that it cannot widen elsewhere.
  for (const domain::Promotion& p : promotions) {
    for (const std::string& category_id : text::SplitList(p.category_ids)) {
      if (names.contains(category_id)) continue;
      if (auto c = deps_.admin->GetCategory(category_id)) names[category_id] = c->name;
    }
  }
  std::vector<PromotionExport> entries;
  for (const domain::Promotion& p : promotions)
    entries.push_back(ToPromotionExport(skus, names, p));
  // The body is complete before the status and headers are set, so a failure to serialise can
  // still answer a 500.
  std::string body;
  try {
    body = WritePromotionsBundle(entries, Time::Now());
  } catch (const std::exception& e) {
    return screen::PlainError(w, 500, std::string("Error serializando: ") + e.what());
  }
  w.status = 200;
  w.Set("Content-Type", "application/json; charset=utf-8");
  w.Set("Content-Disposition", "attachment; filename=\"" + filename + "\"");
  w.Write(body);
}

namespace {

constexpr std::string_view kUseTheExport =
    "Usá el archivo exportado con 'Exportar JSON' de esta misma sección.";
// Built once at start-up; kUseTheExport is constexpr and therefore ready before this is
// initialised.
const std::string kInvalidImport = fmt::format("JSON inválido. {}", kUseTheExport);

}  // namespace

// Goes from bytes to text, to records, to promotions, and stores only at the very end, so each
// return before CreatePromotions leaves the till unchanged. The text comes from the uploaded file
// or, when that is missing or blank, from the pasted field.
void PromotionScreens::Import(const server::Request& in, server::Response& w) {
  if (!screen::RequirePost(in, w)) return;
  // A file over the limit is no export of this section.
  if (in.body_too_large) {
    return admin::RedirectToSection(in, w, kSection, admin::ErrorMessage(kInvalidImport));
  }
  // An upload route keeps its body in a file: read it back (at most the envelope's limit) and
  // parse it as any form.
  server::Request r = in;
  // The request comes in const, hence the copy: the body is loaded into it and ParseBody then
  // fills the fields and files read below.
  if (!r.body_file.empty()) {
    auto bytes = files::Read(r.body_file);
    if (bytes) {
      r.body = std::move(*bytes);
      server::ParseBody(r);
    } else {
      r.form_unreadable = true;
    }
  }
  std::string bytes;
  if (const server::FormFile* file = r.File("import_file")) {
    // Cut at kImportLimit, since the route lets through a little more than that to make room for
    // the other fields.
    bytes = file->content.substr(0, kImportLimit);
  }
  if (text::TrimSpace(bytes).empty()) bytes = r.FormValue("import_json");
  // A view into `bytes`, which must stay alive and unchanged until the text has been parsed.
  const std::string_view trimmed = text::TrimSpace(bytes);
  if (trimmed.empty()) {
    return admin::RedirectToSection(r, w, kSection, admin::ErrorMessage("JSON vacío"));
  }
  // No JSON text starts with "<", so a saved web page is recognised before parsing and gets advice
  // that fits it instead of a syntax message.
  if (trimmed.front() == '<') {
    return admin::RedirectToSection(
        r, w, kSection,
        admin::ErrorMessage("el archivo es HTML, no JSON. Volvé a exportar desde 'Exportar JSON' "
                            "(reiniciá el POS si seguís en una versión vieja) e importá ese "
                            "archivo aquí."));
  }
  // One entry the file cannot say, or out of bounds, refuses the whole file before any is
  // created: the owner mends it and imports it again, with nothing half taken in.
  auto refuse = [&](const Error& why) {
    admin::RedirectToSection(r, w, kSection,
                             admin::ErrorMessage(why.Message() + "; no se importó ninguna"));
  };
  auto parsed = ParsePromotionImport(trimmed);
  // This error means that the text as a whole is not a promotions file, so the answer points to
  // the export. Other errors concern the contents of a recognisable file and go through refuse()
  // with their own text.
  if (!parsed && parsed.error().Is(ErrNotAPromotionsFile())) {
    // Where the text breaks, when it is no JSON at all, so the owner can mend it.
    std::string shown = kInvalidImport;
    // A cause is present only when ParsePromotionImport wrapped the error with a position or
    // reason; the bare error has no more to tell than kInvalidImport does.
    if (parsed.error().HasCause()) {
      shown = fmt::format("JSON inválido: {}. {}", parsed.error().Message(), kUseTheExport);
    }
    return admin::RedirectToSection(r, w, kSection, admin::ErrorMessage(shown));
  }
  if (!parsed) return refuse(parsed.error());
  // The lookup maps are built once for the whole file, and only after it has parsed, so a refused
  // file costs no read of the catalogue.
  const ProductIDByCode products = CodesOf(AllProducts(*deps_.admin));
  const CategoryIDByName categories = IDsByNameOf(ActiveCategories(*deps_.admin));
  std::vector<domain::Promotion> incoming;
  int64_t inactive = 0;
  for (size_t i = 0; i < parsed->size(); ++i) {
    const PromotionExport& entry = (*parsed)[i];
    if (text::TrimSpace(entry.name).empty()) continue;  // a nameless entry is left out
    bool unresolved = false;
    // i + 1 is the position in the file, with skipped nameless entries counted, so a message about
    // "promoción 3" points at the third entry the owner sees there.
    auto p = ImportEntry(products, categories, entry, i + 1, &unresolved);
    if (!p) return refuse(p.error());
    // Without its categories the promotion would apply to the whole catalogue.
    if (unresolved && p->product_ids.empty()) {
      // Only a promotion left with no scope at all is switched off. With a product list it keeps
      // that narrower scope, even where a code was not found, because FromPromotionExport keeps
      // unknown codes as text.
      p->is_active = false;
      inactive++;
    }
    incoming.push_back(std::move(*p));
  }
  if (incoming.empty()) {
    return admin::RedirectToSection(r, w, kSection,
                                    admin::ErrorMessage("no se importó ninguna promoción"));
  }
  // All of them in one transaction: a failure stores none.
  if (auto st = deps_.admin->CreatePromotions(incoming); !st) return refuse(st.error());
  admin::RedirectToSection(r, w, kSection,
                           ImportMessage(static_cast<int64_t>(incoming.size()), inactive));
}

std::string PromotionsListJSON(const std::vector<domain::Promotion>& promotions,
                               std::string_view skip_id) {
  json::Value list = json::Value::array();
  for (const domain::Promotion& p : promotions) {
    // The builder offers the other promotions, so the one being edited is left out of its own
    // list.
    if (p.id == skip_id) continue;
    list.push_back({{"id", p.id}, {"name", p.name}, {"type", p.type}});
  }
  return DumpOr(list, "[]");
}

}  // namespace pos::handler::admin_promotions
