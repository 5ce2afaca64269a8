/*
 * Reads JSON text into values or reader events, writes values back as text, and words what goes
 * wrong in Spanish. Reading passes through a guard between nlohmann's parser and the tree builder
 * or the caller's reader; the guard can stop it for nesting or a repeated key and remembers which.
 * Those stops are turned into their own errors before any syntax message is looked at. Writing
 * recurses over the value and shares one string escaper. The field readers find a key, check its
 * type, and leave the caller's variable as it was when the field is absent or null.
 */
#include "base/json.h"

#include <fmt/core.h>

#include <charconv>
#include <cmath>
#include <istream>
#include <limits>
#include <set>
#include <vector>

#include "base/json_errors.h"
#include "base/json_repeats.h"
#include "base/text.h"

namespace pos::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes the shortest digits that read back to the same double, plain from 1e-6 up to but not
// including 1e21 and with an exponent outside that range. So 0.5 stays 0.5, 1e20 becomes a 1 with
// twenty zeros, and 1e21 becomes 1e+21.
void AppendNumber(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";  // JSON has no NaN or infinity; never emit an unreadable document
    return;
  }
  // Zero is handled first because it is below 1e-6 and would come out as 0e+00.
  if (d == 0) {
    out += std::signbit(d) ? "-0" : "0";
    return;
  }
  char buf[64];
  double a = std::fabs(d);
  std::to_chars_result r;
  bool sci = a < 1e-6 || a >= 1e21;
  r = std::to_chars(buf, buf + sizeof buf, d,
                    sci ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (sci) {
    // "1e-07" becomes "1e-7": peers expect the shortest exponent.
    size_t n = s.size();
    // Only a padded negative exponent matches: 1e-07 loses its zero, while in 1e-10 that place
    // holds a 1 and in 1e-100 the minus sign sits elsewhere.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  }
  out += s;
}

// One routine serves both layouts: with an empty indent, newline does nothing and no space follows
// the colon, so {"a":[1]} comes out with no blanks at all. `depth` is the level of the container
// being written; its members go one deeper and its closing bracket returns to it.
void WriteValue(std::string& out, const Value& v, std::string_view indent, int depth) {
  auto newline = [&](int d) {
    if (indent.empty()) return;
    out += '\n';
    for (int i = 0; i < d; ++i) out += indent;
  };
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      out += "null";
      break;
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Value::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      break;
    case Value::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      break;
    case Value::value_t::number_float:
      AppendNumber(out, v.get<double>());
      break;
    case Value::value_t::string:
      AppendString(out, v.get_ref<const std::string&>());
      break;
    case Value::value_t::binary:
      out += "null";
      break;
    case Value::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        WriteValue(out, e, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      break;
    }
    case Value::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        AppendString(out, it.key());
        out += ':';
        if (!indent.empty()) out += ' ';
        WriteValue(out, it.value(), indent, depth + 1);
      }
      newline(depth);
      out += '}';
      break;
    }
  }
}

// nlohmann's names of what it met or wanted, in the Spanish of this system's messages.
struct Phrase {
  // `library` must match nlohmann's own wording; a text that matches no entry falls back to a
  // general message.
  std::string_view library;
  std::string_view spanish;
};

constexpr Phrase kTokens[] = {
    {"true literal", "true"},
    {"false literal", "false"},
    {"null literal", "null"},
    {"string literal", "un texto"},
    {"number literal", "un número"},
    {"'['", "«[»"},
    {"'{'", "«{»"},
    {"']'", "«]»"},
    {"'}'", "«}»"},
    {"':'", "«:»"},
    {"','", "«,»"},
    {"end of input", "el final del documento"},
    {"'[', '{', or a literal", "un valor"},
};

// The scanner's complaints, matched by a piece of their text.
constexpr Phrase kScanErrors[] = {
    {"missing closing quote", "falta la comilla de cierre"},
    {"must be followed by 4 hex digits", "«\\u» debe ir seguido de 4 dígitos hexadecimales"},
    {"surrogate", "par «\\u» sustituto incompleto"},
    {"control character", "carácter de control sin escapar dentro de un texto"},
    {"forbidden character after backslash", "escape no válido después de «\\»"},
    {"ill-formed UTF-8", "texto con UTF-8 mal formado"},
    {"invalid BOM", "marca de orden de bytes no válida"},
    {"number overflow", "número fuera de rango"},
    {"invalid number", "número mal escrito"},
    {"invalid literal",
     "valor no reconocido (se esperaba un objeto, una lista, un texto, un número, true, false o "
     "null)"},
    {"invalid comment", "los comentarios no están permitidos"},
};

