#include "printing/paper_text.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>

#include "base/text.h"
#include "printing/code_page.h"

namespace pos::printing {

namespace {

// What prints for a character that is not plain ASCII: itself, a blank, or nothing.
enum class Kind { kKeep, kBlank, kDrop };

Kind KindOf(char32_t cp) {
  if (cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == 0x85) {
    return Kind::kBlank;
  }
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return Kind::kDrop;  // printer commands
  const auto c = static_cast<UChar32>(cp);
  if (u_charType(c) == U_SPACE_SEPARATOR) return Kind::kBlank;
  // Invisible marks, joiners and variation selectors count as a column and print none.
  if (u_charType(c) == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR) ||
      cp == 0x20E3 || u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER) ||
      u_hasBinaryProperty(c, UCHAR_REGIONAL_INDICATOR)) {
    return Kind::kDrop;
  }
  // Pictographs no ticket font draws; the letter-like signs below the arrows ("©", "®", "™")
  // are text and print, or stand in, as letters do.
  if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) ||
      (u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) && cp >= 0x2190)) {
    return Kind::kDrop;
  }
  return Kind::kKeep;
}

// ICU's stand-ins, worked out once a character: the transliterator is costly to make and not
// meant for several threads at once.
class StandIns {
 public:
  // The stand-in of `cp` in UTF-8; "" when ICU has none.
  std::string Of(char32_t cp) {
    std::lock_guard lock(mu_);
    if (auto it = cache_.find(cp); it != cache_.end()) return it->second;
    std::string out;
    if (translit_) {
      icu::UnicodeString s(static_cast<UChar32>(cp));
      translit_->transliterate(s);
      if (s != icu::UnicodeString(static_cast<UChar32>(cp))) s.toUTF8String(out);
    }
    return cache_[cp] = out;
  }

  static StandIns& Shared() {
    static StandIns shared;
    return shared;
  }

 private:
  StandIns() {
    UErrorCode err = U_ZERO_ERROR;
    // NFKC first, so that compatibility signs ("™", "½") reach their letters.
    translit_.reset(icu::Transliterator::createInstance("NFKC; Latin-ASCII", UTRANS_FORWARD, err));
    if (U_FAILURE(err)) translit_.reset();
  }

  std::mutex mu_;
  std::unique_ptr<icu::Transliterator> translit_;  // guarded by mu_
  std::map<char32_t, std::string> cache_;          // guarded by mu_
};

bool PlainASCII(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// `s` composed (NFC), so that a letter and its accent count, and print, as one; unchanged when
// ICU cannot say.
std::string Composed(const std::string& s) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
  if (U_FAILURE(err)) return s;
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(s);
  if (nfc->isNormalized(in, err) && U_SUCCESS(err)) return s;
  err = U_ZERO_ERROR;
  const icu::UnicodeString out = nfc->normalize(in, err);
  if (U_FAILURE(err)) return s;
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

// `s` with every byte that is not part of valid UTF-8 left out.
std::string ValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    const char32_t cp = text::DecodeRune(s.substr(i), len);
    if (!(cp == text::kRuneError && len <= 1)) out.append(s.substr(i, len));
    i += len == 0 ? 1 : len;
  }
  return out;
}

}  // namespace

std::string PaperText(std::string_view text, std::string_view encoding) {
  if (PlainASCII(text)) return std::string(text);
  const CodePage* page = FindCodePage(encoding);
  const std::string composed = Composed(ValidUTF8(text));
  std::string out;
  out.reserve(composed.size());
  // A character left out between two blanks leaves one: "Café ☕ Espresso" as "Café Espresso".
  bool left_out = false;
  auto blank = [&] {
    if (!(left_out && (out.empty() || out.back() == ' '))) out += ' ';
    left_out = false;
  };
  for (size_t i = 0; i < composed.size();) {
    size_t len = 0;
    const char32_t cp = text::DecodeRune(std::string_view(composed).substr(i), len);
    const std::string_view raw = std::string_view(composed).substr(i, len);
    i += len;
    if (cp == ' ') {
      blank();
      continue;
    }
    if (cp > ' ' && cp < 0x7F) {
      out += static_cast<char>(cp);
      left_out = false;
      continue;
    }
    switch (KindOf(cp)) {
      case Kind::kBlank:
        blank();
        continue;
      case Kind::kDrop:
        left_out = left_out || cp >= 0xA0;  // a printer command leaves no gap to close
        continue;
      case Kind::kKeep:
        break;
    }
    if (Holds(page, cp)) {
      out.append(raw);
      left_out = false;
      continue;
    }
    // The stand-in, of the characters the page holds; nothing when it holds none of them.
    const std::string stand_in = StandIns::Shared().Of(cp);
    for (size_t k = 0; k < stand_in.size();) {
      size_t n = 0;
      const char32_t s = text::DecodeRune(std::string_view(stand_in).substr(k), n);
      if ((s >= 0x20 && s < 0x7F) || (KindOf(s) == Kind::kKeep && Holds(page, s))) {
        out.append(stand_in, k, n);
        left_out = false;
      }
      k += n;
    }
    if (stand_in.empty()) left_out = true;
  }
  if (left_out && !out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string_view PaperEncoding(const config::Config* cfg) {
  return cfg ? std::string_view(cfg->printing.encoding) : kEncodingUTF8;
}

}  // namespace pos::printing
