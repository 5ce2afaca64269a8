#include "domain/inspector.h"

#include <array>

#include "base/text.h"

namespace pos::domain {

bool IsReadPragma(std::string_view name, bool has_argument) {
  // Describe one object (or list a fixed set): an argument names what to describe.
  static constexpr std::array<std::string_view, 11> kDescribing = {
      "table_info",      "table_xinfo",      "index_list",    "index_info",
      "index_xinfo",     "foreign_key_list", "database_list", "collation_list",
      "compile_options", "integrity_check",  "quick_check"};
  // Settings: read only without an argument (with one they would be set).
  static constexpr std::array<std::string_view, 13> kSettings = {
      "user_version", "journal_mode", "foreign_keys",   "application_id", "schema_version",
      "page_size",    "page_count",   "freelist_count", "encoding",       "auto_vacuum",
      "synchronous",  "busy_timeout", "data_version"};
  for (std::string_view p : kDescribing) {
    if (text::EqualFold(name, p)) return true;
  }
  if (has_argument) return false;
  for (std::string_view p : kSettings) {
    if (text::EqualFold(name, p)) return true;
  }
  return false;
}

}  // namespace pos::domain
