/*
 * Loads the cases of a JSON file once and turns each into a TextKindCase with its decoded input
 * and either the expected stored text or the expected fault. Kinds and faults stay strings until
 * Kind() or Fault() maps them to enum values. An unreadable file, a bad escape or an unknown name
 * stops the whole test program with a message.
 */
#include "support/text_kind_cases.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "server/http.h"

namespace pos::testing {

namespace {

[[noreturn]] void Abort(const std::string& why) {
  std::fprintf(stderr, "text_kinds.json: %s\n", why.c_str());
  std::abort();
}

std::string Repeated(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::vector<TextKindCase> Read() {
  // The environment variable takes precedence over the root compiled into the program.
  const char* src = std::getenv("POS_SOURCE_DIR");
  const std::string path =
      std::string(src ? src : POS_SOURCE_ROOT) + "/tests/testdata/text_kinds.json";
  std::ifstream in(path);
  if (!in) Abort("cannot read " + path);
  std::stringstream body;
  body << in.rdbuf();
  // The final false turns off parse exceptions; bad input comes back as a discarded value, tested
  // next.
  const auto doc = nlohmann::json::parse(body.str(), nullptr, false);
  if (doc.is_discarded()) Abort("not JSON");
  std::vector<TextKindCase> out;
  for (const auto& c : doc.at("cases")) {
    TextKindCase k;
    k.kind = c.at("kind").get<std::string>();
    const std::string typed = c.at("typed").get<std::string>();
    auto decoded = server::Unescape(typed, false);
    if (!decoded) Abort("bad escape in " + typed);
    const size_t repeat = c.value("repeat", size_t{1});
    // Decoded once and then repeated, which keeps long inputs short in the file: "ab" repeated 3
    // times gives "ababab".
    k.typed = Repeated(*decoded, repeat);
    k.encoded = Repeated(typed, repeat);
    if (c.contains("stored")) {
      auto stored = server::Unescape(c.at("stored").get<std::string>(), false);
      if (!stored) Abort("bad escape in stored of " + typed);
      // The expected text has its own count, 1 by default, so repeating the input does not repeat
      // the result.
      k.stored = Repeated(*stored, c.value("stored_repeat", size_t{1}));
    } else {
      k.fault = c.at("fault").get<std::string>();
    }
    // For kind "name", typed "ab" and repeat 3 the label is "name ab x3". Typed text is cut to 40
    // bytes.
    k.label =
        k.kind + " " + typed.substr(0, 40) + (repeat > 1 ? " x" + std::to_string(repeat) : "");
    out.push_back(std::move(k));
  }
  return out;
}

}  // namespace

text::TextKind TextKindCase::Kind() const {
  static const std::map<std::string, text::TextKind, std::less<>> kinds = {
      {"name", text::TextKind::kName},   {"id", text::TextKind::kId},
      {"code", text::TextKind::kCode},   {"tax_id", text::TextKind::kTaxId},
      {"email", text::TextKind::kEmail}, {"phone", text::TextKind::kPhone},
      {"free", text::TextKind::kFree},   {"reference", text::TextKind::kReference},
      {"line", text::TextKind::kLine},   {"printer_command", text::TextKind::kPrinterCommand},
  };
  auto it = kinds.find(kind);
  // Found on the first call for the case, not while the file is loaded.
  if (it == kinds.end()) Abort("unknown kind " + kind);
  return it->second;
}

// Meant for refused cases only: Read() sets no fault on a case that has a stored value.
text::KindFault TextKindCase::Fault() const {
  static const std::map<std::string, text::KindFault, std::less<>> faults = {
      {"characters", text::KindFault::kCharacters},
      {"blank", text::KindFault::kBlank},
      {"too_long", text::KindFault::kTooLong},
      {"alphabet", text::KindFault::kAlphabet},
      {"form", text::KindFault::kForm},
  };
  auto it = faults.find(fault);
  if (it == faults.end()) Abort("unknown fault " + fault);
  return it->second;
}

std::string TextKindCase::Refusal(std::string_view field) const {
  return text::KindRefusal(Kind(), Fault(), field);
}

const std::vector<TextKindCase>& TextKindCases() {
  // Read on the first call; the reference stays valid until the program ends.
  static const std::vector<TextKindCase> cases = Read();
  return cases;
}

// Returns copies, and an empty list when no case has this kind.
std::vector<TextKindCase> TextKindCasesOf(std::string_view kind) {
  std::vector<TextKindCase> out;
  for (const TextKindCase& c : TextKindCases()) {
    if (c.kind == kind) out.push_back(c);
  }
  return out;
}

}  // namespace pos::testing
