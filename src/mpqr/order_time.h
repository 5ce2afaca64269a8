#pragma once
// The QR order's time from its setting: a duration text (16m, 90s, 1h30m, 0s), or minutes in
// the form PT<n>M; anything else, and a blank setting, gives 16 minutes.
#include <chrono>
#include <optional>
#include <string_view>

namespace pos::mpqr {

inline constexpr std::chrono::minutes kDefaultOrderTime{16};

// A duration text: an optional sign, then numbers with an optional fraction, each followed by
// a unit among ns, us, µs, ms, s, m and h; "0" alone is zero. None when the text is not one.
std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text);
// The order time of `order_expiration`; a negative duration counts as its size.
std::chrono::nanoseconds OrderTime(std::string_view order_expiration);

}  // namespace pos::mpqr
