#pragma once
// Compression of answers: gzip only, at a level that costs about a millisecond for the largest
// page the till serves (measured in bench/server). Brotli saves a little more but cost two
// orders of magnitude more time per page at the quality browsers ask for.
#include <optional>
#include <string>
#include <string_view>

namespace pos::server {

inline constexpr int kGzipLevel = 5;
// Smaller answers go out as they are: the header and checksum eat the saving.
inline constexpr size_t kCompressFrom = 1024;

// True when an Accept-Encoding value takes gzip ("gzip" or "*" with a q above zero).
bool AcceptsGzip(std::string_view accept_encoding);
// Text-like media types (HTML, CSS, scripts, JSON, SVG...); never event streams.
bool CompressibleType(std::string_view content_type);
// The gzip form of `data`; nullopt when zlib fails.
std::optional<std::string> Gzip(std::string_view data, int level = kGzipLevel);

}  // namespace pos::server
