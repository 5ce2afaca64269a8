#pragma once
// A transactional e-mail service on 127.0.0.1: POST /emails with a bearer key, answering with
// a message id as the real one does (401 for a wrong key, 422 for a message without from, to,
// subject or html). A test may make every send fail with a canned status, and hold answers
// until it releases them (to see that a caller did not wait). GET /_sent lists the bodies
// received so far, for tests that run it as a program of its own (fake_email_main.cpp).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"

namespace pos::fakes {

class FakeEmailService {
 public:
  explicit FakeEmailService(std::string api_key);

  bool Start() { return http_.Start(); }
  std::string BaseURL() const { return http_.BaseURL(); }
  std::vector<SeenRequest> Sent() const { return http_.RequestsTo("/emails"); }
  // Every later send answers `status` (0: answer normally).
  void FailWith(int status);
  // Sends received from now on wait (already recorded) until Release.
  void Hold();
  void Release();
  // Waits until `n` sends have arrived; false after `limit`.
  bool WaitForSends(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  ~FakeEmailService();

 private:
  std::string api_key_;
  mutable std::mutex mu_;
  int fail_status_ = 0;
  bool held_ = false;
  mutable std::condition_variable cv_;
  std::atomic<int> next_id_{1};
  FakeHttpServer http_;
};

}  // namespace pos::fakes
