#pragma once
// A printed job read back the way the printer reads it, independently of the layouts and of the
// printing layer's own code tables: the character table chosen by ESC t n is decoded with ICU's
// converters (ibm-437, ibm-850, ibm-858, windows-1252), the printer commands a layout sends
// (table, alignment, raster image, cut) are taken out, and any other control byte is reported.
#include <unicode/ucnv.h>

#include <string>
#include <string_view>

namespace pos::printing::paper {

struct DecodedJob {
  std::string text;   // UTF-8, lines ending in "\n"
  std::string stray;  // control bytes that are no command of a layout, as "0x1b@12 "
  bool unknown_table = false;
};

// The ICU converter of ESC t n; "" for a table no shop here uses.
inline const char* ConverterOf(unsigned char n) {
  switch (n) {
    case 0:
      return "ibm-437";
    case 2:
      return "ibm-850";
    case 16:
      return "windows-1252";
    case 19:
      return "ibm-858";
  }
  return "";
}

inline std::string DecodeBytes(std::string_view bytes, const char* converter) {
  if (*converter == '\0') return std::string(bytes);
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(converter, &err);
  if (U_FAILURE(err)) return "<no converter>";
  std::string out(bytes.size() * 4 + 4, '\0');
  UConverter* utf8 = ucnv_open("UTF-8", &err);
  char* target = out.data();
  const char* source = bytes.data();
  ucnv_convertEx(utf8, cnv, &target, out.data() + out.size(), &source, bytes.data() + bytes.size(),
                 nullptr, nullptr, nullptr, nullptr, true, true, &err);
  ucnv_close(utf8);
  ucnv_close(cnv);
  if (U_FAILURE(err)) return "<undecodable>";
  out.resize(static_cast<size_t>(target - out.data()));
  return out;
}

inline DecodedJob Decode(std::string_view job) {
  DecodedJob d;
  const char* converter = "";
  std::string run;  // text bytes since the last command
  auto flush = [&] {
    d.text += DecodeBytes(run, converter);
    run.clear();
  };
  for (size_t i = 0; i < job.size();) {
    const auto c = static_cast<unsigned char>(job[i]);
    const auto at = [&](size_t k) {
      return i + k < job.size() ? static_cast<unsigned char>(job[i + k]) : 0;
    };
    if (c == 0x1b && at(1) == 't' && i + 2 < job.size()) {
      flush();
      converter = ConverterOf(at(2));
      d.unknown_table = d.unknown_table || *converter == '\0';
      i += 3;
      continue;
    }
    if (c == 0x1b && at(1) == 'a' && at(2) <= 2 && i + 2 < job.size()) {
      i += 3;
      continue;
    }
    if (c == 0x1d && at(1) == 'v' && at(2) == '0' && i + 7 < job.size()) {
      i += 8 + (at(4) + 256u * at(5)) * (at(6) + 256u * at(7));
      continue;
    }
    if (c == 0x1d && at(1) == 'V' && at(2) == 'B' && i + 3 == job.size() - 1) {  // the cut
      i += 4;
      continue;
    }
    if ((c < 0x20 && c != '\n') || c == 0x7f) {
      d.stray += "0x" + std::string(1, "0123456789abcdef"[c >> 4]) +
                 std::string(1, "0123456789abcdef"[c & 15]) + "@" + std::to_string(i) + " ";
      ++i;
      continue;
    }
    run += static_cast<char>(c);
    ++i;
  }
  flush();
  return d;
}

}  // namespace pos::printing::paper
