#pragma once
// The notification e-mails as text: who receives them, their subjects and HTML bodies. Pure
// functions of the configuration and the figures given, so every message can be checked
// without sending anything.
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "config/config.h"
#include "domain/inventory.h"
#include "folio/caf.h"
#include "service/shift/shift_ports.h"
#include "service/shift/shift_report.h"

namespace pos::notify {

struct Message {
  std::vector<std::string> to;
  std::string subject;
  std::string html;  // every inserted text HTML-escaped
};

// Configured recipients trimmed, blanks and exact repeats dropped, then the company address;
// the support address only when nothing else results. Null configuration: support alone
// (which is then empty).
std::vector<std::string> Recipients(const config::Config* cfg);
// Appends the trimmed extra address unless blank or already present ignoring letter case.
void AddExtraRecipient(std::vector<std::string>& to, std::string_view extra);

// "DD/MM/YYYY HH:MM:SS" in the time's own zone.
std::string FormatMessageTime(const Time& t);
// Shortest text that reads back as the same number, dot separator, no exponent.
std::string FormatQty(double qty);

Message StartupMessage(const config::Config& cfg, std::string_view hostname, const Time& now);
Message ShiftOpenMessage(const config::Config& cfg, const service::ShiftOpenData& data);
Message ShiftCloseMessage(const config::Config& cfg, const service::ShiftReportData& report);
Message LowFolioMessage(const config::Config& cfg, const folio::CAF& range);
Message InventoryCountMessage(const config::Config& cfg, const domain::InventoryCount& count,
                              const std::vector<domain::InventoryCountItem>& items,
                              std::string_view extra_recipient);

}  // namespace pos::notify
