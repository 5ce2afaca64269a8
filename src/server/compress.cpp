#include "server/compress.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "base/text.h"
#include "server/http.h"

namespace pos::server {

namespace {

// One deflate state with its output buffer. A fresh state costs a quarter of a megabyte of
// tables that the allocator would hand back to the system after every answer; a reset one
// keeps them.
struct Deflater {
  z_stream zs{};
  bool ready = false;
  std::string out;

  explicit Deflater(int level) {
    // 15 window bits + 16: a gzip wrapper rather than a bare zlib stream.
    ready = deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ready) deflateEnd(&zs);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

// Idle states by level: as many as answers were compressed at once, kept for the next ones.
class DeflaterPool {
 public:
  std::unique_ptr<Deflater> Take(int level) {
    {
      std::lock_guard lock(mu_);
      auto& idle = idle_[static_cast<size_t>(level)];
      if (!idle.empty()) {
        auto d = std::move(idle.back());
        idle.pop_back();
        return d;
      }
    }
    return std::make_unique<Deflater>(level);
  }
  void Give(int level, std::unique_ptr<Deflater> d) {
    if (deflateReset(&d->zs) != Z_OK) return;
    // A buffer grown by one huge answer is not kept for the small ones.
    if (d->out.capacity() > kKeptBuffer) std::string().swap(d->out);
    std::lock_guard lock(mu_);
    auto& idle = idle_[static_cast<size_t>(level)];
    if (idle.size() < kKeptStates) idle.push_back(std::move(d));
  }

 private:
  static constexpr size_t kKeptStates = 16;
  static constexpr size_t kKeptBuffer = 1u << 20;
  std::mutex mu_;
  std::array<std::vector<std::unique_ptr<Deflater>>, 10> idle_;
};

DeflaterPool& Pool() {
  static auto* pool = new DeflaterPool();  // never destroyed: workers may outlive main
  return *pool;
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
    std::string_view coding = TrimOWS(item.substr(0, semi));
    double q = 1;
    if (semi != std::string_view::npos) {
      std::string_view param = TrimOWS(item.substr(semi + 1));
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
  std::string media = text::AsciiLower(TrimOWS(content_type.substr(0, content_type.find(';'))));
  if (media == "text/event-stream") return false;
  if (media.rfind("text/", 0) == 0) return true;
  return media == "application/javascript" || media == "application/json" ||
         media == "application/xml" || media == "image/svg+xml" ||
         media == "application/xhtml+xml" || media == "application/manifest+json";
}

std::optional<std::string> Gzip(std::string_view data, int level) {
  if (level < 0 || level > 9) return std::nullopt;
  std::unique_ptr<Deflater> d = Pool().Take(level);
  if (!d->ready) return std::nullopt;
  z_stream& zs = d->zs;
  std::string& out = d->out;
  size_t bound = deflateBound(&zs, static_cast<uLong>(data.size()));
  if (out.size() < bound) out.resize(bound);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  std::optional<std::string> packed;
  if (rc == Z_STREAM_END) packed.emplace(out.data(), zs.total_out);
  Pool().Give(level, std::move(d));
  return packed;
}

}  // namespace pos::server
