#pragma once
// The administration service over both databases, migrated and seeded with the operational
// rows, in a private temporary folder; built the way the administration module builds it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/db/db.h"
#include "platform/db/db_fixture.h"
#include "service/admin/admin_service.h"

namespace pos::service::testing {

using db::testing::Must;

// The service on the given handles, with the real repositories, the backup folder and the
// reseed function (null: none).
std::shared_ptr<AdminService> NewAdminServiceOn(const db::MtDB& mt, const db::TxDB& tx,
                                                const std::string& backup_dir, ReseedFunc reseed);
// The operational seed of the fixtures' company, branch and terminal.
Status SeedFixtureData(const db::MtDB& mt);

class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A service on the fixture's databases; `with_tx` false leaves the transaction handle out.
  std::shared_ptr<AdminService> NewService(bool with_tx = true);

  int64_t Count(const db::Database& d, std::string_view sql);
  void Exec(const db::Database& d, std::string_view sql);
  // A category row and a product row in it, straight in the database.
  void AddCategory(const std::string& id, const std::string& name, bool active = true);
  void AddProduct(const std::string& id, const std::string& category_id, const std::string& sku,
                  const std::string& barcode = "");

  db::testing::TempDir dir_;
  db::MtDB mt_;
  db::TxDB tx_;
  std::shared_ptr<AdminService> admin_;
};

}  // namespace pos::service::testing
