#pragma once
// The notification e-mails sent through the transactional e-mail service's HTTP API. Four
// notices go out on background tasks that only log their failure; the shift report on demand
// and the inventory count are sent on the caller's thread and return the outcome. The service
// owns its background tasks: Shutdown (or the destructor) waits for those still sending.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "domain/inventory.h"
#include "folio/caf.h"
#include "folio/low_folio.h"
#include "service/shift/shift_ports.h"

namespace pos::httpclient {
class Client;
}

namespace pos::notify {

struct Message;

// The e-mail service's public address, replaced by POS_EMAIL_API_BASE_URL when that is set.
std::string EmailAPIBaseURL();

class NotifyService final : public service::ShiftNotifier, public folio::LowFolioNotifier {
 public:
  using ConfigSource = std::function<std::shared_ptr<const config::Config>()>;

  // The client exists only when notify.api_key is set now; `base_url` without a final slash.
  NotifyService(ConfigSource config, std::string base_url);
  ~NotifyService() override;
  NotifyService(const NotifyService&) = delete;
  NotifyService& operator=(const NotifyService&) = delete;

  void NotifyStartup();
  void NotifyShiftOpen(const service::ShiftOpenData& data) override;
  void NotifyShiftClose(std::shared_ptr<const service::ShiftReportData> report) override;
  void NotifyLowFolios(const folio::CAF& range) override;

  Status SendShiftCloseEmailNow(const service::ShiftReportData& report) override;
  // `count` null: "conteo no disponible".
  Status SendInventoryCountEmail(const domain::InventoryCount* count,
                                 const std::vector<domain::InventoryCountItem>& items,
                                 std::string_view extra_recipient);

  // Waits for every background send still running; later notices are sent synchronously
  // nowhere (they are dropped with their log line).
  void Shutdown();

 private:
  Status Send(const config::Config& cfg, const Message& message);
  // Runs `work` on a task of its own; logs "[notify] <what>: <error>" when it fails.
  void Background(std::string what, std::function<Status()> work);
  void ReapFinished();

  ConfigSource config_;
  std::string base_url_;
  std::unique_ptr<httpclient::Client> client_;

  struct Task;
  std::mutex mu_;
  bool stopped_ = false;
  std::vector<std::unique_ptr<Task>> tasks_;
};

}  // namespace pos::notify
