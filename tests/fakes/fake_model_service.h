#pragma once
// An AI model gateway on 127.0.0.1 speaking the Messages API: POST /v1/messages with a key in
// "api-key" (a gateway; the provider's own API takes it in "x-api-key", see TakeKeyFrom; or,
// when the gateway wants it so, as "Authorization: Bearer KEY"). It answers each
// request with the next queued reply, or, when none is queued, with one text block. A test
// reads the prompts it was sent with Prompts().
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"

namespace pos::fakes {

class FakeModelService {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
  };

  // `key` empty accepts any key.
  explicit FakeModelService(std::string key = "");
  ~FakeModelService();
  FakeModelService(const FakeModelService&) = delete;
  FakeModelService& operator=(const FakeModelService&) = delete;

  bool Start() { return http_.Start(); }
  void Stop();
  std::string BaseURL() const { return http_.BaseURL(); }
  std::vector<SeenRequest> Requests() const { return http_.RequestsTo("/v1/messages"); }
  // The "content" of the user message of every request, in arrival order.
  std::vector<std::string> Prompts() const;

  // The key is accepted only as a bearer token (the key headers get 401).
  void RequireBearer(bool on);
  // The header the key is read from (default "api-key"); the other key headers are ignored.
  void TakeKeyFrom(const std::string& header);
  // Queues the answer of the next request that has no earlier queued answer.
  void Queue(Reply reply);
  // Queues a 200 reply with one text block.
  void QueueText(const std::string& text);
  // The body of a 200 reply holding these text blocks.
  static std::string TextBody(const std::vector<std::string>& texts);

 private:
  void Serve(const httplib::Request& req, httplib::Response& res);

  FakeHttpServer http_;
  const std::string key_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Reply> queued_;
  bool bearer_only_ = false;
  std::string key_header_ = "api-key";
  bool stopping_ = false;
};

}  // namespace pos::fakes
