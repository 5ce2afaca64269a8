/*
 * Turns domain records into the JSON objects that the catalogue templates read, and builds the
 * option lists and echoed form values that go with them. The record views copy the stored fields
 * and add what a template cannot work out: labels for stored codes, signed quantities, editable
 * money and rate texts, and a note on prices with cents. The fixed select lists go through
 * Options, which marks the choice equal to the selected value; CategoryOptions builds the same
 * shape from records. No state is kept between calls, so the functions can be used in any order.
 * Several stored codes appear both in a label function and in an option list, and the two have to
 * be changed together.
 */
#include "handler/console/catalog/catalog_views.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "domain/roles.h"
#include "handler/common/view/funcs.h"
#include "service/cart/line_factory.h"

namespace pos::handler::admin_catalog {

namespace {

// An unset time shows as blank instead of as a meaningless date; a set one is converted to local
// time first.
std::string TimeText(const Time& t) {
  return t.IsZero() ? "" : FormatPlain(t.Local());
}

// A method without a terminal, or with a code not listed here, shows a dash.
std::string_view TerminalLabel(std::string_view terminal) {
  if (terminal == "transbank") return "Transbank";
  if (terminal == "mpago") return "Mercado Pago";
  if (terminal == "mpago_qr") return "Mercado Pago QR";
  return "—";
}

// An unlisted type is shown as stored. In that case the result is a view into the caller's string,
// so it must be used while that string lives; HistoryView copies it into JSON at once.
std::string_view MovementLabel(std::string_view type) {
  if (type == "adjustment") return "Ajuste";
  if (type == "purchase") return "Compra";
  if (type == "return") return "Devolución";
  if (type == "initial") return "Inicial";
  if (type == "sale") return "Venta";
  return type;
}

// Only positive amounts need a sign added: 3 gives "+3", 0 gives "0", and -2 already carries its
// own.
std::string Signed(int64_t v) {
  return v > 0 ? "+" + std::to_string(v) : std::to_string(v);
}

// "$995,50": an amount with its hundredths, as the console quotes a stored price.
std::string WithCents(money::Amount a) {
  const int64_t v = a.Value();
  // Negated as unsigned, because negating the smallest int64_t would overflow. For -99550 this
  // gives 99550, which prints as "-$995,50".
  const uint64_t abs = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return fmt::format("{}${},{:02}", v < 0 ? "-" : "", text::GroupDigits(abs / 100), abs % 100);
}

// Said beside a price with cents: the till charges it in whole pesos, and how much that is.
std::string ChargedNote(money::Amount price) {
  // A whole price such as 99500 needs no note; 99550 gets one. The charged figure comes from
  // service::LinePrice instead of being rounded here, so the note follows the cart's own rule.
  if (price.Value() % 100 == 0) return "";
  return "Precio con centavos (" + WithCents(price) + "): la caja lo cobra en pesos enteros, " +
         service::LinePrice(price).CLPString() + ".";
}

}  // namespace

// The remainder test holds for negative amounts too: -50 % 100 is -50, not zero, so its hundredths
// are kept.
std::string MoneyInput(money::Amount a) {
  return a.Value() % 100 == 0 ? std::to_string(a.Pesos()) : a.String();
}

std::string PercentInput(int64_t hundredths) {
  const bool negative = hundredths < 0;
  // The magnitude is taken as unsigned, as in WithCents, so the smallest int64_t does not
  // overflow.
  const uint64_t v = negative ? 0 - static_cast<uint64_t>(hundredths) : hundredths;
  std::string out = (negative ? "-" : "") + std::to_string(v / 100);
  if (const uint64_t cents = v % 100; cents != 0) {
    // Writes the decimals without a trailing zero but keeps a leading one: 1250 leaves 50 and
    // gives ",5", 1905 leaves 5 and gives ",05", 1925 gives ",25".
    out += cents % 10 == 0 ? "," + std::to_string(cents / 10)
                           : (cents < 10 ? ",0" : ",") + std::to_string(cents);
  }
  return out;
}

// Price and Cost go out as raw hundredths for display and again as text for the form fields.
// Search joins name, SKU and barcode into one text to match against, and PickerLabel leaves out
// the barcode when there is none.
view::Model ProductView(const domain::Product& p) {
  return {{"ID", p.id},
          {"Name", p.name},
          {"SKU", p.sku},
          {"Barcode", p.barcode},
          {"CategoryID", p.category_id},
          {"Type", p.type},
          {"UOM", p.uom},
          {"Description", p.description},
          {"Price", p.price.Value()},
          {"PriceInput", MoneyInput(p.price)},
          {"PriceNote", ChargedNote(p.price)},
          {"Cost", p.cost.Value()},
          {"CostInput", MoneyInput(p.cost)},
          {"TaxRate", PercentInput(p.tax_rate)},
          {"SortOrder", p.sort_order},
          {"CategorySortOrder", p.category_sort_order},
          {"BaseBarUnits", p.base_bar_units},
          {"BaseBarsInput", view::BaseBarsInput(p.base_bar_units)},
          {"IceCreamSize", p.ice_cream_size},
          {"Color", p.color},
          {"ImageURL", p.image_url},
          {"IsActive", p.is_active},
          {"Search", p.name + " " + p.sku + " " + p.barcode},
          {"PickerLabel", p.barcode.empty() ? p.name + " — " + p.sku
                                            : p.name + " — " + p.sku + " — " + p.barcode}};
}

// The stock figures and Low are set only when the map has the product, so a template must test
// HasStock before reading them.
view::Model ProductWithStockView(const domain::Product& p,
                                 const std::map<std::string, domain::Stock>& stock) {
  view::Model v = ProductView(p);
  if (auto it = stock.find(p.id); it != stock.end()) {
    v["HasStock"] = true;
    v["StockFisico"] = it->second.stock_fisico;
    v["StockLogico"] = it->second.stock_logico;
    // Judged on stock_fisico, not stock_logico, and inclusive: 5 is low, 6 is not.
    v["Low"] = it->second.stock_fisico <= kLowStock;
  } else {
    v["HasStock"] = false;
  }
  return v;
}

// An unlisted role is shown as stored. The string_view conversion gives the chain of literals and
// the stored text one common type.
view::Model CategoryView(const domain::Category& c) {
  return {{"ID", c.id},
          {"Name", c.name},
          {"Role", c.role},
          {"RoleLabel", c.role == "composition_base"    ? "Base composición"
                        : c.role == "composition_addon" ? "Addon composición"
                        : c.role.empty()                ? "Normal"
                                                        : std::string_view(c.role)},
          {"Color", c.color},
          {"Icon", c.icon},
          {"SortOrder", c.sort_order},
          {"IsActive", c.is_active}};
}

view::Model CashierView(const domain::Cashier& c) {
  return {{"ID", c.id},
          {"Name", c.name},
          {"Role", c.role},
          {"RoleLabel", domain::RoleLabel(c.role)},
          {"IsActive", c.is_active}};
}

view::Model CustomerView(const domain::Customer& c) {
  return {{"ID", c.id},       {"Name", c.name},   {"TaxID", c.tax_id},
          {"Email", c.email}, {"Phone", c.phone}, {"IsVIP", c.is_vip}};
}

// Terminal keeps the stored code and TerminalLabel its readable name; Code is the record's
// `method`.
view::Model PaymentMethodView(const domain::PaymentMethodInfo& m) {
  return {{"ID", m.id},
          {"Code", m.method},
          {"Label", m.label},
          {"Icon", m.icon},
          {"Color", m.color},
          {"Terminal", m.terminal},
          {"TerminalLabel", TerminalLabel(m.terminal)},
          {"SortOrder", m.sort_order},
          {"QuickAccess", m.quick_access},
          {"RequiresReference", m.requires_reference},
          {"IsActive", m.is_active}};
}

view::Model StockView(const domain::Stock& s) {
  return {{"StockFisico", s.stock_fisico},
          {"StockLogico", s.stock_logico},
          {"UpdatedAt", TimeText(s.updated_at)}};
}

// Reference is "-" only when both parts are empty; otherwise type and id are joined with a colon,
// as in "sale:42".
view::Model HistoryView(const domain::StockHistory& h) {
  return {{"ProductID", h.product_id},
          {"CreatedAt", h.created_at.IsZero() ? "" : FormatPlain(h.created_at.Local())},
          {"Type", h.type},
          {"TypeLabel", MovementLabel(h.type)},
          {"Quantity", Signed(h.quantity)},
          {"Before", h.stock_anterior},
          {"Current", h.stock_actual},
          {"After", h.stock_posterior},
          {"Reference", h.reference_type.empty() && h.reference_id.empty()
                            ? std::string("-")
                            : h.reference_type + ":" + h.reference_id},
          {"Notes", h.notes}};
}

// Keeps the order given. A `selected` that matches no value marks nothing, and a browser then
// shows the first choice of a drop-down.
view::Model Options(std::initializer_list<std::pair<std::string_view, std::string_view>> choices,
                    std::string_view selected) {
  view::Model out = view::Model::array();
  for (const auto& [value, label] : choices) {
    out.push_back({{"Value", value}, {"Label", label}, {"Selected", value == selected}});
  }
  return out;
}

view::Model ProductTypeOptions(std::string_view selected) {
  return Options(
      {{"simple", "Simple"}, {"configurable", "Configurable"}, {"composite", "Compuesto"}},
      selected);
}

// The values after the first are the size keys of kSizeColumns in the surcharge table; a new size
// belongs in both lists.
view::Model SizeProfileOptions(std::string_view selected) {
  return Options({{"", "Sin perfil"},
                  {"simple", "Simple"},
                  {"mediano", "Mediano"},
                  {"doble", "Doble"},
                  {"triple", "Triple"},
                  {"togo_small", "ToGo Small"},
                  {"togo_big", "ToGo Big"}},
                 selected);
}

// CategoryView labels these same codes for the category list.
view::Model CategoryRoleOptions(std::string_view selected) {
  return Options({{"", "Normal"},
                  {"composition_base", "Base composición"},
                  {"composition_addon", "Addon composición"}},
                 selected);
}

view::Model CashierRoleOptions(std::string_view selected) {
  return Options({{"cajero", "Cajero (vender, jornada, historial)"},
                  {"admin", "Administrador (todo, salvo borrar/restaurar BD)"}},
                 selected);
}

// The codes must also be known to TerminalLabel and ParsePaymentTerminalFormValue; one added only
// here would be read back from the form as no terminal.
view::Model TerminalOptions(std::string_view selected) {
  return Options({{"", "Sin terminal"},
                  {"transbank", "Transbank"},
                  {"mpago", "Mercado Pago"},
                  {"mpago_qr", "Mercado Pago QR"}},
                 selected);
}

// Sales are labelled in the history but not offered here as a movement to enter by hand.
view::Model MovementTypeOptions() {
  return Options({{"adjustment", "Ajuste"},
                  {"purchase", "Compra"},
                  {"return", "Devolución"},
                  {"initial", "Inicial"}},
                 "adjustment");
}

// Does no filtering of its own: each category passed in becomes an option.
view::Model CategoryOptions(const std::vector<domain::Category>& categories,
                            std::string_view selected) {
  view::Model out = view::Model::array();
  for (const domain::Category& c : categories) {
    out.push_back({{"Value", c.id}, {"Label", c.name}, {"Selected", c.id == selected}});
  }
  return out;
}

view::Model FormEcho(const server::Request& r, std::string_view leave_out) {
  view::Model out = view::Model::object();
  for (const auto& [key, value] : r.form) {
    // The contains test keeps the first value of a repeated field; without it the last one would
    // win.
    if (key == leave_out || out.contains(key)) continue;
    out[key] = value;
  }
  return out;
}

}  // namespace pos::handler::admin_catalog