std::string_view TokenText(std::string_view token) {
  for (const Phrase& p : kTokens) {
    if (token == p.library) return p.spanish;
  }
  return "un carácter no válido";
}

// "line 3, column 14" of "... parse error at line 3, column 14: ..." as "línea 3, columna 14".
std::optional<std::string> Position(std::string_view what) {
  size_t p = what.find(" at line ");
  if (p == std::string_view::npos) return std::nullopt;
  // Both " at line " and ", column " are nine characters long, hence the two offsets of 9;
  // from_chars leaves its pointer just after the digits.
  what.remove_prefix(p + 9);
  size_t line = 0, column = 0;
  auto r = std::from_chars(what.data(), what.data() + what.size(), line);
  if (r.ec != std::errc() ||
      !std::string_view(r.ptr, what.data() + what.size()).starts_with(", column "))
    return std::nullopt;
  const char* c = r.ptr + 9;
  if (std::from_chars(c, what.data() + what.size(), column).ec != std::errc()) return std::nullopt;
  return fmt::format("línea {}, columna {}", line, column);
}

// What went wrong, from "syntax error while parsing <context> - <detail>[; expected <token>]".
// The echo of what the parser last read (the peer's own bytes) is never looked at.
std::string Complaint(std::string_view what) {
  std::string_view scanned = what;  // the scanner's complaint alone
  size_t syntax = what.find("syntax error ");
  // For "[1 2]" the text ends in "syntax error while parsing array - unexpected number literal;
  // expected ']'": context is array, found is number literal, expected is ']', and the answer is
  // "se esperaba «,» o «]», no un número".
  if (syntax != std::string_view::npos) {
    std::string_view rest = what.substr(syntax);
    std::string_view context;
    if (rest.starts_with("syntax error while parsing ")) {
      context = rest.substr(27);
      context = context.substr(0, context.find(" - "));
    }
    size_t dash = rest.find(" - ");
    std::string_view detail = dash == std::string_view::npos ? rest : rest.substr(dash + 3);
    if (detail.starts_with("unexpected ")) {
      detail.remove_prefix(11);
      size_t semi = detail.find("; expected ");
      std::string_view found = detail.substr(0, semi);
      std::string_view expected =
          semi == std::string_view::npos ? std::string_view() : detail.substr(semi + 11);
      std::string want;
      // The parser names just one token it wanted, but after an element or a member a comma is as
      // good as the closing bracket, so these contexts name both.
      if (context == "array" && expected == "']'") {
        want = "«,» o «]»";
      } else if (context == "object" && expected == "'}'") {
        want = "«,» o «}»";
      } else if (context == "object key" && expected == "string literal") {
        want = "el nombre de un campo entre comillas";
      } else {
        want = expected.empty() ? "un valor" : std::string(TokenText(expected));
      }
      if (found == "end of input") {
        return "el documento termina antes de tiempo (se esperaba " + want + ")";
      }
      // Reached in strict reading when a complete value is followed by another valid token, as in
      // "{} 1".
      if (expected == "end of input") return "sobra texto después del documento";
      return fmt::format("se esperaba {}, no {}", want, TokenText(found));
    }
    scanned = detail.substr(0, detail.find("; last read: "));
  } else {
    scanned = what.substr(0, what.find('\''));  // "number overflow parsing '1e999'"
  }
  for (const Phrase& p : kScanErrors) {
    if (scanned.find(p.library) != std::string_view::npos) return std::string(p.spanish);
  }
  return "el texto no es JSON válido";
}

// Indexed by the numeric value of Kind, so the order here must follow that enum's.
constexpr std::string_view kKindTexts[] = {
    "un valor nulo",    "un valor true o false",
    "un número entero", "un número",
    "un texto",         "una lista",
    "un objeto",
};

