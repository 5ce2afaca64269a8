#pragma once
// A card-terminal bridge on 127.0.0.1: canned JSON answers per route (with an optional delay,
// or a connection dropped mid-answer) and a server-sent event stream at /events whose text the
// test pushes. GET /seen?path=/sale
// answers {"count":N}, the requests that path got so far.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_http_server.h"

namespace pos::fakes {

class FakeBridge {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
    // After the delay the answer breaks off: its head is sent, then the connection closes
    // before the body (a pinpad whose link is lost mid-read).
    bool drop = false;
  };

  FakeBridge();
  ~FakeBridge();

  bool Start() { return http_.Start(); }
  std::string BaseURL() const { return http_.BaseURL(); }
  std::vector<SeenRequest> RequestsTo(const std::string& path) const {
    return http_.RequestsTo(path);
  }

  // The answer of "METHOD /path" from now on; unknown routes answer 404.
  void SetAnswer(const std::string& method, const std::string& path, Answer answer);

  // Status of later /events connections (200 streams; anything else refuses).
  void SetEventsStatus(int status);
  // Writes raw stream text to every /events connection open now.
  void Push(const std::string& text);
  // Ends every open /events stream cleanly.
  void EndStreams();
  // Waits until `n` streams are open; false after `limit`.
  bool WaitForStreams(int n, std::chrono::milliseconds limit);
  int OpenStreams() const;
  // /events connections made so far.
  int StreamsOpened() const;

 private:
  FakeHttpServer http_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::pair<std::string, std::string>, Answer> answers_;
  int events_status_ = 200;
  std::vector<std::string> pushed_;
  int end_generation_ = 0;
  int open_ = 0;
  int opened_ = 0;
  bool stopping_ = false;
};

}  // namespace pos::fakes
