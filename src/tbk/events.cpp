/*
 * Reads the bridge's event stream and hands progress events to a handler. SubscribeEvents opens
 * the HTTP stream and passes each chunk to a reader local to the call. Feed cuts the chunks into
 * lines, Line splits a line into name and value, Field gathers the values, and an empty line makes
 * Dispatch decode the event and call the handler. Unfinished lines and events wait in the reader
 * between chunks.
 */
#include "tbk/events.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>

#include "tbk/codec.h"

namespace pos::tbk {

Status EventStreamReader::Feed(std::string_view bytes, const std::function<bool()>& after_line) {
  while (!bytes.empty() && !stopped_) {
    // With "data: x\r" ending one chunk and "\n" opening the next, that LF belongs to the CR;
    // taken as a line of its own it would be empty and end the event early.
    if (after_cr_) {
      after_cr_ = false;
      if (bytes.front() == '\n') {
        bytes.remove_prefix(1);
        continue;
      }
    }
    const size_t end = bytes.find_first_of("\r\n");
    const std::string_view part = bytes.substr(0, end);
    // Checked before appending, so pending_ never grows past the limit; a line of exactly kMaxLine
    // bytes passes.
    if (pending_.size() + part.size() > kMaxLine) {
      return Fail(fmt::format("tbk events: line longer than {} bytes", kMaxLine));
    }
    if (end == std::string_view::npos) {
      pending_.append(part);
      return Ok();
    }
    std::string_view line = part;
    if (!pending_.empty()) {
      pending_.append(part);
      line = pending_;
    }
    size_t used = end + 1;
    if (bytes[end] == '\r') {
      if (end + 1 < bytes.size()) {
        if (bytes[end + 1] == '\n') ++used;
      } else {
        after_cr_ = true;  // the LF of a CRLF may come with the next bytes
      }
    }
    // `line` may point into pending_, which is therefore cleared only after Line returns.
    Line(line);
    pending_.clear();
    bytes.remove_prefix(used);
    if (after_line && !after_line()) stopped_ = true;
  }
  return Ok();
}

void EventStreamReader::Line(std::string_view line) {
  if (!started_) {
    started_ = true;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  }
  if (line.empty()) return Dispatch();
  if (line.front() == ':') return;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return Field(line, {});
  std::string_view value = line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  Field(line.substr(0, colon), value);
}

void EventStreamReader::Field(std::string_view name, std::string_view value) {
  if (name == "event") {
    event_.assign(value);
  } else if (name == "data") {
    // has_data_ decides, not data_.empty(): an empty data line followed by "x" must give "\nx".
    if (has_data_) data_ += '\n';
    data_.append(value);
    has_data_ = true;
  } else if (name == "id") {
    if (value.find('\0') == std::string_view::npos) last_id_.assign(value);
  } else if (name == "retry") {
    int64_t ms = 0;
    // from_chars accepts a minus sign, so the digits check is what turns "-5" away; "10x" fails on
    // `p` and an overflow on `ec`.
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (!value.empty() && ec == std::errc() && p == value.data() + value.size() &&
        value.find_first_not_of("0123456789") == std::string_view::npos) {
      retry_ = std::chrono::milliseconds(ms);
    }
  }
}

void EventStreamReader::Dispatch() {
  if (has_data_ && event_ == "intermediate" && handler_) {
    IntermediateEvent e;
    // Data that does not decode is dropped without a word: the next event will do.
    if (Decode(data_, e)) handler_(e);
  }
  event_.clear();
  data_.clear();
  has_data_ = false;
}

Status Client::SubscribeEvents(const CancelToken& cancel, const EventHandler& handler) const {
  httpclient::StreamRequest req;
  req.url = base_url_ + "/events";
  req.headers = {{"Accept", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  if (!cfg_.token.empty()) req.headers.push_back({"X-Auth-Token", cfg_.token});
  req.cancel = &cancel;

  EventStreamReader reader(handler);
  int status = 0;
  bool connected = false;
  std::optional<Error> failure;
  httpclient::StreamCallbacks cb;
  cb.on_status = [&](int s, const httpclient::Headers&) {
    connected = true;
    status = s;
    return s == 200;
  };
  cb.on_data = [&](std::string_view chunk) {
    auto st = reader.Feed(chunk, [&] { return !cancel.Cancelled(); });
    if (!st) {
      failure = st.error();
      return false;
    }
    return !reader.Stopped();
  };
  Status st = http_.Stream(req, cb);
  // The reader's error and the HTTP status come first because the callbacks return false on them,
  // and `st` alone need not tell the cause. Cancellation precedes `st` so that a cancelled stream
  // is not taken for a normal end.
  if (failure) return Fail(*failure);
  if (connected && status != 200) return Fail(fmt::format("tbk events: HTTP {}", status));
  if (cancel.Cancelled()) return Fail(Error(httpclient::ErrCanceled()));
  if (!st) {
    if (!connected) return Fail("connecting to tbk events", st.error());
    return st;
  }
  return Ok();
}

}  // namespace pos::tbk
