/*
 * Checks how role texts are normalised, labelled and turned into permissions. ParseRole is the
 * forgiving step and yields one of three roles; the other functions compare the text exactly, so a
 * caller must parse a raw role first or lose its permissions.
 */
#include "domain/roles.h"

#include <gtest/gtest.h>

namespace pos::domain {
namespace {

// Unknown input falls to the role with the fewest permissions. "Administrador" is a label and not
// a role, so it becomes "cajero" too, and a blank inside, as in "ad min", is not removed.
TEST(ParseRole, TrimsLowerCasesAndFallsBackToCajero) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"root", "root"}, {"admin", "admin"},   {"cajero", "cajero"},        {" ADMIN ", "admin"},
      {"Root", "root"}, {"\troot\n", "root"}, {"Administrador", "cajero"}, {"cashier", "cajero"},
      {"", "cajero"},   {"ad min", "cajero"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRole(c.in), c.want) << "[" << c.in << "]";
}

// An invalid role is its own label, so RoleLabel alone cannot tell whether a role is valid.
TEST(Role, ValidAndLabelCompareExactly) {
  struct Case {
    std::string_view role;
    bool valid;
    std::string_view label;
  } cases[] = {
      {"root", true, "Root"},    {"admin", true, "Administrador"}, {"cajero", true, "Cajero"},
      {"Admin", false, "Admin"}, {" root", false, " root"},        {"ADMIN", false, "ADMIN"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidRole(c.role), c.valid) << "[" << c.role << "]";
    EXPECT_EQ(RoleLabel(c.role), c.label) << "[" << c.role << "]";
  }
}

TEST(Role, CapabilityTable) {
  struct Case {
    std::string_view role;
    bool manage, administer, panel, backup, wipe, history;
  } cases[] = {
      {"root", true, true, true, true, true, true},
      {"admin", true, true, true, true, false, true},
      {"cajero", false, false, false, false, false, true},
      // Not passed through ParseRole: only the sales history is open.
      {"Admin", false, false, false, false, false, true},
      {" root", false, false, false, false, false, true},
      {"", false, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + std::string(c.role) + "]");
    EXPECT_EQ(CanManage(c.role), c.manage);
    EXPECT_EQ(CanAdminister(c.role), c.administer);
    EXPECT_EQ(CanViewSalesPanel(c.role), c.panel);
    EXPECT_EQ(CanBackupDatabase(c.role), c.backup);
    // The one permission that separates root from admin; the other columns are equal for both.
    EXPECT_EQ(CanWipeOrRestoreDatabase(c.role), c.wipe);
    EXPECT_EQ(CanViewSalesHistory(c.role), c.history);
  }
}

}  // namespace
}  // namespace pos::domain
