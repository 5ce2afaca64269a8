// The amount and card-range rules of the Point client.
#include <array>
#include <cctype>
#include <string>

#include "base/text.h"
#include "mpago/client.h"

namespace pos::mpago {
namespace {

// Each prefix is exactly six digits, the length IsCMRBIN compares; a longer or shorter entry would
// not match.
constexpr std::array<std::string_view, 17> kCMRBINPrefixes = {
    "499847", "460072", "445596", "465375", "409152", "404028", "548740", "548742", "512269",
    "522468", "558984", "627180", "542676", "409767", "421413", "434503", "533187"};

}  // namespace

// Commas go first, then outer blanks, a leading plus and leading zeros: " +01,080 " becomes
// "1080". A point is refused even in "1.080".
Result<std::string> ValidateAmount(std::string_view amount) {
  const std::string s = text::Trim(text::ReplaceAll(amount, ",", ""));
  if (s.empty()) return Fail("amount requerido");
  if (s.find('.') != std::string::npos) return Fail("CLP no usa decimales");
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size()) return Fail("amount inválido");
  for (size_t k = i; k < s.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return Fail("amount inválido");
  }
  if (s[0] == '-') return Fail("amount inválido");
  std::string digits = s.substr(i);
  const size_t first = digits.find_first_not_of('0');
  // Nothing but zeros is refused, so a returned amount is at least 1.
  if (first == std::string::npos) return Fail("amount inválido");
  digits = digits.substr(first);
  // Larger than any till charge, and than a signed 64-bit integer.
  if (digits.size() > 18) return Fail("amount inválido");
  return digits;
}

// Longer numbers are cut to six digits: "4998 4712" is compared as "499847" and matches. Fewer
// than six digits gives false.
bool IsCMRBIN(std::string_view bin) {
  const std::string s = text::Trim(text::ReplaceAll(bin, " ", ""));
  if (s.size() < 6) return false;
  const std::string_view head(s.data(), 6);
  for (std::string_view p : kCMRBINPrefixes) {
    if (p == head) return true;
  }
  return false;
}

}  // namespace pos::mpago
