#include "base/json.h"
#include "config/store.h"
#include "handler/common/screen/disk_notice.h"
#include "handler/till/pos/pos_handler.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"

namespace pos::httpmodules {

// A full disk is told on the selling page from the start, not first when a sale fails.
Status BuildDiskScreen(module::Registry& registry) {
  auto cfg = Maybe<config::ConfigStore>(registry);
  auto page = Maybe<handler::POSHandler>(registry);
  if (!cfg || !page) return Ok();
  auto notice = std::make_shared<handler::screen::DiskNotice>(*cfg->Current());
  page->AddPageInclude("partials/disk_full.html", [notice](const server::Request&) {
    view::Model keys = view::Model::object();
    keys["DiskFull"] = view::Model::array();
    if (std::string text = notice->Text(); !text.empty()) {
      keys["DiskFull"].push_back(view::Model{{"Text", std::move(text)}});
    }
    return keys;
  });
  return Ok();
}

Status DiskScreenRoutes(server::Router&, module::Registry&) {
  return Ok();
}

}  // namespace pos::httpmodules