// Passes every event on to `Inner` (nlohmann's own tree builder or a reader of ours) and stops
// the reading at the first container that would nest deeper than kMaxDepth, before `Inner`
// sees it, so nothing deeper is ever built; with RepeatedKeys::kRefuse also at the first key
// its object already named.
template <class Inner>
class DepthGuard {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  DepthGuard(Inner& inner, RepeatedKeys keys)
      : inner_(inner), refuse_repeats_(keys == RepeatedKeys::kRefuse) {}

  // Returning false from an event makes the parser stop and report false; scalars cannot nest or
  // name a key, so they go straight through.
  bool null() { return inner_.null(); }
  bool boolean(bool b) { return inner_.boolean(b); }
  bool number_integer(number_integer_t v) { return inner_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return inner_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& raw) { return inner_.number_float(v, raw); }
  bool string(string_t& s) { return inner_.string(s); }
  bool binary(binary_t& b) { return inner_.binary(b); }
  bool start_object(std::size_t n) {
    if (!Enter()) return false;
    // Each open object has its own set of keys, so {"a":{"a":1}} is accepted and {"a":1,"a":2} is
    // not.
    if (refuse_repeats_) keys_.emplace_back();
    return inner_.start_object(n);
  }
  bool key(string_t& k) {
    // A key is only ever met directly inside the innermost open object.
    if (refuse_repeats_ && !keys_.back().insert(k).second) {
      // The parser reports no syntax error for this stop; the kept error is how Build and
      // GuardedSax tell it from one.
      repeated_ = RepeatedKey(k);
      return false;
    }
    return inner_.key(k);
  }
  bool end_object() {
    --depth_;
    if (refuse_repeats_) keys_.pop_back();
    return inner_.end_object();
  }
  bool start_array(std::size_t n) { return Enter() && inner_.start_array(n); }
  bool end_array() {
    --depth_;
    return inner_.end_array();
  }
  bool parse_error(std::size_t at, const std::string& token,
                   const nlohmann::detail::exception& ex) {
    message_ = DescribeParseError(at, ex);
    return inner_.parse_error(at, token, ex);
  }

  bool too_deep() const { return too_deep_; }
  // The key named twice, when that stopped the reading.
  const std::optional<Error>& repeated() const { return repeated_; }
  const std::string& message() const { return message_; }

 private:
  bool Enter() {
    // Testing before counting lets exactly kMaxDepth containers be open at once, lists and objects
    // together; the next one is refused with the count unchanged.
    if (depth_ == kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }

  Inner& inner_;
  const bool refuse_repeats_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::vector<std::set<std::string>> keys_;  // the keys of each open object, with kRefuse
  std::optional<Error> repeated_;
  std::string message_;  // DescribeParseError's, when the text is not JSON
};

using TreeBuilder = nlohmann::detail::json_sax_dom_parser<Value>;

constexpr auto kJSON = nlohmann::detail::input_format_t::json;

// The tree of the first value of `text`; `strict` also refuses anything but blanks after it.
// Errors: ErrTooDeep(), or DescribeParseError's text.
Result<Value> Build(std::string_view text, bool strict, RepeatedKeys keys) {
  Value out;
  TreeBuilder builder(out, /*allow_exceptions=*/false);
  DepthGuard<TreeBuilder> guard(builder, keys);
  if (Value::sax_parse(text.begin(), text.end(), &guard, kJSON, strict)) return out;
  // A stop for depth or a repeated key leaves the message empty, so both must be ruled out before
  // it is used.
  if (guard.too_deep()) return std::unexpected(ErrTooDeep());
  if (guard.repeated()) return std::unexpected(*guard.repeated());
  return Fail(guard.message());
}

// `read` runs nlohmann's reading over its input with the guard in front of `sax`.
template <class Read>
Result<bool> GuardedSax(Sax& sax, RepeatedKeys keys, Read&& read) {
  // Only the guard's own two stops become errors here. Broken text reaches the reader through its
  // parse_error, and a reader that stops by itself yields a plain false.
  DepthGuard<Sax> guard(sax, keys);
  const bool whole = read(guard);
  if (guard.too_deep()) return std::unexpected(ErrTooDeep());
  if (guard.repeated()) return std::unexpected(*guard.repeated());
  return whole;
}

}  // namespace

std::string DescribeParseError(std::size_t at, const nlohmann::detail::exception& ex) {
  const std::string_view what = ex.what();
  // A syntax error gives a line and column; an error without them, such as number overflow, falls
  // back to the byte offset. "[1 2]" gives "línea 1, columna 4: se esperaba «,» o «]», no un
  // número".
  std::string where = Position(what).value_or(fmt::format("byte {}", at));
  return where + ": " + Complaint(what);
}

