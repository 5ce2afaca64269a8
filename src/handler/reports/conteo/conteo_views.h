#pragma once
// The view models of the three count pages, computed here because the templates are
// logic-less: marks, numbering, "—" for empty texts and the time texts.
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/tema.h"
#include "handler/common/view/view.h"
#include "service/count/inventory_count_service.h"

namespace pos::handler {

// What every count page shows around its content: names, theme, user and the message box.
view::Model ConteoPageModel(const config::Config& cfg, const config::TemaConfig& tema,
                            const std::string& user, const std::string& message);

struct SheetModelInput {
  std::vector<domain::CountTemplate> templates;  // active ones
  std::string requested;                         // trimmed "template" query value
  std::string load_error;
  std::optional<service::CountSheet> sheet;
  std::optional<service::DraftInfo> draft;  // set only when one exists
};
void FillSheetModel(view::Model& m, const SheetModelInput& in);
// Terminals and branches by name where `cfg` knows them (this till's own), else by id.
void FillHistoryModel(view::Model& m, const std::vector<domain::InventoryCount>& counts,
                      const config::Config& cfg);
void FillDetailModel(view::Model& m, const service::CountWithItems& count,
                     const std::string& default_recipient, const config::Config& cfg);

// "YYYY-MM-DD HH:MM" in local time.
std::string FormatCountTime(const Time& t);

}  // namespace pos::handler
