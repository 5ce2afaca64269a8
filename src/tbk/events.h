#pragma once
// The reader of the bridge's server-sent event stream: bytes in, decoded "intermediate"
// events out. Lines end at LF (a CR before it is dropped); an empty line ends an event; only
// "event: " and "data: " with exactly one space count; a later data line replaces an earlier
// one; ":" starts a comment. An event cut off by the end of the stream is dropped.
#include <cstddef>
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

 private:
  void Line(std::string_view line);

  EventHandler handler_;
  std::string pending_;
  std::string event_;
  std::string data_;
  bool stopped_ = false;
};

}  // namespace pos::tbk
