#include "server/file_answer.h"

#include <charconv>
#include <optional>
#include <string_view>

#include <fmt/core.h>

#include "base/text.h"

namespace pos::server {

namespace {

const std::string* FirstHeader(const Headers& h, std::string_view name) {
  auto it = h.find(name);
  return it == h.end() ? nullptr : &it->second;
}

// Whether a list of entity tags names `etag` (or `other`, when given), or is "*". A strong
// comparison refuses weak tags ("W/...") outright.
bool ListNames(std::string_view list, const FileFacts& f, bool strong) {
  for (const std::string& raw : text::Split(list, ",")) {
    std::string_view item = TrimOWS(raw);
    if (item == "*") return true;
    if (item.starts_with("W/")) {
      if (strong) continue;
      item.remove_prefix(2);
    }
    if (item.empty()) continue;
    if (item == f.etag) return true;
    if (!strong && !f.other_etag.empty() && item == f.other_etag) return true;
  }
  return false;
}

std::optional<uint64_t> Digits(std::string_view s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

struct Span {
  uint64_t first = 0, last = 0;
};

// The one range of "bytes=first-last", "bytes=first-" or "bytes=-suffix" within `size`.
// kIgnore: not one well-formed byte range (the header then counts for nothing); kNone: well
// formed but no byte of it lies in the file.
enum class RangeKind { kIgnore, kNone, kSpan };
RangeKind ParseRange(std::string_view header, uint64_t size, Span& out) {
  header = TrimOWS(header);
  const size_t eq = header.find('=');
  if (eq == std::string_view::npos || !text::EqualFold(TrimOWS(header.substr(0, eq)), "bytes")) {
    return RangeKind::kIgnore;
  }
  std::string_view spec = TrimOWS(header.substr(eq + 1));
  // Several ranges would need a multipart answer: the whole body serves them all.
  if (spec.find(',') != std::string_view::npos) return RangeKind::kIgnore;
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeKind::kIgnore;
  const std::string_view a = TrimOWS(spec.substr(0, dash));
  const std::string_view b = TrimOWS(spec.substr(dash + 1));
  if (a.empty()) {
    auto suffix = Digits(b);
    if (!suffix) return RangeKind::kIgnore;
    if (*suffix == 0 || size == 0) return RangeKind::kNone;
    out.first = *suffix >= size ? 0 : size - *suffix;
    out.last = size - 1;
    return RangeKind::kSpan;
  }
  auto first = Digits(a);
  if (!first) return RangeKind::kIgnore;
  std::optional<uint64_t> last;
  if (!b.empty()) {
    last = Digits(b);
    if (!last || *last < *first) return RangeKind::kIgnore;
  }
  if (*first >= size) return RangeKind::kNone;
  out.first = *first;
  out.last = last && *last < size ? *last : size - 1;
  return RangeKind::kSpan;
}

// If-Range: a strong tag equal to the current one, or the exact date of Last-Modified.
bool RangeStillCurrent(std::string_view if_range, const FileFacts& f) {
  if_range = TrimOWS(if_range);
  if (if_range.starts_with("\"") || if_range.starts_with("W/")) return if_range == f.etag;
  auto date = ParseHTTPDate(if_range);
  return date && *date == f.modified;
}

}  // namespace

FileAnswer DecideFileAnswer(const Headers& request_headers, const FileFacts& facts) {
  FileAnswer a;
  a.length = facts.size;
  a.headers.emplace("Last-Modified", HTTPDate(facts.modified));
  a.headers.emplace("Accept-Ranges", "bytes");

  // The preconditions a client sets before changing or resuming: a failure is 412.
  if (const std::string* if_match = FirstHeader(request_headers, "If-Match")) {
    if (!ListNames(*if_match, facts, /*strong=*/true)) {
      a.status = 412;
      return a;
    }
  } else if (const std::string* since = FirstHeader(request_headers, "If-Unmodified-Since")) {
    if (auto date = ParseHTTPDate(*since); date && facts.modified > *date) {
      a.status = 412;
      return a;
    }
  }

  // Validation of a copy the client holds: If-None-Match overrides the date when both come.
  if (const std::string* none_match = FirstHeader(request_headers, "If-None-Match")) {
    if (ListNames(*none_match, facts, /*strong=*/false)) {
      a.status = 304;
      return a;
    }
  } else if (const std::string* since = FirstHeader(request_headers, "If-Modified-Since")) {
    // Not modified when the file is no newer than the date the client holds.
    if (auto date = ParseHTTPDate(*since); date && facts.modified <= *date) {
      a.status = 304;
      return a;
    }
  }

  const std::string* range = FirstHeader(request_headers, "Range");
  if (!range) return a;
  if (const std::string* if_range = FirstHeader(request_headers, "If-Range");
      if_range && !RangeStillCurrent(*if_range, facts)) {
    return a;
  }
  Span span;
  switch (ParseRange(*range, facts.size, span)) {
    case RangeKind::kIgnore:
      return a;
    case RangeKind::kNone:
      a.status = 416;
      a.length = 0;
      a.headers.emplace("Content-Range", fmt::format("bytes */{}", facts.size));
      return a;
    case RangeKind::kSpan:
      a.status = 206;
      a.offset = span.first;
      a.length = span.last - span.first + 1;
      a.headers.emplace("Content-Range",
                        fmt::format("bytes {}-{}/{}", span.first, span.last, facts.size));
      return a;
  }
  return a;
}

}  // namespace pos::server
