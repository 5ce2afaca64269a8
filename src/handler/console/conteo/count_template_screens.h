#pragma once
// The console's count templates: the list with its creation form ("conteo_plantillas") and one
// template with its products ("conteo_plantilla_edit"), and the actions that create, edit and
// retire templates and add, remove and reorder their products. Every change is one operation
// of the count service; these screens read the form and choose the redirect back.
//
// Actions that change data answer only POST (405 otherwise); the edit route shows the template
// on GET and saves it on POST. Outcomes return 303 to the list or to the template's page with
// the message (failures as "Error: " and the text), every value query-escaped.
//
// Construction: CountTemplateScreens(console, service), then Install (sections and routes).
#include <memory>

#include "base/error.h"
#include "handler/console/admin/admin_handler.h"
#include "server/http.h"
#include "server/router.h"
#include "service/count/inventory_count_service.h"

namespace pos::handler::admin {

class CountTemplateScreens {
 public:
  CountTemplateScreens(AdminHandler& console,
                       std::shared_ptr<service::InventoryCountService> counts);

  // Registers both sections on the console and binds the action routes.
  Status Install(server::Router& mux);

  void ConteoTemplateCreate(const server::Request& r, server::Response& w);
  void ConteoTemplateEdit(const server::Request& r, server::Response& w);
  void ConteoTemplateDelete(const server::Request& r, server::Response& w);
  void ConteoTemplateItemAdd(const server::Request& r, server::Response& w);
  void ConteoTemplateItemRemove(const server::Request& r, server::Response& w);
  void ConteoTemplateItemOrder(const server::Request& r, server::Response& w);

  // The sections' keys.
  void FillList(const server::Request& r, view::Model& data);
  void FillTemplate(const server::Request& r, view::Model& data);

 private:
  AdminHandler& console_;
  std::shared_ptr<service::InventoryCountService> counts_;
};

}  // namespace pos::handler::admin
