/*
 * Answers POST /v1/messages with the replies a test has queued, first in, first out, once the
 * request's key is accepted. The setters and Serve share their state under mu_, and a delayed
 * reply waits on cv_ with that lock released, so other calls can go on meanwhile.
 */
#include "fakes/fake_model_service.h"

#include "base/json.h"

namespace pos::fakes {

FakeModelService::FakeModelService(std::string key) : key_(std::move(key)) {
  http_.Post("/v1/messages",
             [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
}

// Members are destroyed in reverse order, so mu_, cv_ and the queue would go before http_ while a
// handler might still use them; stopping first prevents that.
FakeModelService::~FakeModelService() {
  Stop();
}

void FakeModelService::Stop() {
  {
    // Set under the lock so that a handler about to wait cannot miss the wake-up. Waking comes
    // before http_.Stop(), which could otherwise be held up by a long delay.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  http_.Stop();
}

void FakeModelService::RequireBearer(bool on) {
  std::lock_guard lock(mu_);
  bearer_only_ = on;
}

void FakeModelService::Queue(Reply reply) {
  std::lock_guard lock(mu_);
  queued_.push_back(std::move(reply));
}

void FakeModelService::QueueText(const std::string& text) {
  Queue(Reply{200, TextBody({text}), {}});
}

std::string FakeModelService::TextBody(const std::vector<std::string>& texts) {
  json::Value content = json::Value::array();
  for (const auto& t : texts) content.push_back(json::Value{{"type", "text"}, {"text", t}});
  return json::Write(json::Value{{"id", "msg_1"}, {"type", "message"}, {"content", content}});
}

std::vector<std::string> FakeModelService::Prompts() const {
  std::vector<std::string> out;
  for (const auto& r : Requests()) {
    auto body = json::Parse(r.body);
    std::string prompt;
    // Only the first message is read. A body of another form gives an empty prompt, which keeps
    // Prompts() in step with Requests().
    if (body && body->is_object() && body->contains("messages") && (*body)["messages"].is_array() &&
        !(*body)["messages"].empty()) {
      const auto& m = (*body)["messages"][0];
      if (m.is_object() && m.contains("content") && m["content"].is_string()) {
        prompt = m["content"].get<std::string>();
      }
    }
    out.push_back(prompt);
  }
  return out;
}

void FakeModelService::TakeKeyFrom(const std::string& header) {
  std::lock_guard lock(mu_);
  key_header_ = header;
}

void FakeModelService::Serve(const httplib::Request& req, httplib::Response& res) {
  std::unique_lock lock(mu_);
  const std::string bearer = req.get_header_value("Authorization");
  const std::string key = req.get_header_value(key_header_.c_str());
  // An empty key_ accepts any key, but in header mode the header must still hold something. The 7
  // is the length of "Bearer ".
  bool authorized =
      bearer_only_ ? (bearer.starts_with("Bearer ") && (key_.empty() || bearer.substr(7) == key_))
                   : (!key.empty() && (key_.empty() || key == key_));
  if (!authorized) {
    res.status = 401;
    res.set_content(R"({"error":{"type":"authentication_error","message":"invalid key"}})",
                    "application/json");
    return;
  }
  // Used when nothing is queued. A request refused above takes no reply from the queue.
  Reply reply{200, TextBody({"ok"}), {}};
  if (!queued_.empty()) {
    reply = std::move(queued_.front());
    queued_.pop_front();
  }
  // A slow gateway; it still lets go at once when the fake stops.
  cv_.wait_for(lock, reply.delay, [this] { return stopping_; });
  res.status = reply.status;
  res.set_content(reply.body, "application/json");
}

}  // namespace pos::fakes
