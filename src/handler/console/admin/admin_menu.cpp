/*
 * Builds the side menu as JSON data from a fixed table of groups and links. The requested section
 * is first mapped from an edit page to its list and then compared with the links, and a match
 * marks both the link and its group. A section without a link leaves the menu with nothing active.
 */
#include <nlohmann/json.hpp>

#include <string>

#include "handler/console/admin/admin_handler.h"

namespace pos::handler::admin {

namespace {

struct MenuLink {
  std::string_view section;  // empty for pages of their own
  std::string_view href;     // pages of their own
  std::string_view label;
};

struct MenuGroup {
  std::string_view label;
  // An initializer_list does not own its elements. It holds here because kGroups is static and
  // brace-initialized, which gives the backing arrays the same lifetime; a MenuGroup copied from a
  // temporary would dangle.
  std::initializer_list<MenuLink> links;
};

// Edit pages mark the link of their list.
std::string_view ListOf(std::string_view section) {
  static constexpr std::pair<std::string_view, std::string_view> kEditPages[] = {
      {"product_edit", "products"},
      {"category_edit", "categories"},
      {"promotion_edit", "promotions"},
      {"customer_edit", "customers"},
      {"assistant_edit", "assistants"},
      {"stock_detail", "stock"},
      {"conteo_plantilla_edit", "conteo_plantillas"},
      {"payment_method_edit", "payment_methods"},
      {"cashier_edit", "cashiers"},
  };
  // An edit page without a row here is returned unchanged and so marks no link.
  for (const auto& [edit, list] : kEditPages) {
    if (edit == section) return list;
  }
  return section;
}

}  // namespace

view::Model AdminMenu(std::string_view section) {
  static const MenuGroup kGroups[] = {
      {"Catálogo",
       {{"products", "", "Productos"},
        {"icecream_surcharges", "", "Recargos helados"},
        {"categories", "", "Categorías"},
        {"promotions", "", "Promociones"},
        {"customers", "", "Clientes"},
        {"assistants", "", "Asistentes"}}},
      {"Inventario",
       {{"stock", "", "Stock"},
        {"stock_history", "", "Historial de stock"},
        {"conteo_plantillas", "", "Plantillas de conteo"}}},
      {"Cloud", {{"sap", "", "SAP"}, {"sync", "", "Sincronización"}}},
      {"Pagos",
       {{"tbk", "/admin/tbk", "Terminal TBK"},
        {"mpago", "/admin/mpago", "Terminal MP"},
        {"payment_methods", "", "Medios de pago"},
        {"unsold_charges", "", "Cobros sin venta"}}},
      {"Sistema",
       {{"cashiers", "", "Cajeros"},
        {"shifts", "", "Turnos"},
        {"folios", "", "Folios"},
        {"ai_models", "", "Modelos IA"},
        {"ai_query", "", "Consultas IA"},
        {"settings", "", "Configuración"},
        {"update", "", "Actualización"},
        {"tools", "", "Herramientas"}}},
  };
  // "product_edit" becomes "products", which marks Productos active and sets HasActive on
  // Catálogo.
  const std::string_view active = ListOf(section);
  view::Model groups = view::Model::array();
  for (const MenuGroup& group : kGroups) {
    view::Model links = view::Model::array();
    bool open = false;
    for (const MenuLink& link : group.links) {
      const bool is_active = link.section == active;
      open = open || is_active;
      // An address of its own wins over the query link: "tbk" leads to /admin/tbk, "stock" to
      // /admin?section=stock. Section names go in unescaped, so they must stay plain.
      links.push_back({{"Label", link.label},
                       {"Href", link.href.empty() ? "/admin?section=" + std::string(link.section)
                                                  : std::string(link.href)},
                       {"Active", is_active}});
    }
    groups.push_back({{"Label", group.label}, {"Links", std::move(links)}, {"HasActive", open}});
  }
  return groups;
}

}  // namespace pos::handler::admin
