#pragma once
// The sync screens over the administration service of the admin fixture, with a configuration
// whose data folder is the fixture's folder and a session source that reads the role from the
// cookie.
#include <memory>
#include <string>

#include "config/store.h"
#include "server/fake_sessions.h"
#include "service/admin/admin_fixture.h"

namespace pos::handler::testing {

class SyncTest : public service::testing::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    config::Config c;
    c.local.data_dir = dir_.path();
    c.company.id = "co-1";
    c.company.branch_id = "Casa Matriz";
    c.branch.id = "Casa Matriz";
    c.terminal.id = "CAJA_01";
    c.cloud.api_key = "clave-central";
    cfg_ = std::make_shared<config::ConfigStore>(c, dir_.File("setup.json"));
    sessions_ = std::make_shared<server::testing::CookieRoleSessions>();
  }
  std::string PullDir() const { return dir_.File("bk/pull"); }

  std::shared_ptr<config::ConfigStore> cfg_;
  std::shared_ptr<const server::SessionSource> sessions_;
};

}  // namespace pos::handler::testing
