#include "domain/user_names.h"

#include "base/text.h"

namespace pos::domain {

bool SameUserName(std::string_view a, std::string_view b) {
  return text::EqualFold(text::TrimSpace(a), text::TrimSpace(b));
}

std::string UserNameTakenMessage(std::string_view existing) {
  return "Ya existe un usuario con el nombre " + std::string(text::TrimSpace(existing));
}

std::optional<std::pair<size_t, size_t>> FirstSharedUserName(
    const std::vector<std::string>& names) {
  // A till has a few dozen users: comparing each pair is plenty.
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = i + 1; j < names.size(); ++j) {
      if (SameUserName(names[i], names[j])) return std::pair{i, j};
    }
  }
  return std::nullopt;
}

}  // namespace pos::domain
