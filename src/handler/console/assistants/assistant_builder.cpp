/*
 * Serves the console's assistant list and visual builder and turns their posts into changes of the
 * shared definitions. Reads use the snapshot from Current(); each change is a callback run by
 * AssistantsStore::Update, which hands it the set to edit and reports whether that worked.
 * Callbacks pass what they found back through captured locals, so the handler can choose its
 * answer once Update returns. A successful post ends in a redirect. The registered callbacks hold
 * `this`, so the builder must live as long as the console and router can call it.
 */
#include "handler/console/assistants/assistant_builder.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "config/assistant_texts.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/screen.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/admin/builder_json.h"
#include "handler/console/assistants/assistant_form.h"
#include "service/admin/admin_service.h"

namespace pos::handler::admin {

namespace {

constexpr std::string_view kSection = "assistants";
constexpr std::string_view kNotFound = "asistente no encontrado";

// For failures of the update itself; a refusal of what was typed is shown with a plain "Error: "
// instead.
std::string SaveError(const Error& e) {
  return "Error guardando: " + e.Message();
}

}  // namespace

// `console` is kept by reference and must outlive the builder; the store and the service are
// shared.
AssistantBuilder::AssistantBuilder(AdminHandler& console,
                                   std::shared_ptr<config::AssistantsStore> assistants,
                                   std::shared_ptr<service::AdminService> admin)
    : console_(console), assistants_(std::move(assistants)), admin_(std::move(admin)) {}

// The handlers answer through the console given at construction, so the same one belongs here, or
// their section name would be registered elsewhere. A failed AddSection returns before any route
// is added.
Status AssistantBuilder::Register(AdminHandler& console, server::Router& mux) {
  auto added = console.AddSection(
      std::string(kSection),
      [this](const server::Request& r, view::Model& data) { FillSection(r, data); });
  if (!added) return added;
  return mux.HandleAll({
      {"/admin/assistants/create", screen::Bind(this, &AssistantBuilder::Create)},
      {"/admin/assistants/edit/{id}", screen::Bind(this, &AssistantBuilder::Edit)},
      {"/admin/assistants/delete/{id}", screen::Bind(this, &AssistantBuilder::Delete)},
      {"/admin/assistants/toggle/{id}", screen::Bind(this, &AssistantBuilder::Toggle)},
  });
}

void AssistantBuilder::FillSection(const server::Request&, view::Model& data) const {
  auto categories = admin_->ListCategories();
  auto products = admin_->ListProducts();
  // A failed listing counts as an empty one, so the page still appears; trigger summaries then
  // show category ids in place of names.
  const std::vector<domain::Category> cats =
      categories ? *categories : std::vector<domain::Category>{};
  view::Model rows = view::Model::array();
  for (const auto& d : assistants_->Current()->assistants) {
    rows.push_back({{"ID", d.id},
                    {"Name", d.name},
                    {"Enabled", d.enabled},
                    {"StepCount", static_cast<int64_t>(d.steps.size())},
                    {"TriggerSummary", AssistantTriggerSummary(d, cats)}});
  }
  data["Assistants"] = std::move(rows);
  view::Model cat_list = view::Model::array();
  for (const auto& c : cats) cat_list.push_back({{"ID", c.id}, {"Name", c.name}});
  data["Categories"] = std::move(cat_list);
  // Filled only when the listing worked, but the key is set either way, so the page finds an empty
  // array and not a missing key.
  view::Model product_list = view::Model::array();
  if (products) {
    for (const auto& p : *products) {
      product_list.push_back({{"ID", p.id}, {"Name", p.name}, {"SKU", p.sku}});
    }
  }
  data["Products"] = std::move(product_list);
}

// Makes a disabled assistant with one starter step and sends the user on to its edit page. The
// trigger is the master product or, without one, the lower-cased name as a category keyword:
// "Helado Doble" alone triggers on "helado doble" and gets the id "helado-doble", or
// "helado-doble-2" when that is taken.
void AssistantBuilder::Create(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  // Comes before the first FormValue, so that a form that cannot be read is not taken for one with
  // blank fields.
  if (screen::RefuseUnreadableForm(r, w)) return;
  std::string name = text::Trim(r.FormValue("name"));
  const std::string master = text::Trim(r.FormValue("master_product_id"));
  config::AssistantSource trigger;
  if (!master.empty()) {
    trigger.product_ids = {master};
    if (name.empty()) {
      // A failed lookup leaves the name blank, and the check below then refuses the form. With a
      // typed name the product is not looked up at all.
      if (auto p = admin_->GetProduct(master)) name = text::Trim(p->name);
    }
  }
  if (name.empty()) {
    return console_.RenderSection(r, w, kSection, nullptr,
                                  "Error: indica un nombre o selecciona el producto master");
  }
  // The name is held to its rule before anything is made of it (its slug, its keyword).
  config::AssistantDefinition made{"", name, false, trigger, 0, {}};
  if (auto st = config::NormalizeAssistantTexts(made); !st) {
    return console_.RenderSection(r, w, kSection, nullptr, "Error: " + st.error().Message());
  }
  // Normalizing works on `made` in place and may change the name, so the slug, the keyword and the
  // stored name all come from its result.
  name = made.name;
  if (master.empty()) trigger.category_match = {text::ToLower(name)};

  std::string id;
  auto saved = assistants_->Update([&](config::AssistantsConfig& set) {
    // Chosen inside the update, against the very set being changed: an id picked earlier could
    // have been taken by another creation in the meantime.
    id = UniqueAssistantSlug(set, name);
    config::AssistantStep first;
    first.key = "paso-1";
    first.title = "Seleccione la base";
    first.required = true;
    // 1 stands for a single choice, the value ParseAssistantSteps also gives a step whose mode is
    // not "multi".
    first.max_select = 1;
    first.adds_price = true;
    first.stock_role = "base";
    // Stored with enabled = false; it stays off until Toggle or the edit form's "enabled" box
    // turns it on.
    set.assistants.push_back({id, name, false, trigger, 0, {first}});
    return Ok();
  });
  if (!saved) return console_.RenderSection(r, w, kSection, nullptr, SaveError(saved.error()));
  screen::SeeOther(r, w, "/admin/assistants/edit/" + server::EscapePath(id));
}

// `d` is only borrowed, so the caller must keep its snapshot alive during the call, as Edit does.
// The definition goes out twice: as plain fields under "Edit" and whole, steps included, as
// "EditJSON".
void AssistantBuilder::ShowBuilder(const server::Request& r, server::Response& w,
                                   const config::AssistantDefinition& d) const {
  auto categories = admin_->ListCategories();
  auto products = admin_->ListProducts();
  const std::vector<domain::Category> cats =
      categories ? *categories : std::vector<domain::Category>{};
  const std::vector<domain::Product> prods = products ? *products : std::vector<domain::Product>{};
  // The form carries a single trigger category, so the first stored id is the one marked as
  // selected; "" matches when there is none to mark.
  const std::string trigger_category =
      d.trigger.category_ids.empty() ? "" : d.trigger.category_ids.front();
  view::Model cat_list = view::Model::array();
  for (const auto& c : cats) {
    cat_list.push_back({{"ID", c.id}, {"Name", c.name}, {"Selected", c.id == trigger_category}});
  }
  // "TriggerMatch" is joined with commas because ApplyAssistantForm splits the posted text at
  // commas again.
  view::Model edit = {{"ID", d.id},
                      {"Name", d.name},
                      {"Enabled", d.enabled},
                      {"BaseBarUnits", d.base_bar_units},
                      {"TriggerCategoryID", trigger_category},
                      {"TriggerMatch", text::Join(d.trigger.category_match, ", ")}};
  view::Model data = console_.SectionModel(r, "assistant_edit", nullptr, "");
  data["Body"]["Edit"] = std::move(edit);
  data["Body"]["Categories"] = std::move(cat_list);
  data["Body"]["EditJSON"] = config::AssistantDefinitionJSON(d);
  data["Body"]["ProductsJSON"] = AssistantBuilderProductsJSON(prods);
  data["Body"]["CategoriesJSON"] = AssistantBuilderCategoriesJSON(cats);
  console_.RenderPage(w, std::move(data));
}

// The id is looked up before the method is checked, so an unknown one answers 404 to any method.
// It is looked up again inside the update, because the set can change between the two.
void AssistantBuilder::Edit(const server::Request& r, server::Response& w) {
  const std::string id = r.PathValue("id");
  // Held for the whole call: `found` points into this snapshot, which another administrator's save
  // may replace at any moment.
  const std::shared_ptr<const config::AssistantsConfig> current = assistants_->Current();
  const config::AssistantDefinition* found = current->FindByID(id);
  if (found == nullptr) return w.Error(kNotFound, 404);
  if (r.method == "GET") return ShowBuilder(r, w, *found);
  // Only a POST saves: any other method must not overwrite a definition with an empty form.
  if (!screen::RequirePost(r, w)) return;
  if (admin::RefuseEmptyEdit(r, w, {"name"})) return;
  bool missing = false;
  // Update reports a refused form and a failed write alike as an error; this text and `missing`
  // tell them apart afterwards.
  std::string refused;
  auto saved = assistants_->Update([&](config::AssistantsConfig& set) -> Status {
    for (auto& d : set.assistants) {
      if (d.id == id) {
        // Worked on as a copy, because the form can be applied and its texts still be refused; the
        // entry in the set is replaced only when both steps pass.
        config::AssistantDefinition edited = d;
        auto st = ApplyAssistantForm(r, edited);
        if (st) st = config::NormalizeAssistantTexts(edited);
        if (!st) {
          refused = st.error().Message();
          return st;
        }
        d = std::move(edited);
        return Ok();
      }
    }
    missing = true;  // removed by another administrator meanwhile
    return Fail(std::string(kNotFound));
  });
  // Both special cases also make `saved` fail, so they are tested first; otherwise a vanished
  // record or a typing mistake would answer 500.
  if (missing) return w.Error(kNotFound, 404);
  if (!refused.empty()) {
    return console_.RenderSection(r, w, kSection, nullptr, "Error: " + refused);
  }
  if (!saved) return w.Error(SaveError(saved.error()), 500);
  RedirectToSection(r, w, kSection, "Asistente guardado");
}

void AssistantBuilder::Delete(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  const std::string id = r.PathValue("id");
  auto saved = assistants_->Update([&](config::AssistantsConfig& set) {
    // An id that is already gone erases nothing and still succeeds, so a repeated delete gets the
    // same redirect, where Toggle answers 404.
    std::erase_if(set.assistants, [&](const config::AssistantDefinition& d) { return d.id == id; });
    return Ok();
  });
  if (!saved) return w.Error(SaveError(saved.error()), 500);
  RedirectToSection(r, w, kSection, "Asistente eliminado");
}

void AssistantBuilder::Toggle(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  const std::string id = r.PathValue("id");
  bool missing = false;
  auto saved = assistants_->Update([&](config::AssistantsConfig& set) -> Status {
    for (auto& d : set.assistants) {
      if (d.id == id) {
        // Flips whatever is stored now, not a value sent by the page, so two posts in a row bring
        // the assistant back to where it was.
        d.enabled = !d.enabled;
        return Ok();
      }
    }
    missing = true;
    return Fail(std::string(kNotFound));
  });
  if (missing) return w.Error(kNotFound, 404);
  if (!saved) return w.Error(SaveError(saved.error()), 500);
  RedirectToSection(r, w, kSection, "Estado actualizado");
}

}  // namespace pos::handler::admin
