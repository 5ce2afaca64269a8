#include "handler/common/dumpfiles/backup_names.h"

#include <fmt/core.h>

#include "base/text.h"

namespace pos::handler {

std::string SanitizeDownloadName(std::string_view input) {
  const std::string lower = text::ToLower(input);
  std::string out;
  bool after_separator = false;
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
      after_separator = false;
    } else if (c == ' ' || c == '-' || c == '.' || c == '_') {
      if (!out.empty() && !after_separator) {
        out += '-';
        after_separator = true;
      }
    }
    // Anything else (accented letters, symbols, path separators) is dropped and does not end
    // a run of separators.
  }
  size_t begin = out.find_first_not_of('-');
  if (begin == std::string::npos) return "";
  size_t end = out.find_last_not_of('-');
  return out.substr(begin, end - begin + 1);
}

std::string BuildDatabaseBackupFilename(std::string_view db_path, std::string_view branch_id,
                                        std::string_view terminal_id, const Time& at, int attempt) {
  const size_t slash = db_path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? db_path : db_path.substr(slash + 1);
  // The extension starts at the last dot of the file's own name; a dot in a folder name does
  // not count.
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);

  std::string database = SanitizeDownloadName(name);
  if (database.empty()) database = "pos";
  std::string out = database;
  for (std::string part : {SanitizeDownloadName(branch_id), SanitizeDownloadName(terminal_id)}) {
    if (!part.empty()) out += "-" + part;
  }
  const Civil c = at.ToCivil();
  out += fmt::format("-backup-{:04}{:02}{:02}-{:02}{:02}{:02}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
  if (attempt > 0) out += fmt::format("-{}", attempt);
  return out + ".sqlite3";
}

}  // namespace pos::handler
