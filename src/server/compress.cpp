#include "server/compress.h"

#include <zlib.h>

#include <cstdlib>

#include "base/text.h"

namespace pos::server {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool AcceptsGzip(std::string_view accept_encoding) {
  std::string value = text::AsciiLower(accept_encoding);
  std::string_view rest = value;
  bool star = false, gzip = false, gzip_refused = false;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    size_t semi = item.find(';');
    std::string_view coding = Trim(item.substr(0, semi));
    double q = 1;
    if (semi != std::string_view::npos) {
      std::string_view param = Trim(item.substr(semi + 1));
      if (param.rfind("q=", 0) == 0) q = std::strtod(std::string(param.substr(2)).c_str(), nullptr);
    }
    if (coding == "gzip" || coding == "x-gzip") {
      (q > 0 ? gzip : gzip_refused) = true;
    } else if (coding == "*" && q > 0) {
      star = true;
    }
  }
  return gzip || (star && !gzip_refused);
}

bool CompressibleType(std::string_view content_type) {
  std::string media = text::AsciiLower(Trim(content_type.substr(0, content_type.find(';'))));
  if (media == "text/event-stream") return false;
  if (media.rfind("text/", 0) == 0) return true;
  return media == "application/javascript" || media == "application/json" ||
         media == "application/xml" || media == "image/svg+xml" ||
         media == "application/xhtml+xml" || media == "application/manifest+json";
}

std::optional<std::string> Gzip(std::string_view data, int level) {
  z_stream zs{};
  // 15 window bits + 16: a gzip wrapper rather than a bare zlib stream.
  if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  size_t written = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace pos::server
