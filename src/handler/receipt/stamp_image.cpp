/*
 * Draws a bar-code-like stamp as a PNG in memory, encodes PNG bytes as a data URL and guards such
 * URLs in templates. StampPNG runs the drawing and the compression once and keeps the bytes for
 * the life of the process. PNGDataURL makes the URL, and the template modifier emits a value only
 * if IsPNGDataURL accepts it, so the prefix and alphabet here serve both the writing and the
 * checking side.
 */
#include "handler/receipt/stamp_image.h"

#include <ctemplate/template_modifiers.h>
#include <zlib.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace pos::handler {

namespace {

constexpr std::string_view kPrefix = "data:image/png;base64,";
// Base64 of the eight-byte PNG signature and the start of the IHDR length.
constexpr std::string_view kPNGSignature64 = "iVBORw0KGgo";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// PNG stores its integers with the highest byte first, whatever the order of the machine.
void PutU32(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// The length counts the data alone, while the checksum covers type and data. IEND thus has length
// 0 but still a checksum over its four letters.
void Chunk(std::string& out, std::string_view type, std::string_view data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  out += body;
  PutU32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                          static_cast<uInt>(body.size()))));
}

// Black modules on white: a fixed start and stop column group around rows of a fixed
// pseudo-random pattern, like a stacked bar code; it encodes nothing.
std::vector<uint8_t> DrawRows() {
  constexpr int kQuiet = 6, kModule = 3, kRowHeight = 9;
  constexpr std::string_view kStart = "11111111010101000";
  constexpr std::string_view kStop = "111111101000101001";
  // Rounded down; pixels left over at the right get a module number past the end and stay white.
  const int modules = (kStampWidth - 2 * kQuiet) / kModule;
  std::vector<uint8_t> raw;
  // Each line takes one filter byte and three bytes per pixel.
  raw.reserve(static_cast<size_t>(kStampHeight) * (1 + 3 * kStampWidth));
  // A constant seed makes the picture the same on each run.
  uint32_t seed = 0x2545F491u;
  std::vector<bool> dark(static_cast<size_t>(modules));
  for (int y = 0; y < kStampHeight; ++y) {
    const bool inside = y >= kQuiet && y < kStampHeight - kQuiet;
    // New modules are chosen every nine lines and the lines between reuse them, so a module is 3
    // pixels wide and up to 9 high. The first inside line meets the condition, so dark is filled
    // before it is read.
    if (inside && (y - kQuiet) % kRowHeight == 0) {
      for (int m = 0; m < modules; ++m) {
        // Advances for start and stop modules too, so moving this step into the last branch would
        // change the picture.
        seed = seed * 1664525u + 1013904223u;
        const size_t i = static_cast<size_t>(m);
        const size_t from_end = static_cast<size_t>(modules - 1 - m);
        if (i < kStart.size()) {
          dark[i] = kStart[i] == '1';
        } else if (from_end < kStop.size()) {
          // Counted from the right edge: the last module has from_end 0 and takes the last
          // character of kStop, index 17.
          dark[i] = kStop[kStop.size() - 1 - from_end] == '1';
        } else {
          // Takes bit 16 because the low bits of such a generator repeat quickly; the lowest one
          // merely alternates.
          dark[i] = ((seed >> 16) & 1) != 0;
        }
      }
    }
    raw.push_back(0);  // filter: none
    for (int x = 0; x < kStampWidth; ++x) {
      int m = (x - kQuiet) / kModule;
      // The test on x is needed because division truncates toward zero: x = 4 gives module 0 and x
      // = 0 gives -2, which must not index dark.
      bool on = inside && x >= kQuiet && m < modules && dark[static_cast<size_t>(m)];
      uint8_t v = on ? 0x11 : 0xFF;
      raw.push_back(v);
      raw.push_back(v);
      raw.push_back(v);
    }
  }
  return raw;
}

std::string EncodePNG() {
  std::vector<uint8_t> raw = DrawRows();
  // An upper bound at first; compress2 replaces it with the real length, to which packed is then
  // cut. A compression failure yields an empty string.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, raw.data(),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return {};
  }
  packed.resize(size);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  PutU32(ihdr, kStampWidth);
  PutU32(ihdr, kStampHeight);
  ihdr += '\x08';                // bit depth
  ihdr += '\x02';                // RGB
  ihdr += std::string(3, '\0');  // deflate, adaptive filters, no interlace
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", "");
  return png;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

class PNGDataURLModifier : public ctemplate::TemplateModifier {
 public:
  void Modify(const char* in, size_t inlen, const ctemplate::PerExpandData*,
              ctemplate::ExpandEmitter* out, const std::string&) const override {
    std::string_view value(in, inlen);
    // A value of another shape is replaced by nothing, not escaped.
    if (IsPNGDataURL(value)) out->Emit(in, inlen);
  }
};

// Before main: the template set is parsed later, at start-up or on first use.
const bool kRegistered = (RegisterStampModifier(), true);

}  // namespace

const std::string& StampPNG() {
  // A function-local static is initialised once even when several threads make the first call.
  static const std::string png = EncodePNG();
  return png;
}

std::string PNGDataURL(std::string_view png) {
  std::string out(kPrefix);
  size_t i = 0;
  // Goes through unsigned char because char may be signed: byte 0x89 would otherwise widen to
  // 0xFFFFFF89 and spill into its neighbours' bits.
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(png[k])); };
  for (; i + 3 <= png.size(); i += 3) {
    // Three bytes make four characters of six bits each: 0x89 0x50 0x4E becomes "iVBO", as at the
    // start of kPNGSignature64.
    uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left over gives two characters and "==", two give three characters and "=".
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
  // At most two "=" count as padding, and only at the end; one anywhere else fails the character
  // check below.
  size_t pad = 0;
  while (pad < 2 && !data.empty() && data[data.size() - 1 - pad] == '=') ++pad;
  for (size_t i = 0; i < data.size() - pad; ++i) {
    if (!IsBase64Char(data[i])) return false;
  }
  return true;
}

void RegisterStampModifier() {
  // Both the static initialiser above and outside callers may come here; the flag lets the
  // registration happen once. The modifier is static because the template library keeps its
  // address.
  static std::once_flag once;
  std::call_once(once, [] {
    static const PNGDataURLModifier modifier;
    // Safe in any context: the modifier lets through only the checked shape, whose characters
    // need no escaping in an attribute.
    ctemplate::AddXssSafeModifier("x-png-data-url", &modifier);
  });
}

}  // namespace pos::handler
