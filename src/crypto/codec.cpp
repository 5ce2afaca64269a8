/*
 * Converts bytes to and from base64 and hexadecimal text. Base64 maps three bytes to four 6-bit
 * values (sextets) through a 32-bit accumulator, and the variant selects the alphabet and whether
 * padding is written or demanded. The decoders stop at the first input they cannot accept and
 * return only an error, without the bytes decoded so far.
 */
#include <cstdint>

#include <fmt/core.h>

#include "crypto/crypto.h"

namespace pos::crypto {

namespace {

constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kHexDigits[] = "0123456789abcdef";

bool IsUrl(Base64 v) {
  return v == Base64::kUrl || v == Base64::kRawUrl;
}
bool IsPadded(Base64 v) {
  return v == Base64::kStd || v == Base64::kUrl;
}

// The flag decides which pair of characters stands for 62 and 63; the other alphabet's pair gives
// -1, as does '='.
int SextetOf(char c, bool url) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (url ? '-' : '+')) return 62;
  if (c == (url ? '_' : '/')) return 63;
  return -1;
}

bool IsLineBreak(char c) {
  return c == '\r' || c == '\n';
}

std::unexpected<Error> Illegal(size_t at) {
  return Fail(fmt::format("illegal base64 data at input byte {}", at));
}

// Writes the bytes of a partial group of n sextets (2 or 3) held in `acc`.
void FlushPartial(std::string& out, uint32_t acc, int n) {
  // Two sextets hold 12 bits, one byte and 4 left-over bits: "TQ" is 19 and 16, so acc is 1232,
  // and 1232 >> 4 is 77, 'M'. Three hold 18 bits, two bytes and 2 left over.
  if (n == 2) {
    out += static_cast<char>((acc >> 4) & 0xFF);
  } else if (n == 3) {
    out += static_cast<char>((acc >> 10) & 0xFF);
    out += static_cast<char>((acc >> 2) & 0xFF);
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EncodeBase64(std::string_view data, Base64 variant) {
  const char* abc = IsUrl(variant) ? kUrlAlphabet : kStdAlphabet;
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // The casts keep a byte of 0x80 or more from being sign-extended over its neighbours' bits.
    uint32_t v = static_cast<unsigned char>(data[i]) << 16 |
                 static_cast<unsigned char>(data[i + 1]) << 8 |
                 static_cast<unsigned char>(data[i + 2]);
    out += abc[v >> 18 & 63];
    out += abc[v >> 12 & 63];
    out += abc[v >> 6 & 63];
    out += abc[v & 63];
  }
  size_t rest = data.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero bits. One byte gives two characters and two give three, so
    // "M" becomes "TQ==", or "TQ" without padding.
    uint32_t v = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += abc[v >> 18 & 63];
    out += abc[v >> 12 & 63];
    if (rest == 2) out += abc[v >> 6 & 63];
    if (IsPadded(variant)) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

Result<std::string> DecodeBase64(std::string_view text, Base64 variant) {
  const bool url = IsUrl(variant);
  const bool padded = IsPadded(variant);
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int n = 0;  // sextets in the current group of four
  // Offset of the latest sextet, reported when a raw text ends with one sextet too many: "TWFuT"
  // fails at byte 4.
  size_t last = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (IsLineBreak(c)) continue;
    // In a raw variant '=' falls through to SextetOf and is refused there.
    if (c == '=' && padded) {
      // Padding may only complete a group of two or three sextets, and nothing may follow it.
      if (n < 2) return Illegal(i);
      // Two sextets need two '=', three need one; line breaks between them do not count.
      size_t need = static_cast<size_t>(4 - n);
      size_t j = i;
      for (; j < text.size() && need > 0; ++j) {
        if (IsLineBreak(text[j])) continue;
        if (text[j] != '=') return Illegal(j);
        --need;
      }
      // The text ended inside the padding, so the error names its length: "TQ=" fails at byte 3.
      if (need > 0) return Illegal(text.size());
      // Only line breaks may follow, so joined texts such as "TQ==TQ==" fail at byte 4.
      for (; j < text.size(); ++j)
        if (!IsLineBreak(text[j])) return Illegal(j);
      FlushPartial(out, acc, n);
      return out;
    }
    int v = SextetOf(c, url);
    if (v < 0) return Illegal(i);
    acc = acc << 6 | static_cast<uint32_t>(v);
    last = i;
    if (++n == 4) {
      out += static_cast<char>(acc >> 16 & 0xFF);
      out += static_cast<char>(acc >> 8 & 0xFF);
      out += static_cast<char>(acc & 0xFF);
      // Cleared so that FlushPartial sees only the bits of the unfinished group.
      acc = 0;
      n = 0;
    }
  }
  if (n == 0) return out;
  // An unfinished group: padded forms must have closed it; raw forms need at least 2 sextets.
  if (padded) return Illegal(text.size());
  if (n == 1) return Illegal(last);
  FlushPartial(out, acc, n);
  return out;
}

std::string HexEncode(std::string_view data) {
  std::string out;
  out.reserve(data.size() * 2);
  // Unsigned, so that the shift gives an index from 0 to 15.
  for (unsigned char c : data) {
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
  }
  return out;
}

Result<std::string> HexDecode(std::string_view text) {
  if (text.size() % 2 != 0) return Fail("encoding/hex: odd length hex string");
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0)
      return Fail(fmt::format("encoding/hex: invalid byte at offset {}", hi < 0 ? i : i + 1));
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

}  // namespace pos::crypto
