#pragma once
// The reader of the bridge's server-sent event stream: bytes in, decoded "intermediate"
// events out, read as any event-stream peer writes it. Lines end at CRLF, LF or CR; a line
// "name: value" or "name:value" sets a field (one space after the colon is dropped), a line
// without a colon names a field with an empty value, ":" starts a comment; the data lines of
// one event are joined with "\n"; an empty line ends the event. `id` and `retry` are kept for
// whoever reconnects. An event cut off by the end of the stream is dropped.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "tbk/client.h"

namespace pos::tbk {

class EventStreamReader {
 public:
  // The longest line accepted; a longer one ends the stream with an error.
  static constexpr size_t kMaxLine = 1048576;

  explicit EventStreamReader(EventHandler handler) : handler_(std::move(handler)) {}

  // Feeds the next bytes; fails once a line grows over kMaxLine. `after_line` runs after each
  // complete line and may stop the reading by returning false (Feed then returns true and
  // Stopped() tells).
  Status Feed(std::string_view bytes, const std::function<bool()>& after_line = {});
  bool Stopped() const { return stopped_; }
  // The last `id` the stream gave (kept across events), and the last valid `retry`.
  const std::string& LastEventID() const { return last_id_; }
  std::optional<std::chrono::milliseconds> Retry() const { return retry_; }

 private:
  void Line(std::string_view line);
  void Field(std::string_view name, std::string_view value);
  void Dispatch();

  EventHandler handler_;
  std::string pending_;
  std::string event_;
  std::string data_;
  bool has_data_ = false;
  std::string last_id_;
  std::optional<std::chrono::milliseconds> retry_;
  bool after_cr_ = false;  // a CR ended the last line: an LF right after it ends nothing
  bool started_ = false;   // a byte-order mark is skipped only at the very start
  bool stopped_ = false;
};

}  // namespace pos::tbk
