/*
 * Maps free text to one of three roles and answers capability questions by exact comparison. Most
 * tests share IsStaff, so changing it moves several capabilities at once.
 */
#include "domain/roles.h"

#include "base/text.h"

namespace pos::domain {

namespace {
// Case matters: "Admin" fails here until ParseRole has lowered it.
bool IsStaff(std::string_view role) {
  return role == kRoleRoot || role == kRoleAdmin;
}
}  // namespace

Role ParseRole(std::string_view text) {
  std::string v = text::ToLower(text::TrimSpace(text));
  if (v == kRoleRoot) return Role(kRoleRoot);
  if (v == kRoleAdmin) return Role(kRoleAdmin);
  return Role(kRoleCajero);
}

bool IsValidRole(std::string_view role) {
  return role == kRoleRoot || role == kRoleAdmin || role == kRoleCajero;
}

std::string RoleLabel(std::string_view role) {
  if (role == kRoleRoot) return "Root";
  if (role == kRoleAdmin) return "Administrador";
  if (role == kRoleCajero) return "Cajero";
  return std::string(role);
}

bool CanManage(std::string_view role) {
  return IsStaff(role);
}
bool CanAdminister(std::string_view role) {
  return IsStaff(role);
}
bool CanViewSalesPanel(std::string_view role) {
  return IsStaff(role);
}
bool CanBackupDatabase(std::string_view role) {
  return IsStaff(role);
}
bool CanWipeOrRestoreDatabase(std::string_view role) {
  // Narrower than IsStaff: an admin may back up the database but not wipe or restore it.
  return role == kRoleRoot;
}
bool CanViewSalesHistory(std::string_view) {
  return true;
}

}  // namespace pos::domain
