/*
 * Checks a colour text and gives back a "#" with hex digits, a word of letters, or an empty string
 * when it is refused. SafeColor trims the text and sorts it by shape: hex forms and words pass
 * unchanged, while function notations go to FromFunction. That one splits the arguments, reads
 * each through ParseArg and writes the result through Hex.
 */
#include "handler/till/pos/colors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "base/text.h"
#include "fmt/format.h"

namespace pos::handler {

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Arg {
  double value = 0;
  bool percent = false;
};

// "12", "12.5", "50%", "120deg"; anything else fails.
std::optional<Arg> ParseArg(std::string_view s, bool allow_deg) {
  Arg a;
  if (s.ends_with('%')) {
    a.percent = true;
    s.remove_suffix(1);
  } else if (allow_deg && s.ends_with("deg")) {
    s.remove_suffix(3);
  }
  // The suffix is already cut off, so a bare "%" or "deg" ends here as empty.
  if (s.empty() || s.front() == '+') return std::nullopt;
  auto [ptr, ec] =
      std::from_chars(s.data(), s.data() + s.size(), a.value, std::chars_format::fixed);
  // The number must reach the end of the text, or "12px" would pass as 12. The fixed format stops
  // at an exponent, so "1e3" fails too; "inf" and "nan" do parse and need the isfinite check.
  if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(a.value)) {
    return std::nullopt;
  }
  return a;
}

// Clamping comes before rounding: 300 gives 255 and -5 gives 0, so the result fits two hex digits.
int Channel(double v) {
  return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
}

double AlphaOf(const Arg& a) {
  return std::clamp(a.percent ? a.value / 100 : a.value, 0.0, 1.0);
}

std::string Hex(int r, int g, int b, std::optional<double> alpha) {
  std::string out = fmt::format("#{:02x}{:02x}{:02x}", r, g, b);
  // A full alpha is left out, giving the six-digit form. An alpha of 0.5 becomes 127.5, rounds to
  // 128 and is written as "80".
  if (alpha && *alpha < 1) out += fmt::format("{:02x}", Channel(*alpha * 255));
  return out;
}

std::string FromFunction(std::string_view name, std::string_view body) {
  // Arguments split by commas, blanks and the "/" before the alpha value.
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < body.size()) {
    while (i < body.size() && (body[i] == ',' || body[i] == ' ' || body[i] == '/')) ++i;
    size_t start = i;
    while (i < body.size() && body[i] != ',' && body[i] != ' ' && body[i] != '/') ++i;
    if (i > start) parts.push_back(body.substr(start, i - start));
  }
  if (parts.size() != 3 && parts.size() != 4) return "";
  bool hsl = name.starts_with("hsl");
  std::vector<Arg> args;
  for (size_t k = 0; k < parts.size(); ++k) {
    auto a = ParseArg(parts[k], hsl && k == 0);
    if (!a) return "";
    args.push_back(*a);
  }
  std::optional<double> alpha;
  if (args.size() == 4) alpha = AlphaOf(args[3]);
  if (!hsl) {
    // Percentages are scaled to 255: 50% is 127.5, which Channel rounds to 128.
    auto c = [](const Arg& a) { return Channel(a.percent ? a.value * 255 / 100 : a.value); };
    return Hex(c(args[0]), c(args[1]), c(args[2]), alpha);
  }
  // fmod keeps the sign, so a hue of -30 stays -30 and the next line turns it into 330.
  double h = std::fmod(args[0].value, 360);
  if (h < 0) h += 360;
  double s = std::clamp(args[1].value / 100, 0.0, 1.0);
  double l = std::clamp(args[2].value / 100, 0.0, 1.0);
  // For hsl(120, 100%, 50%) chroma is 1, x is 0 and m is 0; sector 2 sets green to 1, which gives
  // "#00ff00".
  double chroma = (1 - std::fabs(2 * l - 1)) * s;
  double x = chroma * (1 - std::fabs(std::fmod(h / 60, 2) - 1));
  double m = l - chroma / 2;
  double r = 0, g = 0, b = 0;
  // A tiny negative hue plus 360 can round to exactly 360, which would be sector 6; the remainder
  // brings it back to 0.
  int sector = static_cast<int>(h / 60) % 6;
  switch (sector) {
    case 0:
      r = chroma, g = x;
      break;
    case 1:
      r = x, g = chroma;
      break;
    case 2:
      g = chroma, b = x;
      break;
    case 3:
      g = x, b = chroma;
      break;
    case 4:
      r = x, b = chroma;
      break;
    default:
      r = chroma, b = x;
      break;
  }
  return Hex(Channel((r + m) * 255), Channel((g + m) * 255), Channel((b + m) * 255), alpha);
}

}  // namespace

std::string SafeColor(std::string_view text) {
  std::string_view s = text::TrimSpace(text);
  if (s.empty() || s.size() > 64) return "";
  if (s.front() == '#') {
    std::string_view digits = s.substr(1);
    size_t n = digits.size();
    if ((n == 3 || n == 4 || n == 6 || n == 8) &&
        std::all_of(digits.begin(), digits.end(), IsHex)) {
      return std::string(s);
    }
    return "";
  }
  if (std::all_of(s.begin(), s.end(), IsAlpha)) return std::string(s);
  size_t open = s.find('(');
  if (open == std::string_view::npos || s.back() != ')') return "";
  std::string name = text::AsciiLower(s.substr(0, open));
  if (name != "rgb" && name != "rgba" && name != "hsl" && name != "hsla") return "";
  // The last character is ")" and comes after the "(", so the length cannot go below zero: "rgb()"
  // gives an empty body, refused for its argument count.
  return FromFunction(name, s.substr(open + 1, s.size() - open - 2));
}

}  // namespace pos::handler
