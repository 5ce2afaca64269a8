/*
 * Turns count data into the JSON objects that the count templates read. ConteoPageModel creates
 * the object with the common keys, and then one of the Fill functions adds the keys of its page to
 * that same object. Keys that don't apply, such as "Selected" or "Draft", are left out rather than
 * set empty.
 */
#include "handler/reports/conteo/conteo_views.h"

#include <nlohmann/json.hpp>

#include "domain/status_labels.h"
#include "handler/common/screen/names.h"
#include "handler/reports/conteo/quantities.h"
#include "notify/messages.h"

namespace pos::handler {

namespace {

constexpr char kDash[] = "—";

// Only a truly empty text becomes the dash; one made of blanks is shown as it is.
std::string OrDash(const std::string& s) {
  return s.empty() ? kDash : s;
}

}  // namespace

std::string FormatCountTime(const Time& t) {
  // A time never set gives an empty text instead of a meaningless date.
  if (t.IsZero()) return "";
  // Sixteen characters end at the minutes: "2024-05-01 14:07:33" becomes "2024-05-01 14:07".
  return FormatPlain(t.Local()).substr(0, 16);
}

// Must come first, since it returns a fresh object that the Fill functions extend.
view::Model ConteoPageModel(const config::Config& cfg, const config::TemaConfig& tema,
                            const std::string& user, const std::string& message) {
  view::Model m = view::Model::object();
  m["Config"] = {{"Company", {{"Name", cfg.company.name}}},
                 {"Branch", {{"Name", cfg.branch.name}}}};
  m["Tema"] = {{"LogoURL", tema.logo_url}, {"LogoAlt", tema.logo_alt}};
  m["UserName"] = user;
  m["Message"] = message;
  // The prefix is the whole contract with the handler's redirects and is case-sensitive: "Error:
  // x" is marked, "Borrador descartado" is not.
  m["MessageIsError"] = message.starts_with("Error");
  return m;
}

void FillSheetModel(view::Model& m, const SheetModelInput& in) {
  view::Model list = view::Model::array();
  for (const auto& t : in.templates) {
    // Compared with the requested id, not the loaded sheet, so the choice stays marked even when
    // loading failed.
    list.push_back({{"ID", t.id}, {"Name", t.name}, {"IsSelected", t.id == in.requested}});
  }
  m["HasTemplates"] = !list.empty();
  m["Templates"] = list;
  if (!in.load_error.empty()) m["LoadError"] = in.load_error;
  // Without a sheet the model ends here, with no "Selected", "Items" or row totals.
  if (!in.sheet) return;

  const auto& tpl = in.sheet->tpl;
  m["Selected"] = {{"ID", tpl.id}, {"Name", tpl.name}, {"Description", tpl.description}};
  view::Model items = view::Model::array();
  int counted = 0;
  int number = 0;
  for (const auto& it : in.sheet->items) {
    std::string qty;
    if (in.draft) {
      auto q = in.draft->quantities.find(it.product_id);
      // ParseQuantities stores an empty field as 0, so a zero is shown as an empty field again and
      // the row does not count as done; a typed "0" comes back the same way. A stored 3.2 returns
      // as "3,2", the form the parser accepts.
      if (q != in.draft->quantities.end() && q->second != 0) qty = FormatQtyComma(q->second);
    }
    if (!qty.empty()) ++counted;
    // The "qty_" prefix must match the one ParseQuantities looks for, or the field would be
    // ignored when the form is sent.
    items.push_back({{"Number", ++number},
                     {"Field", "qty_" + it.product_id},
                     {"ProductName", it.product_name},
                     {"SKU", OrDash(it.sku)},
                     {"UOM", OrDash(it.uom)},
                     {"Qty", qty},
                     {"Counted", !qty.empty()}});
  }
  m["HasItems"] = !items.empty();
  m["Items"] = items;
  m["CountedRows"] = counted;
  m["TotalRows"] = number;
  if (in.draft) {
    m["Draft"] = true;
    m["DraftUpdatedAt"] = FormatCountTime(in.draft->updated_at);
    m["DraftUser"] = in.draft->user_name;
  }
}

void FillHistoryModel(view::Model& m, const std::vector<domain::InventoryCount>& counts,
                      const config::Config& cfg) {
  view::Model list = view::Model::array();
  for (const auto& c : counts) {
    // A draft is listed under its last save, a finished count under the moment it was counted.
    const bool draft = c.IsDraft();
    list.push_back({{"ID", c.id},
                    {"TemplateID", c.template_id},
                    {"When", FormatCountTime(draft ? c.updated_at : c.counted_at)},
                    {"TemplateName", c.template_name},
                    {"LocalCode", OrDash(screen::BranchLabel(cfg, c.local_code))},
                    {"TerminalID", OrDash(screen::TerminalLabel(cfg, c.terminal_id))},
                    {"UserName", c.user_name},
                    {"IsDraft", draft}});
  }
  m["HasCounts"] = !list.empty();
  m["Counts"] = list;
}

void FillDetailModel(view::Model& m, const service::CountWithItems& count,
                     const std::string& default_recipient, const config::Config& cfg) {
  const auto& c = count.count;
  m["Count"] = {{"ID", c.id},
                {"TemplateName", c.template_name},
                {"CountedAt", FormatCountTime(c.counted_at)},
                {"UserName", c.user_name},
                {"LocalCode", OrDash(screen::BranchLabel(cfg, c.local_code))},
                {"BranchID", OrDash(screen::BranchLabel(cfg, c.branch_id))},
                {"TerminalID", OrDash(screen::TerminalLabel(cfg, c.terminal_id))},
                {"Status", domain::CountStatusLabel(c.status)},
                {"Lines", count.items.size()}};
  view::Model items = view::Model::array();
  int number = 0;
  for (const auto& it : count.items) {
    // Quantities are written by notify::FormatQty directly, without the change to a decimal comma
    // that the sheet's input fields need.
    items.push_back({{"Number", ++number},
                     {"ProductName", it.product_name},
                     {"SKU", OrDash(it.sku)},
                     {"UOM", OrDash(it.uom)},
                     {"Qty", notify::FormatQty(it.counted_qty)}});
  }
  m["HasItems"] = !items.empty();
  m["Items"] = items;
  m["DefaultRecipient"] = default_recipient;
}

}  // namespace pos::handler
