#pragma once
// A tax-document service on 127.0.0.1. By default it answers as the real one does: the token
// checked (401 without the right X-API-Token when it has one), a boleta numbered from 1000
// with the total of its lines (quantity × price − discount + surcharge), a ping, a resend. A
// test may replace the answer of a route with a canned status, body and delay.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"

namespace pos::fakes {

class FakeDTEService {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
    std::string content_type = "application/json";
  };

  // `token` empty accepts every request.
  explicit FakeDTEService(std::string token = "");
  ~FakeDTEService();
  FakeDTEService(const FakeDTEService&) = delete;
  FakeDTEService& operator=(const FakeDTEService&) = delete;

  bool Start() { return http_.Start(); }
  void Stop();
  std::string BaseURL() const { return http_.BaseURL(); }
  std::vector<SeenRequest> Requests() const { return http_.Requests(); }
  std::vector<SeenRequest> RequestsTo(const std::string& path) const {
    return http_.RequestsTo(path);
  }
  // The emission requests received so far.
  std::vector<SeenRequest> Emissions() const { return http_.RequestsTo("/api/pos/boleta"); }

  // From now on `path` answers `answer` instead of its own reply.
  void SetAnswer(const std::string& path, Answer answer);

 private:
  // The canned answer when one is set, else the token check, else `own`.
  httplib::Server::Handler Serve(httplib::Server::Handler own);
  // The canned answer of `path`, after its delay; none when the route answers itself.
  std::optional<Answer> Canned(const std::string& path);
  bool Authorized(const httplib::Request& req, httplib::Response& res) const;
  void Boleta(const httplib::Request& req, httplib::Response& res);

  FakeHttpServer http_;
  const std::string token_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Answer> answers_;
  int64_t next_folio_ = 1000;
  int64_t issued_ = 0;
  bool stopping_ = false;
};

}  // namespace pos::fakes
