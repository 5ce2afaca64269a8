/*
 * Builds a new ticket printer at each call; its lambda keeps the store alive and asks it for
 * Current().
 */
#include "modules/app/printing_setup.h"

namespace pos::appmodules {

std::shared_ptr<printing::Printer> NewTicketPrinter(std::shared_ptr<config::ConfigStore> cfg) {
  printing::ConfigSource source = [cfg = std::move(cfg)] { return cfg->Current(); };
  return std::make_shared<printing::Printer>(std::move(source), printing::ResolveRawPrinter());
}

}  // namespace pos::appmodules
