#include "handler/till/receipt/stamp_image.h"

#include <ctemplate/template_modifiers.h>

#include <cstdint>
#include <mutex>

namespace pos::handler {

namespace {

constexpr std::string_view kPrefix = "data:image/png;base64,";
// Base64 of the eight-byte PNG signature and the start of the IHDR length.
constexpr std::string_view kPNGSignature64 = "iVBORw0KGgo";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

class PNGDataURLModifier : public ctemplate::TemplateModifier {
 public:
  void Modify(const char* in, size_t inlen, const ctemplate::PerExpandData*,
              ctemplate::ExpandEmitter* out, const std::string&) const override {
    std::string_view value(in, inlen);
    if (IsPNGDataURL(value)) out->Emit(in, inlen);
  }
};

// Before main: the template set is parsed later, at start-up or on first use.
const bool kRegistered = (RegisterStampModifier(), true);

}  // namespace

std::string PNGDataURL(std::string_view png) {
  std::string out(kPrefix);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(png[k])); };
  for (; i + 3 <= png.size(); i += 3) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (size_t rest = png.size() - i; rest > 0) {
    uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

bool IsPNGDataURL(std::string_view url) {
  if (!url.starts_with(kPrefix)) return false;
  std::string_view data = url.substr(kPrefix.size());
  if (data.size() % 4 != 0 || !data.starts_with(kPNGSignature64)) return false;
  size_t pad = 0;
  while (pad < 2 && !data.empty() && data[data.size() - 1 - pad] == '=') ++pad;
  for (size_t i = 0; i < data.size() - pad; ++i) {
    if (!IsBase64Char(data[i])) return false;
  }
  return true;
}

void RegisterStampModifier() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const PNGDataURLModifier modifier;
    // Safe in any context: the modifier lets through only the checked shape, whose characters
    // need no escaping in an attribute.
    ctemplate::AddXssSafeModifier("x-png-data-url", &modifier);
  });
}

}  // namespace pos::handler
