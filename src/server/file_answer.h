#pragma once
// How a GET (or HEAD) of a file is answered, whatever holds its body: the conditional headers
// (If-Match, If-Unmodified-Since, If-None-Match, If-Modified-Since) and a single byte range
// with If-Range. Static files answer from memory and downloads from disk; both ask this one
// decision and then send the whole body or the span it names. Pure and thread-safe.
#include <cstdint>
#include <string>

#include "server/http.h"

namespace pos::server {

// What the answer's validators are.
struct FileFacts {
  uint64_t size = 0;       // of the identity body: a range always counts in those bytes
  int64_t modified = 0;    // Unix seconds, as Last-Modified states it
  std::string etag;        // quoted strong tag of the identity body
  std::string other_etag;  // another form's tag (the gzip one) that If-None-Match may name; or ""
};

struct FileAnswer {
  // 200 whole body, 206 the span, 304 no body, 412 a precondition failed, 416 no byte of the
  // range lies in the file.
  int status = 200;
  uint64_t offset = 0;  // first byte to send (206)
  uint64_t length = 0;  // bytes to send: the size for 200, the span for 206
  // Last-Modified and Accept-Ranges always; Content-Range for 206 ("bytes 0-9/120") and 416
  // ("bytes */120"). The ETag is the caller's: it depends on the form it sends.
  Headers headers;

  // True when only the identity body may go out (a span of it).
  bool Partial() const { return status == 206; }
};

// The answer to a GET or HEAD with `request_headers` for a file described by `facts`. Several
// ranges, a malformed Range and a Range whose If-Range names another version get the whole
// body (200).
FileAnswer DecideFileAnswer(const Headers& request_headers, const FileFacts& facts);

}  // namespace pos::server
