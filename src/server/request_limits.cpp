/*
 * Measures a request's headers against the size limits and reads its declared body length,
 * reporting refusals as HTTP status codes.
 */
#include "server/request_limits.h"

namespace pos::server {

int CheckHeaderLimits(const Headers& headers) {
  if (headers.size() > kMaxHeaderCount) return 431;
  size_t total = 0;
  for (const auto& [name, value] : headers) {
    // The 2 is for ": "; the line end counts only in the total, so "Host: a" gives 7 here, 9
    // there.
    size_t line = name.size() + 2 + value.size();
    if (line > kMaxHeaderLine) return 431;
    total += line + 2;
  }
  return total > kMaxHeaderBytes ? 431 : 0;
}

DeclaredLength ContentLengthOf(const Headers& headers) {
  DeclaredLength out;
  auto [lo, hi] = headers.equal_range("Content-Length");
  for (auto it = lo; it != hi; ++it) {
    std::string_view v = it->second;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    // At most 18 digits keeps n below 10^18, so it cannot overflow.
    if (v.empty() || v.size() > 18) return {std::nullopt, 400};
    uint64_t n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return {std::nullopt, 400};
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    // Repeats must agree as numbers: "5" and "05" pass.
    if (out.length && *out.length != n) return {std::nullopt, 400};
    out.length = n;
  }
  if (out.length && headers.contains("Transfer-Encoding")) return {std::nullopt, 400};
  return out;
}

}  // namespace pos::server