// ErrTooDeep carries no position, so this scans the text again and counts brackets as the guard
// does. It returns the place of the first bracket that opens one level too many, or an empty
// string when none does.
std::string TooDeepAt(std::string_view text) {
  // Columns count bytes from 1, as the parser's own positions do.
  size_t line = 1, column = 0, depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    // Brackets inside a string do not nest, and an escaped quote does not close it: in "a\"[" the
    // bracket is still text.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return fmt::format("línea {}, columna {}", line, column);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return {};
}

Kind KindOf(const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean:
      return Kind::kBool;
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
      return Kind::kInteger;
    case Value::value_t::number_float:
      return Kind::kNumber;
    case Value::value_t::string:
      return Kind::kText;
    case Value::value_t::array:
      return Kind::kList;
    case Value::value_t::object:
      return Kind::kObject;
    default:
      return Kind::kNull;
  }
}

std::string_view KindText(Kind k) {
  return kKindTexts[static_cast<size_t>(k)];
}

// Words a type mismatch, with the place only when one is given: wanting a list at "items" and
// finding 5 gives "se esperaba una lista en «items», no un número".
Error Unexpected(Kind want, std::string_view where, Kind found) {
  // An integer is a number: a reader wanting any number never meets one as "wrong".
  if (found == Kind::kInteger && want != Kind::kInteger) found = Kind::kNumber;
  if (where.empty())
    return Error(fmt::format("se esperaba {}, no {}", KindText(want), KindText(found)));
  return Error(
      fmt::format("se esperaba {} en «{}», no {}", KindText(want), where, KindText(found)));
}

Error Unexpected(Kind want, std::string_view where, const Value& found) {
  return Unexpected(want, where, KindOf(found));
}

Error Expected(std::string_view want, std::string_view where) {
  return Error(fmt::format("se esperaba {} en «{}»", want, where));
}

Error OutOfRange(std::string_view where) {
  return Error(fmt::format("número fuera de rango en «{}»", where));
}

// Member and Element build a path step by step: Element on "items" with 2, then Member with
// "price", give "items[2].price".
std::string Member(std::string_view where, std::string_view key) {
  if (where.empty()) return std::string(key);
  return fmt::format("{}.{}", where, key);
}

std::string Element(std::string_view where, std::size_t index) {
  return fmt::format("{}[{}]", where, index);
}

// One object for the whole program, because Is() compares identity and not text; Build and
// GuardedSax hand out copies, which still match.
const Error& ErrTooDeep() {
  static const Error kErr(fmt::format("JSON anidado a más de {} niveles", kMaxDepth));
  return kErr;
}

const Error& ErrRepeatedKey() {
  static const Error kErr("clave repetida");
  return kErr;
}

// The sentinel goes in as the cause, so Is(ErrRepeatedKey()) holds whatever key the message names.
Error RepeatedKey(std::string_view key) {
  // The key is the sender's: shown as one line, so it can break no page or log line.
  return Error(fmt::format("la clave «{}» aparece dos veces", text::OneLine(key, 80)),
               ErrRepeatedKey());
}

void AppendString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // As unsigned, bytes from 0x80 up go to the UTF-8 branch; as a signed char they would be
    // negative and pass for ASCII.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '<':
        case '>':
        case '&':
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t len = 0;
    char32_t cp = text::DecodeRune(s.substr(i), len);
    // A length of at most 1 marks an invalid byte; a genuine U+FFFD in the text takes three bytes
    // and is copied below. Moving one byte on lets decoding pick up again at the next one.
    if (cp == text::kRuneError && len <= 1) {
      out += "\\ufffd";
      i += 1;
      continue;
    }
    // Legal inside JSON strings, but older JavaScript takes these two as line ends.
    if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

std::string Write(const Value& v) {
  std::string out;
  WriteValue(out, v, "", 0);
  return out;
}

std::string WriteIndent(const Value& v, std::string_view indent) {
  std::string out;
  WriteValue(out, v, indent, 0);
  return out;
}

Result<Value> Parse(std::string_view text, RepeatedKeys keys) {
  return Build(text, /*strict=*/true, keys);
}

