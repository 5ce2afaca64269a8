#pragma once
// An ERP Service Layer on 127.0.0.1 under /b1s/v1/ and /b1s/v2/. By default it answers as the
// real one does: a login checks company, user and password and hands out a session id; data
// requests and posts need the cookie "B1SESSION=<id>" of a live session (401 otherwise);
// items are served a fixed number per answer with a next link; a posted receipt is numbered
// from 1 (DocNum from 5001) unless its series is refused. A test may replace the answer of a
// route with a canned status, body and delay, end every session, or choose the next-link form.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"

namespace pos::fakes {

class FakeServiceLayer {
 public:
  struct Item {
    std::string code;
    std::string name;
    bool sales = true;
    // (price list, price, currency) entries in order.
    struct Price {
      int64_t list = 0;
      double price = 0;
      std::string currency = "CLP";
    };
    std::vector<Price> prices;
  };
  struct Answer {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
    std::string content_type = "application/json";
  };
  enum class NextLink {
    kRelative,     // "Items?...&$skip=N"
    kRooted,       // "/b1s/v1/Items?..."
    kAbsolute,     // "http://127.0.0.1:PORT/b1s/v1/Items?..."
    kSelf,         // the request's own target, again
    kOtherOrigin,  // "http://localhost:PORT/..." (same server, another host name)
  };

  FakeServiceLayer(std::string company_db = "SBO_TEST", std::string user = "manager",
                   std::string password = "secreto");
  ~FakeServiceLayer();
  FakeServiceLayer(const FakeServiceLayer&) = delete;
  FakeServiceLayer& operator=(const FakeServiceLayer&) = delete;

  bool Start() { return http_.Start(); }
  void Stop();
  int Port() const { return http_.Port(); }
  std::string BaseURL() const { return http_.BaseURL(); }
  std::string V1URL() const { return BaseURL() + "/b1s/v1/"; }
  std::string V2URL() const { return BaseURL() + "/b1s/v2/"; }
  std::vector<SeenRequest> Requests() const { return http_.Requests(); }
  std::vector<SeenRequest> RequestsTo(const std::string& path) const {
    return http_.RequestsTo(path);
  }
  std::vector<SeenRequest> Invoices() const { return RequestsTo("/b1s/v1/Invoices"); }
  std::vector<SeenRequest> Logins() const;

  void SetItems(std::vector<Item> items);
  void SetItemsPerAnswer(int n);
  void SetNextLink(NextLink style);
  // Posts under these series are refused with 400.
  void RefuseSeries(std::set<int64_t> series);
  // A login sets the cookies B1SESSION and ROUTEID (the node that holds the session); from now
  // on a data request or post without its session's ROUTEID answers 401, as the node a load
  // balancer picks for it would. System options count only with a literal "$" (always).
  void RequireRouteCookie();
  // Every session ends: the next data request or post answers 401.
  void EndSessions();
  // From now on `path` answers `answer` (after the session check for data routes).
  void SetAnswer(const std::string& path, Answer answer);
  // The next `n` answers of `path` are `answer`, then the route answers itself again.
  void SetAnswerTimes(const std::string& path, Answer answer, int n);

 private:
  httplib::Server::Handler Serve(bool needs_session, httplib::Server::Handler own);
  std::optional<Answer> Canned(const std::string& path);
  bool HasSession(const httplib::Request& req);
  void Login(const httplib::Request& req, httplib::Response& res);
  void Items(const httplib::Request& req, httplib::Response& res);
  void Invoice(const httplib::Request& req, httplib::Response& res);

  FakeHttpServer http_;
  const std::string company_db_, user_, password_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::string> sessions_;  // session id → its node's ROUTEID
  bool requires_route_ = false;
  std::vector<Item> items_;
  int per_answer_ = 20;
  NextLink next_ = NextLink::kRelative;
  std::set<int64_t> refused_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> answer_times_;  // absent: for ever
  int64_t logins_ = 0;
  int64_t next_doc_ = 1;
  bool stopping_ = false;
};

}  // namespace pos::fakes
