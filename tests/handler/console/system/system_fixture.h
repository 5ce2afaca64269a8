#pragma once
// The console with the system area on real databases (the administration service's fixture), a
// setup.json and caf.json of its own in the fixture's folder, printing captured in memory
// through the standard-output backend, and the system's printer listing replaced.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/store.h"
#include "folio/store.h"
#include "handler/console/admin/admin_handler.h"
#include "handler/console/system/system_screen.h"
#include "printing/raw_printer.h"
#include "server/router.h"
#include "service/admin/admin_fixture.h"

namespace pos::handler::admin::testing {

class SystemScreenTest : public service::testing::AdminTest {
 protected:
  void SetUp() override;

  // A configuration Save accepts, with a credential in every secret field.
  static config::Config BaseConfig();
  // Rebuilds the screen (after changing deps_).
  void Build();

  server::Response Get(std::string_view target);
  server::Response Post(std::string_view target, std::string_view form = "");
  // The page data of a section as the console gathers it.
  view::Model Section(std::string_view section, std::string_view target = "/admin");
  std::string SetupFile() const;
  std::string CafFile() const;

  std::shared_ptr<config::ConfigStore> cfg_;
  std::shared_ptr<folio::Store> folios_;
  std::ostringstream printed_;
  std::shared_ptr<printing::RawPrinter> raw_;
  SystemScreenDeps deps_;
  std::unique_ptr<AdminHandler> console_;
  std::unique_ptr<SystemScreen> screen_;
  std::unique_ptr<server::Router> mux_;
};

// The secret values BaseConfig holds.
std::vector<std::string> Secrets();

}  // namespace pos::handler::admin::testing