// Stops after one complete value: "1 2" gives 1 here, while Parse refuses it.
Result<Value> ParseFirst(std::string_view text, RepeatedKeys keys) {
  return Build(text, /*strict=*/false, keys);
}

Result<bool> SaxParse(std::string_view text, Sax& sax, bool strict, RepeatedKeys keys) {
  return GuardedSax(sax, keys, [&](auto& guard) {
    return Value::sax_parse(text.begin(), text.end(), &guard, kJSON, strict);
  });
}

Result<bool> SaxParse(std::istream& in, Sax& sax, bool strict, RepeatedKeys keys) {
  return GuardedSax(sax, keys,
                    [&](auto& guard) { return Value::sax_parse(in, &guard, kJSON, strict); });
}

// With repeats allowed, the tree keeps the last value: {"a":1,"a":2} gives 2 for "a".
Result<Value> Parse(std::string_view text) {
  return Parse(text, RepeatedKeys::kKeepLast);
}

Result<Value> ParseFirst(std::string_view text) {
  return ParseFirst(text, RepeatedKeys::kKeepLast);
}

Result<bool> SaxParse(std::string_view text, Sax& sax, bool strict) {
  return SaxParse(text, sax, strict, RepeatedKeys::kKeepLast);
}

Result<bool> SaxParse(std::istream& in, Sax& sax, bool strict) {
  return SaxParse(in, sax, strict, RepeatedKeys::kKeepLast);
}

// An exact match wins over one that differs in case: "id" in {"ID":1,"id":2} finds 2, and in
// {"ID":1} finds 1. Null when there is no match or `object` is not an object. The pointer goes
// into `object` and lasts only while that stays unchanged.
const Value* FindKey(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  if (it != object.end()) return &*it;
  for (auto i = object.begin(); i != object.end(); ++i) {
    if (text::EqualFold(i.key(), key)) return &i.value();
  }
  return nullptr;
}

// Like the readers below, it succeeds without changing `out` when the field is absent or null, so
// a default set beforehand stays. `where` is used just to word an error, not to find the field.
Status ReadString(const Value& object, std::string_view key, std::string& out,
                  std::string_view where) {
  const Value* v = FindKey(object, key);
  if (v == nullptr || v->is_null()) return Ok();
  if (!v->is_string()) return Fail(Unexpected(Kind::kText, where, *v));
  out = v->get<std::string>();
  return Ok();
}

Status ReadBool(const Value& object, std::string_view key, bool& out, std::string_view where) {
  const Value* v = FindKey(object, key);
  if (v == nullptr || v->is_null()) return Ok();
  if (!v->is_boolean()) return Fail(Unexpected(Kind::kBool, where, *v));
  out = v->get<bool>();
  return Ok();
}

// Accepts whole numbers that fit int64: 9223372036854775807 passes, one more is out of range, and
// 5.0 is refused because it was parsed as floating point.
Status ReadInt(const Value& object, std::string_view key, int64_t& out, std::string_view where) {
  const Value* v = FindKey(object, key);
  if (v == nullptr || v->is_null()) return Ok();
  // nlohmann reports unsigned values as integers too: test the unsigned form first so values
  // above the int64 range fail instead of wrapping to negative.
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return Fail(OutOfRange(where));
    out = static_cast<int64_t>(u);
    return Ok();
  }
  if (v->is_number_integer()) {
    out = v->get<int64_t>();
    return Ok();
  }
  return Fail(Unexpected(Kind::kInteger, where, *v));
}

Status ReadInt(const Value& object, std::string_view key, int& out, std::string_view where) {
  // Starting from the current value means an absent field writes that same value back.
  int64_t wide = out;
  if (auto st = ReadInt(object, key, wide, where); !st) return st;
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
    return Fail(OutOfRange(where));
  out = static_cast<int>(wide);
  return Ok();
}

Status ReadDouble(const Value& object, std::string_view key, double& out, std::string_view where) {
  const Value* v = FindKey(object, key);
  if (v == nullptr || v->is_null()) return Ok();
  // Whole numbers count too, so 3 reads as 3.0; beyond 2^53 a double may no longer hold each of
  // them exactly.
  if (!v->is_number()) return Fail(Unexpected(Kind::kNumber, where, *v));
  out = v->get<double>();
  return Ok();
}

}  // namespace pos::json
