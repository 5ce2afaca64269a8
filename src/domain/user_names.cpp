#include "domain/user_names.h"

#include "base/names.h"
#include "base/text.h"
#include "domain/errors.h"
#include "domain/roles.h"

namespace pos::domain {

namespace {

std::unexpected<Error> Refuse(const char* why) {
  return Fail(Error(why, ErrRefused()));
}

}  // namespace

Result<std::string> NormalUserName(std::string_view typed) {
  auto name = text::CheckName(typed, kMaxUserNameLength);
  if (!name) {
    switch (name.error()) {
      case text::NameFault::kCharacters:
        return Refuse("El nombre tiene caracteres no permitidos");
      case text::NameFault::kBlank:
        return Refuse("El nombre no puede estar vacío");
      case text::NameFault::kTooLong:
        return Refuse("El nombre es demasiado largo (máximo 80 caracteres)");
    }
  }
  // The root login is looked up before the users: a user of its name could never log in.
  if (text::SameName(*name, kRoleRoot)) return Refuse("El nombre «root» está reservado");
  return *std::move(name);
}

bool SameUserName(std::string_view a, std::string_view b) {
  return text::SameName(a, b);
}

std::string UserNameTakenMessage(std::string_view existing) {
  return "Ya existe un usuario con el nombre " + std::string(text::TrimSpace(existing));
}

std::optional<std::pair<size_t, size_t>> FirstSharedUserName(
    const std::vector<std::string>& names) {
  // A till has a few dozen users: comparing each pair is plenty.
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const std::string& n : names) keys.push_back(text::NameKey(n));
  for (size_t i = 0; i < keys.size(); ++i) {
    for (size_t j = i + 1; j < keys.size(); ++j) {
      if (keys[i] == keys[j]) return std::pair{i, j};
    }
  }
  return std::nullopt;
}

}  // namespace pos::domain
