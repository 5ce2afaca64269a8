#pragma once
// The ticket printer the application modules share: the live configuration over the raw
// backend POS_PRINT_BACKEND selects.
#include <memory>

#include "config/store.h"
#include "printing/printer.h"

namespace pos::appmodules {

std::shared_ptr<printing::Printer> NewTicketPrinter(std::shared_ptr<config::ConfigStore> cfg);

}  // namespace pos::appmodules
