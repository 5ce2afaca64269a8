#pragma once
// Who may do what: the role of a logged-in person and the capability tests that the access
// control and the screens ask instead of comparing role names themselves.
#include <string>
#include <string_view>

namespace pos::domain {

// A text value; only the three constants below carry capabilities.
using Role = std::string;

inline constexpr std::string_view kRoleRoot = "root";
inline constexpr std::string_view kRoleAdmin = "admin";
inline constexpr std::string_view kRoleCajero = "cajero";

// Free text (form field, stored value, session value) to a role: trimmed and lower-cased;
// anything but "root" or "admin" is "cajero". Never fails.
Role ParseRole(std::string_view text);

// The tests below compare the value exactly (no trimming, case-sensitive): a value that did not
// pass through ParseRole gets no capability by accident.
bool IsValidRole(std::string_view role);
// "Root", "Administrador", "Cajero"; any other value unchanged.
std::string RoleLabel(std::string_view role);

bool CanManage(std::string_view role);
bool CanAdminister(std::string_view role);
bool CanViewSalesPanel(std::string_view role);
bool CanBackupDatabase(std::string_view role);
bool CanWipeOrRestoreDatabase(std::string_view role);
// Every role may see the sales history.
bool CanViewSalesHistory(std::string_view role);

}  // namespace pos::domain
