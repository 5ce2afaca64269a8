#pragma once
// One name per user: people log in by name, so two users may not share one. A name is one name
// however it is typed (text::NameKey): composed, blanks folded inside and trimmed at the ends,
// letter case ignored, so "Juan  Perez" and " juan perez " are "Juan Perez". The console, every
// restore and import, the catalogue pull and the login all read names by this rule.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace pos::domain {

// Code points of a name in its normal form.
inline constexpr size_t kMaxUserNameLength = 80;

// The name as it is stored and shown: its normal form (text::NormalName), so what is shown is
// what was checked. Errors (each caused by ErrRefused): "El nombre tiene caracteres no
// permitidos" (control characters, line breaks, invisible characters, invalid UTF-8), "El
// nombre no puede estar vacío", "El nombre es demasiado largo (máximo 80 caracteres)", "El
// nombre «root» está reservado" (in any case: the root login's alone).
Result<std::string> NormalUserName(std::string_view typed);

bool SameUserName(std::string_view a, std::string_view b);

// "Ya existe un usuario con el nombre Juan Perez", naming the user who has it.
std::string UserNameTakenMessage(std::string_view existing);

// The first two of `names` that are the same name (their indexes, in order); none when every
// name is its own.
std::optional<std::pair<size_t, size_t>> FirstSharedUserName(const std::vector<std::string>& names);

}  // namespace pos::domain
