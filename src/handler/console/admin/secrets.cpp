/*
 * Masks a credential for display, leaving at most its last four bytes readable.
 */
#include "handler/console/admin/secrets.h"

namespace pos::handler::admin {

std::string MaskSecret(std::string_view secret) {
  if (secret.empty()) return {};
  if (secret.size() <= 4) return "****";
  return "****" + std::string(secret.substr(secret.size() - 4));
}

}  // namespace pos::handler::admin
