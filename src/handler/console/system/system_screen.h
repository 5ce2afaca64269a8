#pragma once
// The console's system area: the shifts, folios, settings and update sections, the settings and
// folio forms, the printer tests, and the restart, stop and update actions.
//
// Every action is POST only (405 "Metodo no permitido" otherwise) and answers with a 303 back to
// its section and a message, except a refused settings or folio entry, which renders the
// section again with "Error: " and the reason (status 200) and changes nothing. Settings are
// changed on a copy, saved to setup.json and only then published whole; a failed save leaves
// the live record as it was.
//
// Thread-safety: one instance serves every request; it holds no mutable state of its own
// (the configuration store, the folio store and the update manager guard theirs).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "buildinfo/buildinfo.h"
#include "config/store.h"
#include "domain/shifts.h"
#include "handler/common/view/view.h"
#include "printing/discovery.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::folio {
class Store;
}
namespace pos::update {
class Manager;
}
namespace pos::platform {
struct SystemControl;
}
namespace pos::printing {
class RawPrinter;
}
namespace pos::service {
class AdminService;
}

namespace pos::handler::admin {

class AdminHandler;

// The installed printers, or why they cannot be listed.
using PrinterLister = std::function<Result<std::vector<printing::PrinterInfo>>()>;

struct SystemScreenDeps {
  std::shared_ptr<config::ConfigStore> cfg;      // required
  AdminHandler* console = nullptr;               // required; renders the sections again
  std::shared_ptr<service::AdminService> admin;  // shifts and cashiers; null: empty lists
  // Counts each open shift's figures as they stand (the stored ones are written at closing);
  // unset: the stored figures.
  std::function<void(std::vector<domain::Shift>&)> show_open_figures;
  std::shared_ptr<folio::Store> folios;             // null: no folio keys, the form refuses
  std::shared_ptr<update::Manager> updater;         // null: no status, check and apply refuse
  std::shared_ptr<platform::SystemControl> sysctl;  // null: restart and stop refuse
  buildinfo::Info build = buildinfo::Get();
  // Defaults: the spooler's listing (which never fails), and the backend POS_PRINT_BACKEND
  // selects.
  PrinterLister list_printers;
  std::function<std::shared_ptr<printing::RawPrinter>()> raw_printer;
  std::function<Time()> now;  // Time::Now
};

class SystemScreen {
 public:
  explicit SystemScreen(SystemScreenDeps deps);

  // The sections "shifts", "folios", "settings" and "update" on the console.
  Status AddSections(AdminHandler& console);
  Status RegisterRoutes(server::Router& mux);

  // Section fillers (the keys each section's template reads).
  void FillShifts(const server::Request& r, view::Model& data) const;
  void FillFolios(const server::Request& r, view::Model& data) const;
  void FillSettings(const server::Request& r, view::Model& data) const;
  void FillUpdate(const server::Request& r, view::Model& data) const;

  // "/admin/settings/update", "/admin/folios/update".
  void SettingsUpdate(const server::Request& r, server::Response& w);
  void FolioUpdate(const server::Request& r, server::Response& w);

  // "/admin/settings/print-test/{cut,drawer,dnf,comanda}": each runs on the saved
  // configuration and redirects to the printing tab with its outcome.
  void PrintTestCut(const server::Request& r, server::Response& w);
  void PrintTestDrawer(const server::Request& r, server::Response& w);
  void PrintTestDNF(const server::Request& r, server::Response& w);
  void PrintTestComanda(const server::Request& r, server::Response& w);

  // "/admin/system/restart", "/admin/system/stop" (to the tools section) and
  // "/admin/update/config", "/admin/update/check", "/admin/update/apply" (to the update
  // section).
  void SystemRestart(const server::Request& r, server::Response& w);
  void SystemStop(const server::Request& r, server::Response& w);
  void UpdateConfigSave(const server::Request& r, server::Response& w);
  void UpdateCheckNow(const server::Request& r, server::Response& w);
  void UpdateApply(const server::Request& r, server::Response& w);

 private:
  Time Now() const;
  void RenderError(const server::Request& r, server::Response& w, std::string_view section,
                   std::string_view reason) const;
  void PrintTest(const server::Request& r, server::Response& w, const std::function<Status()>& test,
                 std::string_view success, std::string_view failure_prefix) const;

  SystemScreenDeps deps_;
};

// The settings form applied to a copy of the configuration, in the order the form is read:
// scale, printing, keyboard, tax document (the non-fiscal switch last, so that it wins),
// tax-document numbers and texts, company and branch texts, notification recipients. Fields it
// does not name stay as they were. A document type other than 39 or 41 refuses the form (the
// copy is then to be dropped).
Status ApplySettingsForm(const server::Request& r, config::Config& cfg);

// The notification recipients as the form shows them: the stored list joined by ", ", or the
// company's address when the list is empty.
std::string RecipientsText(const config::Config& cfg);

}  // namespace pos::handler::admin
