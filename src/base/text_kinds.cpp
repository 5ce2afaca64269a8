/*
 * Holds every kind of text to one table of bounds, words and alphabets. CheckKind looks up the
 * kind's rule, hands names to CheckName, tests a document by size alone, and takes any other text
 * through composing, counting, alphabet and form in that order. It answers with the text to store
 * or the first fault met. KindRefusal words that fault from the same table, so the limit quoted is
 * the limit applied.
 */
#include "base/text_kinds.h"

#include <fmt/core.h>

#include "base/names.h"
#include "base/text.h"

namespace pos::text {

namespace {

// CheckKind reports kAlphabet only where `alphabet` is set, so the kinds without one leave
// `alphabet_words` empty.
struct KindRule {
  size_t max;
  std::string_view word;
  bool (*alphabet)(char32_t cp);  // null: any character the common rule lets through
  std::string_view alphabet_words;
};

bool IsAsciiAlnum(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IdAlphabet(char32_t c) {
  // The range test must come before the cast, which keeps just the low byte: "Ł" (U+0141) would
  // otherwise turn into 0x41, "A", and pass.
  return c < 0x80 && IsIdChar(static_cast<unsigned char>(c));
}
bool CodeAlphabet(char32_t c) {
  return IdAlphabet(c) || c == '.';
}
bool TaxIdAlphabet(char32_t c) {
  return IsAsciiAlnum(c) || c == '.' || c == '-';
}
bool PhoneAlphabet(char32_t c) {
  return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '(' || c == ')' ||
         c == '.';
}

constexpr size_t kMaxLineLength = 2000;
constexpr size_t kMaxPrinterCommandBytes = 64;
// A printer command's text: its bytes written "0x1B " each.
constexpr size_t kMaxPrinterCommandText = 5 * kMaxPrinterCommandBytes;

KindRule RuleOf(TextKind kind) {
  switch (kind) {
    case TextKind::kName:
      return {120, "nombre", nullptr, ""};
    case TextKind::kTillId:
      return {64, "identificador de la caja", nullptr, ""};
    case TextKind::kUserName:
      return {80, "nombre de usuario", nullptr, ""};
    case TextKind::kId:
      return {64, "id", IdAlphabet, "letras sin tilde, dígitos, «-» y «_»"};
    case TextKind::kCode:
      return {64, "código", CodeAlphabet, "letras sin tilde, dígitos, «-», «_» y «.»"};
    case TextKind::kTaxId:
      return {20, "RUT", TaxIdAlphabet, "letras sin tilde, dígitos, «.» y «-»"};
    case TextKind::kEmail:
      return {254, "correo", nullptr, ""};
    case TextKind::kPhone:
      return {30, "teléfono", PhoneAlphabet, "dígitos, espacios y «+», «-», «(», «)», «.»"};
    case TextKind::kFree:
      return {2000, "texto libre", nullptr, ""};
    case TextKind::kReference:
      return {2000, "referencia", nullptr, ""};
    case TextKind::kLine:
      return {kMaxLineLength, "texto de una línea", nullptr, ""};
    case TextKind::kPrinterCommand:
      return {kMaxPrinterCommandText, "comando de impresora", nullptr, ""};
    case TextKind::kDocument:
      return {size_t{2} << 20, "documento", nullptr, ""};
  }
  // Reached only by a value outside the enum; its bound of 0 characters leaves room for no text
  // but an empty one.
  return {0, "", nullptr, ""};
}

// Whether `s` has more than `max` characters once composed, without decoding a text that
// plainly has: composing joins at most a letter and a few marks into one.
bool PlainlyTooLong(std::string_view s, size_t max) {
  // For an id (max 64) this is 16 * 65 = 1040 bytes: a text of 1041 is refused here, and a shorter
  // one goes on to the exact count.
  return s.size() > 16 * (max + 1);
}

bool IsEmail(std::string_view s) {
  const size_t at = s.find('@');
  // Asks for text on both sides of the "@" and nothing more, so "a@b" passes without a dot in its
  // domain.
  if (at == 0 || at == std::string_view::npos || at + 1 == s.size()) return false;
  if (s.find('@', at + 1) != std::string_view::npos) return false;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    if (IsSpace(DecodeRune(s.substr(i), len))) return false;
    i += len;
  }
  return true;
}

}  // namespace

bool IsIdChar(unsigned char c) {
  return IsAsciiAlnum(c) || c == '-' || c == '_';
}

size_t MaxLength(TextKind kind) {
  return RuleOf(kind).max;
}

std::string_view KindWord(TextKind kind) {
  return RuleOf(kind).word;
}

std::expected<std::string, KindFault> CheckKind(TextKind kind, std::string_view s) {
  const KindRule rule = RuleOf(kind);
  if (kind == TextKind::kName || kind == TextKind::kTillId || kind == TextKind::kUserName) {
    auto name = CheckName(s, rule.max);
    if (name) return *std::move(name);
    switch (name.error()) {
      case NameFault::kCharacters:
        return std::unexpected(KindFault::kCharacters);
      case NameFault::kBlank:
        return std::unexpected(KindFault::kBlank);
      // Leaves the switch for the return below it, which gives this path its value.
      case NameFault::kTooLong:
        break;
    }
    return std::unexpected(KindFault::kTooLong);
  }
  if (kind == TextKind::kDocument) {
    // The bound is 2 << 20 = 2,097,152 bytes, and a document of exactly that size passes.
    if (s.size() > rule.max) return std::unexpected(KindFault::kTooLong);
    return std::string(s);
  }
  // Comes before composing, so that an oversized text is turned away without the cost of
  // normalising it.
  if (PlainlyTooLong(s, rule.max)) return std::unexpected(KindFault::kTooLong);
  auto composed = ComposedText(s, kind == TextKind::kFree);
  if (!composed) return std::unexpected(KindFault::kCharacters);
  // Counted after composing, so "n" with a combining tilde is one character, as it will be stored.
  if (RuneCount(*composed) > rule.max) return std::unexpected(KindFault::kTooLong);
  // An empty text skips the loop and passes. Composing has already joined letter and accent, so
  // the refusal falls on "é" as one character.
  if (rule.alphabet) {
    for (size_t i = 0; i < composed->size();) {
      size_t len = 0;
      if (!rule.alphabet(DecodeRune(std::string_view(*composed).substr(i), len))) {
        return std::unexpected(KindFault::kAlphabet);
      }
      i += len;
    }
  }
  if (kind == TextKind::kEmail && !composed->empty() && !IsEmail(*composed)) {
    return std::unexpected(KindFault::kForm);
  }
  if (kind == TextKind::kPrinterCommand) {
    auto bytes = ReadHexCommand(*composed);
    // The text bound of 5 * 64 = 320 characters is not enough: written without blanks or prefixes,
    // 320 digits are 160 bytes. An empty text decodes to no bytes and passes.
    if (!bytes || bytes->size() > kMaxPrinterCommandBytes) {
      return std::unexpected(KindFault::kForm);
    }
  }
  return *std::move(composed);
}

std::string KindRefusal(TextKind kind, KindFault fault, std::string_view field) {
  const KindRule rule = RuleOf(kind);
  switch (fault) {
    case KindFault::kCharacters:
      return fmt::format("{} tiene caracteres no permitidos", field);
    case KindFault::kBlank:
      return fmt::format("{} no puede quedar en blanco", field);
    case KindFault::kTooLong:
      if (kind == TextKind::kDocument) {
        // Shifting the byte count right by 20 turns it into the whole megabytes of the message:
        // 2,097,152 becomes 2.
        return fmt::format("{} supera el máximo de {} MB", field, rule.max >> 20);
      }
      if (kind == TextKind::kPrinterCommand) {
        // rule.max counts characters of hexadecimal text here, so the message quotes the byte
        // limit instead.
        return fmt::format("{} supera el máximo de {} bytes", field, kMaxPrinterCommandBytes);
      }
      return fmt::format("{} supera el máximo de {} caracteres", field, GroupDigits(rule.max));
    case KindFault::kAlphabet:
      return fmt::format("{} solo admite {}", field, rule.alphabet_words);
    case KindFault::kForm:
      if (kind == TextKind::kPrinterCommand) {
        return fmt::format(
            "{} debe ser de 1 a {} bytes en hexadecimal separados por espacios (por ejemplo "
            "«1B 70 00 19 FA»)",
            field, kMaxPrinterCommandBytes);
      }
      // CheckKind gives kForm to printer commands and e-mails alone, so what is left here is an
      // e-mail.
      return fmt::format("{} no es una dirección de correo (nombre@dominio)", field);
  }
  return fmt::format("{} no es válido", field);
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Below every digit's value, so the caller needs just a sign test.
  return -1;
}

// The offending byte as a code point, with the character itself when it is printable ASCII.
std::string InvalidByte(unsigned char c) {
  // The cast to char makes fmt print the character; "-" gives U+002D '-'.
  if (c >= 0x20 && c < 0x7f) return fmt::format("U+{:04X} '{}'", c, static_cast<char>(c));
  return fmt::format("U+{:04X}", c);
}

}  // namespace

Result<std::string> ReadHexCommand(std::string_view input) {
  // Blanks go first, then the prefixes: "0x1B 0x70" becomes "0x1B0x70" and then "1B70". "x" is no
  // hexadecimal digit, so it cannot belong to a value. Tabs are not removed and fail as digits.
  std::string s = ReplaceAll(input, " ", "");
  s = ReplaceAll(s, "0x", "");
  s = ReplaceAll(s, "0X", "");
  // An even length guarantees that s[i + 1] exists in the loop below.
  if (s.size() % 2 != 0) {
    return Fail(fmt::format("longitud impar en secuencia hex: {}", Quote(s)));
  }
  std::string out;
  out.reserve(s.size() / 2);
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = HexDigit(s[i]);
    int lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) {
      // The high digit is looked at first, so the earlier of two bad characters is named. This is
      // one byte, not a whole character: "ñ" is reported as U+00C3.
      unsigned char bad = static_cast<unsigned char>(hi < 0 ? s[i] : s[i + 1]);
      return Fail("encoding/hex: invalid byte: " + InvalidByte(bad));
    }
    // The first digit is the high half: "1B" gives 1 << 4 | 11 = 27.
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

}  // namespace pos::text
