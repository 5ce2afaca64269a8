#include "tbk/events.h"

#include <fmt/format.h>

#include "tbk/codec.h"

namespace pos::tbk {

Status EventStreamReader::Feed(std::string_view bytes, const std::function<bool()>& after_line) {
  while (!bytes.empty() && !stopped_) {
    const size_t lf = bytes.find('\n');
    const std::string_view part = bytes.substr(0, lf);
    if (pending_.size() + part.size() > kMaxLine) {
      return Fail(fmt::format("tbk events: line longer than {} bytes", kMaxLine));
    }
    if (lf == std::string_view::npos) {
      pending_.append(part);
      return Ok();
    }
    std::string_view line = part;
    if (!pending_.empty()) {
      pending_.append(part);
      line = pending_;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Line(line);
    pending_.clear();
    bytes.remove_prefix(lf + 1);
    if (after_line && !after_line()) stopped_ = true;
  }
  return Ok();
}

void EventStreamReader::Line(std::string_view line) {
  if (line.empty()) {
    if (event_ == "intermediate" && !data_.empty() && handler_) {
      IntermediateEvent e;
      // Data that does not decode is dropped without a word: the next event will do.
      if (Decode(data_, e)) handler_(e);
    }
    event_.clear();
    data_.clear();
    return;
  }
  if (line.front() == ':') return;
  if (line.starts_with("event: ")) {
    event_.assign(line.substr(7));
  } else if (line.starts_with("data: ")) {
    data_.assign(line.substr(6));
  }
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
