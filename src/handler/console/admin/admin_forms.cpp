/*
 * Turns the raw text of console form fields into values the action screens can use, and answers
 * requests whose form cannot be used. The parsers keep no state and report no failure: unreadable
 * text becomes an empty string, an empty collection or the zero time. A caller that must tell a
 * typo from a blank field therefore needs a separate check, as CheckPromoDate does for dates. The
 * checks stop at the first failure and return it as Spanish text for the operator.
 */
#include "handler/console/admin/admin_forms.h"

#include <algorithm>
#include <filesystem>

#include "base/local_day.h"
#include "base/text.h"
#include "core/checkout/promotion_bounds.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/forms.h"

namespace pos::handler::admin {

namespace {

std::string Lower(std::string_view text) {
  std::string s(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // signed char holds for the bytes of accented UTF-8 letters.
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::string ParseSizeProfile(std::string_view text) {
  static constexpr std::string_view kSizes[] = {"simple", "mediano",    "doble",
                                                "triple", "togo_small", "togo_big"};
  // " Doble " is read as "doble"; a size outside the list, such as "grande", ends as the empty
  // string.
  const std::string s = Lower(text::TrimSpace(text));
  for (std::string_view size : kSizes) {
    if (s == size) return s;
  }
  return {};
}

std::vector<std::string> ParseEmailList(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    std::string trimmed = text::Trim(piece);
    // Cleared before the early return, so that a blank or repeated piece does not run into the
    // next one. "x, y;x" gives x and y; the comparison is exact, so "X" would be kept beside "x".
    piece.clear();
    if (trimmed.empty() || std::ranges::find(out, trimmed) != out.end()) return;
    out.push_back(std::move(trimmed));
  };
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == ',' || c == ';' || c == '\t') {
      flush();
    } else {
      piece += c;
    }
  }
  // The last piece has no separator after it.
  flush();
  return out;
}

std::set<std::string> ParseCSVSet(std::string_view text) {
  std::set<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    // Ending the last piece at the text's size makes start pass the size and stops the loop; npos
    // + 1 would wrap to 0 and start over. "a,,b" takes pieces at 0, 2 and 3 and keeps a and b.
    if (comma == std::string_view::npos) comma = text.size();
    std::string piece = text::Trim(text.substr(start, comma - start));
    if (!piece.empty()) out.insert(std::move(piece));
    start = comma + 1;
  }
  return out;
}

Time ParsePromoDate(std::string_view text, bool end_of_day) {
  const std::string_view s = text::TrimSpace(text);
  // Exactly four-digit year, two-digit month and day.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return Time();
  // Reads a fixed run of digits, "08" as 8, and gives -1 for any other character, so signs and
  // inner blanks fail the range test below.
  auto number = [&](size_t at, size_t len) -> int {
    int v = 0;
    for (size_t i = at; i < at + len; i++) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31) return Time();
  // The local day as the clock reads it, also on a day of 23 or 25 hours; a date that does not
  // exist (2025-02-30) gives none.
  auto bound = end_of_day ? LocalDayEnd(year, month, day) : LocalDayStart(year, month, day);
  return bound ? *bound : Time();
}

Status CheckPromoDate(std::string_view text, bool end_of_day) {
  const std::string_view s = text::TrimSpace(text);
  if (s.empty()) return Ok();
  // Runs before the parse so that its more specific refusal reaches the operator first.
  if (auto st = checkout::CheckPromotionDate(s, end_of_day); !st) return st;
  if (!ParsePromoDate(s, end_of_day).IsZero()) return Ok();
  // Shaped as a day with more after it: the form and the export write the day alone.
  return Fail(std::string("la fecha de ") + (end_of_day ? "fin" : "inicio") + " «" +
              std::string(s) + "» no es una fecha (AAAA-MM-DD)");
}

std::string ParsePromoApplyMode(std::string_view text) {
  // Any other text, typos included, counts as automatic.
  return Lower(text::TrimSpace(text)) == "manual" ? "manual" : "";
}

std::string ParsePromoAppliesTo(std::string_view text) {
  const std::string s = Lower(text::TrimSpace(text));
  return s == "cart" || s == "items" ? s : "";
}

Status ValidateAdminConfig(const config::ScaleConfig& c) {
  if (c.prefix.empty()) return Fail("el prefijo de la balanza es obligatorio");
  if (c.total_length <= 0) return Fail("el largo total debe ser mayor que cero");
  if (c.plu_start < 0 || c.plu_length <= 0)
    return Fail("la posición y largo del PLU no son válidos");
  if (c.weight_start < 0 || c.weight_length <= 0) {
    return Fail("la posición y largo del peso no son válidos");
  }
  if (c.weight_divisor <= 0) return Fail("el divisor de peso debe ser mayor que cero");
  // The positions come from the form as 64-bit values: compare without overflowing.
  auto exceeds = [&](int64_t start, int64_t length) {
    // Relies on the sign checks above. With a total of 13, a start of 7 leaves 6: a length of 5
    // fits and 7 does not.
    return start > c.total_length || length > c.total_length - start;
  };
  if (exceeds(c.plu_start, c.plu_length))
    return Fail("el tramo PLU excede el largo total del código");
  if (exceeds(c.weight_start, c.weight_length)) {
    return Fail("el tramo de peso excede el largo total del código");
  }
  if (c.total_length < static_cast<int64_t>(c.prefix.size())) {
    return Fail("el prefijo no puede ser más largo que el código completo");
  }
  if (c.lookup_mode != "plu" && c.lookup_mode != "prefix") return Fail("modo de búsqueda inválido");
  return Ok();
}

std::vector<std::string> StaticImageOptions(std::string_view static_dir) {
  namespace fs = std::filesystem;
  static constexpr std::string_view kExtensions[] = {".png", ".jpg", ".jpeg", ".webp", ".gif"};
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(fs::path(static_dir), ec);
  if (ec) return out;
  for (const fs::directory_entry& entry : it) {
    std::error_code type_ec;
    // The type check has its own error code and does not throw; an entry whose type cannot be read
    // is still judged by its name.
    if (entry.is_directory(type_ec)) continue;
    const std::string name = entry.path().filename().string();
    const std::string lower = Lower(name);
    for (std::string_view ext : kExtensions) {
      if (lower.ends_with(ext)) {
        out.push_back("/static/" + name);
        break;
      }
    }
  }
  // Directory iteration has no defined order.
  std::ranges::sort(out);
  return out;
}

std::string SectionTarget(std::string_view section, std::string_view message) {
  return screen::Target("/admin", {{"section", section}, {"msg", message}});
}

void RedirectToSection(const server::Request& r, server::Response& w, std::string_view section,
                       std::string_view message) {
  screen::SeeOther(r, w, SectionTarget(section, message));
}

std::string ErrorMessage(std::string_view text) {
  // AdminHandler::SectionModel recognises a failure by the leading "Error", so changing this
  // prefix changes how the page marks it.
  return "Error: " + std::string(text);
}

// To be called before the record is touched: on true the answer is already written and the caller
// must return.
bool RefuseEmptyEdit(const server::Request& r, server::Response& w,
                     std::initializer_list<std::string_view> main_fields) {
  bool empty = screen::FormUnreadable(r);
  for (std::string_view field : main_fields) empty = empty || !r.HasFormValue(field);
  if (!empty) return false;
  screen::PlainError(w, 400, ErrorMessage("el formulario llegó vacío o ilegible"));
  return true;
}

}  // namespace pos::handler::admin
