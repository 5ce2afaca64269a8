#pragma once
// The bounds a request's head must keep before any body is read or handler runs: a few dozen
// header lines of a browser fit easily; megabytes of headers only cost memory.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "server/http.h"

namespace pos::server {

inline constexpr size_t kMaxHeaderLine = 8 * 1024;  // "Name: value"
inline constexpr size_t kMaxHeaderCount = 100;
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;  // every line with its CRLF

// 0 when the headers keep the bounds, else the status to answer (431).
int CheckHeaderLimits(const Headers& headers);

// The body length a request declares. `status` is 400 for a Content-Length that is not one
// plain decimal number (signs, blanks inside, differing repeats, a list) or that comes with a
// Transfer-Encoding: such a request could be framed one way here and another way by a proxy.
struct DeclaredLength {
  std::optional<uint64_t> length;  // absent: no Content-Length
  int status = 0;
};
DeclaredLength ContentLengthOf(const Headers& headers);

}  // namespace pos::server
