#include "domain/receipt_path.h"

namespace pos::domain {

std::string ReceiptPath(std::string_view sale_id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "/pos/receipt/";
  for (unsigned char c : sale_id) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace pos::domain
