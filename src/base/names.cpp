#include "base/names.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/text.h"

namespace pos::text {

namespace {

enum class Kind { kLetter, kMark, kBlank, kControl, kInvisible };

bool IsInvisible(UChar32 cp, int8_t type) {
  return type == U_FORMAT_CHAR || u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// What looks like nothing, or like nothing in particular, where a name is read: the braille
// blank, noncharacters, private-use and unassigned code points.
bool LooksBlank(UChar32 cp, int8_t type) {
  return cp == 0x2800 || type == U_PRIVATE_USE_CHAR || type == U_UNASSIGNED ||
         type == U_SURROGATE || u_hasBinaryProperty(cp, UCHAR_NONCHARACTER_CODE_POINT);
}

bool IsMark(int8_t type) {
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

Kind KindOf(UChar32 cp) {
  const int8_t type = u_charType(cp);
  if (cp == '\t' || type == U_SPACE_SEPARATOR) return Kind::kBlank;
  if (type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR) {
    return Kind::kControl;
  }
  if (IsInvisible(cp, type) || LooksBlank(cp, type)) return Kind::kInvisible;
  if (IsMark(type)) return Kind::kMark;
  return Kind::kLetter;
}

icu::UnicodeString Composed(const icu::UnicodeString& s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return s;
  icu::UnicodeString out = nfc->normalize(s, status);
  return U_FAILURE(status) ? s : out;
}

// NFC with blanks folded and trimmed; `lenient` reads controls as blanks and drops invisible
// characters instead of refusing them.
std::optional<icu::UnicodeString> Normal(std::string_view s, bool lenient) {
  const icu::UnicodeString composed =
      Composed(icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size()))));
  icu::UnicodeString out;
  bool blank = false;
  for (int32_t i = 0; i < composed.length(); i = composed.moveIndex32(i, 1)) {
    const UChar32 cp = composed.char32At(i);
    Kind kind = KindOf(cp);
    // A mark with nothing before it to sit on shows alone, over a blank or nothing.
    if (kind == Kind::kMark && (blank || out.isEmpty())) {
      if (!lenient) return std::nullopt;
      continue;
    }
    if (kind == Kind::kMark) kind = Kind::kLetter;
    if (kind != Kind::kLetter && kind != Kind::kBlank) {
      if (!lenient) return std::nullopt;
      if (kind == Kind::kInvisible) continue;
      kind = Kind::kBlank;
    }
    if (kind == Kind::kBlank) {
      blank = !out.isEmpty();
      continue;
    }
    if (blank) out.append(UChar32(' '));
    blank = false;
    out.append(cp);
  }
  return out;
}

std::string UTF8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

std::optional<std::string> NormalName(std::string_view s) {
  if (!IsValidUTF8(s)) return std::nullopt;
  auto normal = Normal(s, false);
  if (!normal) return std::nullopt;
  return UTF8(*normal);
}

std::expected<std::string, NameFault> CheckName(std::string_view s, size_t max_chars) {
  // A text far longer than any name is refused before it is decoded and composed (a 100 MB
  // text would take gigabytes as UTF-16): even its blanks folded it could not fit.
  if (s.size() > 64 * (max_chars + 1)) return std::unexpected(NameFault::kTooLong);
  std::optional<std::string> name = NormalName(s);
  if (!name) return std::unexpected(NameFault::kCharacters);
  if (name->empty()) return std::unexpected(NameFault::kBlank);
  if (RuneCount(*name) > max_chars) return std::unexpected(NameFault::kTooLong);
  return *std::move(name);
}

std::optional<std::string> ComposedText(std::string_view s, bool line_breaks) {
  if (!IsValidUTF8(s)) return std::nullopt;
  const icu::UnicodeString composed =
      Composed(icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size()))));
  for (int32_t i = 0; i < composed.length(); i = composed.moveIndex32(i, 1)) {
    const UChar32 cp = composed.char32At(i);
    if (line_breaks && (cp == '\n' || cp == '\r' || cp == '\t')) continue;
    const int8_t type = u_charType(cp);
    if (type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
        IsInvisible(cp, type)) {
      return std::nullopt;
    }
  }
  return UTF8(composed);
}

std::string NameKey(std::string_view s) {
  // 0xFF never occurs in UTF-8: such a key never equals one of valid text.
  if (!IsValidUTF8(s)) return "\xff" + std::string(s);
  icu::UnicodeString key = *Normal(s, true);
  key.foldCase(U_FOLD_CASE_DEFAULT);
  return UTF8(Composed(key));
}

}  // namespace pos::text
