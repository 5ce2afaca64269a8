#pragma once
// One name per user: people log in by name, so two users may not share one. Names are the same
// when they differ only in letter case or in blanks at either end ("Juan Perez" and
// " juan perez "); the console, a restore of data and the login all read them by this rule.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pos::domain {

bool SameUserName(std::string_view a, std::string_view b);

// "Ya existe un usuario con el nombre Juan Perez", naming the user who has it.
std::string UserNameTakenMessage(std::string_view existing);

// The first two of `names` that are the same name (their indexes, in order); none when every
// name is its own.
std::optional<std::pair<size_t, size_t>> FirstSharedUserName(const std::vector<std::string>& names);

}  // namespace pos::domain
