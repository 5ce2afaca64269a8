#pragma once
// The catalogue screens on the administration service over migrated, seeded database files,
// mounted with the console on one router as the administration module mounts them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "handler/console/admin/admin_handler.h"
#include "handler/console/catalog/catalog_admin.h"
#include "server/router.h"
#include "service/admin/admin_fixture.h"

namespace pos::handler::admin_catalog::testing {

class CatalogScreensTest : public service::testing::AdminTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  server::Response Get(std::string_view target);
  server::Response Post(std::string_view target, std::string_view body = "");
  server::Response Send(std::string_view method, std::string_view target,
                        std::string_view body = "");
  // The first column of the first row as text ("" without a row).
  std::string Text(std::string_view sql, const std::string& arg = "");
  int64_t Int(std::string_view sql, const std::string& arg = "");
  // A trigger that makes every write of `op` ("INSERT", "UPDATE", "DELETE") on `table` fail with
  // `message`.
  void FailWrites(std::string_view table, std::string_view op, std::string_view message);

  std::unique_ptr<admin::AdminHandler> console_;
  std::unique_ptr<CatalogAdmin> screens_;
  server::Router mux_;
};

}  // namespace pos::handler::admin_catalog::testing
