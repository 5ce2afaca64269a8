#pragma once
// Compression of answers: gzip only, at its fastest level. On the selling page (50-100 KB) the
// higher levels save about 2 KB more for twice the time (bench/server); brotli at its default
// quality cost two orders of magnitude more time per page.
#include <optional>
#include <string>
#include <string_view>

namespace pos::server {

inline constexpr int kGzipLevel = 1;
// Smaller answers go out as they are: the header and checksum eat the saving.
inline constexpr size_t kCompressFrom = 1024;

// True when an Accept-Encoding value takes gzip ("gzip" or "*" with a q above zero).
bool AcceptsGzip(std::string_view accept_encoding);
// Text-like media types (HTML, CSS, scripts, JSON, SVG...); never event streams.
bool CompressibleType(std::string_view content_type);
// The gzip form of `data`; nullopt when zlib fails.
std::optional<std::string> Gzip(std::string_view data, int level = kGzipLevel);

}  // namespace pos::server
