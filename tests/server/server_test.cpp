/*
 * Drives the server over real sockets and checks the bytes a client reads back. Most tests
 * register small lambdas on a Router, wrap it with RouterEntry, start it through Running, and talk
 * to it with testing::Get, testing::Exchange or a Conn. The shutdown tests hold the Server
 * themselves, because they need Listen, then Serve on another thread, then Shutdown, in that
 * order. The ServerNew tests compose a server from modules that write their calls into a shared
 * log, so the order of registration can be compared. Handlers run away from the test's thread, so
 * the flags and signals they share with it are atomics, promises and futures.
 */
#include "server/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "server/fake_sessions.h"
#include "server/wire.h"

namespace pos::server {
namespace {

using namespace std::chrono_literals;
using testing::Conn;

using testing::Running;

// The lambda holds its own shared_ptr, so the router lives at least as long as the entry the
// server was given.
Entry RouterEntry(std::shared_ptr<Router> router) {
  return [router](Request& r, Response& w) { router->Serve(r, w); };
}

using testing::BodyOf;

TEST(Server, FormsCookiesAndLimitsOverTheWire) {
  auto router = std::make_shared<Router>();
  ASSERT_TRUE(router->Handle("/echo", [](const Request& r, Response& w) {
    // Two cookies, so the test sees that each gets its own Set-Cookie line and the second does not
    // replace the first.
    w.SetCookie(Cookie{.name = "a", .value = "1", .path = "/"});
    w.SetCookie(Cookie{.name = "b", .value = "2", .path = "/"});
    // One line carries the method, the size of big, the decoded q and the session cookie, with a
    // dash when no cookie came, so a single comparison covers form and cookie parsing together.
    w.body = r.method + " " + std::to_string(r.FormValue("big").size()) + " " + r.FormValue("q") +
             " " + r.Cookie("pos-session").value_or("-");
    if (const FormFile* f = r.File("dump")) w.body += " file:" + f->filename + ":" + f->content;
  }));
  ServerOptions options;
  // The limit lies between the bodies sent below: the form of 20016 bytes fits under 65536, and
  // the 71680 bytes of huge do not.
  options.max_body_bytes = 64 * 1024;
  Running s(RouterEntry(router), options);

  // An urlencoded form well above 8 KiB is read whole.
  std::string big(20000, 'x');
  // The bytes C3 A9 are é in UTF-8, so q must come back decoded as café, while the 20000 plain
  // letters of big only have their size checked.
  std::string form = "q=caf%C3%A9&big=" + big;
  std::string answer =
      testing::Exchange(s.port,
                        "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: pos-session=tok\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                            std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form);
  EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
  EXPECT_EQ(BodyOf(answer), "POST 20000 café tok");
  EXPECT_NE(answer.find("Set-Cookie: a=1; Path=/"), std::string::npos);
  EXPECT_NE(answer.find("Set-Cookie: b=2; Path=/"), std::string::npos);

  // Each part opens with --B and the body closes with --B--, where B is the boundary named in the
  // header. The part with a filename must be found by File, and the one without by FormValue.
  std::string multipart =
      "--B\r\nContent-Disposition: form-data; name=\"q\"\r\n\r\nv\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"dump\"; filename=\"d.json\"\r\n"
      "Content-Type: application/json\r\n\r\n{}\r\n--B--\r\n";
  answer = testing::Exchange(s.port,
                             "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
                                 std::to_string(multipart.size()) +
                                 "\r\nConnection: close\r\n\r\n" + multipart);
  // No big field and no Cookie header were sent this time, hence the 0 and the dash. The file
  // content is the two bytes between the part's blank line and the line break before the closing
  // boundary.
  EXPECT_EQ(BodyOf(answer), "POST 0 v - file:d.json:{}");

  // Sent as text/plain, so the limit is shown to cover a body that is not a form.
  std::string huge(70 * 1024, 'y');
  answer =
      testing::Exchange(s.port,
                        "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                        "Content-Length: " +
                            std::to_string(huge.size()) + "\r\nConnection: close\r\n\r\n" + huge);
  EXPECT_NE(answer.find("HTTP/1.1 413"), std::string::npos) << answer.substr(0, 200);

  // A wrong method on a route is answered by the router, with Allow.
  ASSERT_TRUE(router->Handle("GET /only", [](const Request&, Response& w) { w.body = "ok"; }));
  answer =
      testing::Exchange(s.port, "DELETE /only HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_NE(answer.find("HTTP/1.1 405"), std::string::npos);
  // HEAD is listed although only GET was registered, because a GET route also answers HEAD.
  EXPECT_NE(answer.find("Allow: GET, HEAD"), std::string::npos);
}

// An exception leaving a handler has to end as an answer to that client. The search for its text
// runs over everything received, headers as well as body, so the detail may not show up in either.
TEST(Server, HandlerExceptionsBecome500WithoutDetails) {
  auto router = std::make_shared<Router>();
  ASSERT_TRUE(router->Handle(
      "/boom", [](const Request&, Response&) { throw std::runtime_error("secret detail"); }));
  Running s(RouterEntry(router));
  std::string answer = testing::Get(s.port, "/boom");
  EXPECT_NE(answer.find("HTTP/1.1 500"), std::string::npos);
  EXPECT_EQ(answer.find("secret detail"), std::string::npos);
  EXPECT_EQ(BodyOf(answer), "Error interno del servidor\n");
}

// The bypass attempts again, as raw bytes on the wire, through a composed server.
TEST(Server, GuardedPathsOverTheWire) {
  // The guarded handlers answer REACHED, so that word in an answer means the request got through
  // the Frontend to the route.
  auto router = std::make_shared<Router>();
  ASSERT_TRUE(router->Handle("/admin/", [](const Request&, Response& w) { w.body = "REACHED"; }));
  ASSERT_TRUE(router->Handle("/admin/tools/db-wipe",
                             [](const Request&, Response& w) { w.body = "REACHED"; }));
  // Redirecting to /pos tells the catch-all apart from the guard, which redirects to /login. This
  // is how the /ADMIN case shows that paths are matched by case: it lands here and not at the
  // login page.
  ASSERT_TRUE(
      router->Handle("/", [](const Request& r, Response& w) { w.Redirect(r, "/pos", 302); }));
  auto frontend =
      std::make_shared<Frontend>(router, std::make_shared<testing::CookieRoleSessions>());
  Running s([frontend](Request& r, Response& w) { frontend->Serve(r, w); });

  struct Case {
    std::string target, status, location;
  };
  // Escapes are decoded before the path is cleaned. /admin%2F..%2Fpos becomes /admin/../pos, which
  // cleans to /pos and gives a 301. /admin%2Ftools%2Fdb-wipe is already clean once decoded, so it
  // goes on to the session check and gets a 302 to the login page, with the decoded path escaped
  // again in next.
  const Case cases[] = {
      {"//admin/tools/db-wipe", "301", "/admin/tools/db-wipe"},
      {"/pos/../admin", "301", "/admin"},
      {"/admin%2Ftools%2Fdb-wipe", "302", "/login?next=%2Fadmin%2Ftools%2Fdb-wipe"},
      {"/admin%2F..%2Fpos", "301", "/pos"},
      {"/%2e%2e/admin/", "301", "/admin/"},
      {"/ADMIN", "302", "/pos"},
      {"/admin/tools/db-wipe", "302", "/login?next=%2Fadmin%2Ftools%2Fdb-wipe"},
  };
  for (const auto& c : cases) {
    std::string answer = testing::Get(s.port, c.target);
    SCOPED_TRACE(c.target + "\n" + answer);
    // "HTTP/1.1 " is nine characters long, so the three digits of the status start at offset 9.
    EXPECT_EQ(answer.substr(9, 3), c.status);
    // The closing line break makes the whole value count: without it, an expected /admin would
    // also match a Location of /admin/tools/db-wipe.
    EXPECT_NE(answer.find("Location: " + c.location + "\r\n"), std::string::npos);
    EXPECT_EQ(answer.find("REACHED"), std::string::npos);
  }
  // An administrator is still refused the wipe.
  std::string answer =
      testing::Get(s.port, "/admin/tools/db-wipe", "Cookie: pos-session=admin\r\n");
  // The session is known here, so the answer is a refusal and not another trip to the login page.
  EXPECT_EQ(answer.substr(9, 3), "403");
}

TEST(Server, EventStreamChunksArriveAndEndWhenTheClientLeaves) {
  auto router = std::make_shared<Router>();
  // Declared before the server, so it is destroyed after it; the handler and its stream hold it by
  // reference.
  std::promise<void> ended;
  auto ended_future = ended.get_future();
  ASSERT_TRUE(router->Handle("/events", [&ended](const Request&, Response& w) {
    w.Set("Cache-Control", "no-cache");
    w.Stream("text/event-stream", [&ended](StreamWriter& s) {
      int n = 0;
      // Either call returning false ends the loop. Wait also sets the pace, one event about every
      // 20 ms.
      while (s.Write("data: " + std::to_string(n++) + "\n\n") && s.Wait(20ms)) {
      }
      // Runs once the loop has ended. A promise takes only one value, so this route can be
      // requested just once in the test.
      ended.set_value();
    });
  }));
  Running s(RouterEntry(router));
  {
    Conn c(s.port);
    ASSERT_TRUE(c.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Counting starts at 0, so this is the third event. Seeing it while the loop still runs shows
    // that chunks go out as they are written and are not saved up for the end.
    ASSERT_TRUE(c.ReadUntil("data: 2\n\n", 5s)) << c.received;
    EXPECT_NE(c.received.find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_NE(c.received.find("Transfer-Encoding: chunked"), std::string::npos);
  }
  // The provider notices the closed connection and returns.
  EXPECT_EQ(ended_future.wait_for(10s), std::future_status::ready);
}

// A stream that ends properly closes with the last chunk; one broken off sends what it wrote and
// then drops the connection without that last chunk, so the client knows the answer is cut.
TEST(Server, AnAbortedStreamNeverEndsLikeAWholeAnswer) {
  auto router = std::make_shared<Router>();
  // The same handler is registered twice, and the captured flag decides whether the stream at that
  // path is cut or finished.
  for (bool abort : {false, true}) {
    ASSERT_TRUE(router->Handle(abort ? "/cut" : "/whole", [abort](const Request&, Response& w) {
      w.Stream("application/json", [abort](StreamWriter& s) {
        s.Write("[1,2,");
        if (abort) {
          // Returning right after Abort leaves "3]" unwritten, so the client holds JSON that is
          // visibly incomplete.
          s.Abort();
          return;
        }
        s.Write("3]");
      });
    }));
  }
  Running s(RouterEntry(router));
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "aborted" : "whole");
    Conn c(s.port);
    ASSERT_TRUE(
        c.Send(std::string("GET ") + (abort ? "/cut" : "/whole") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    if (abort) {
      // The request did not ask for the connection to close, and HTTP/1.1 keeps it open by
      // default, so reaching the end means the server dropped it.
      EXPECT_TRUE(c.ReadToEnd(5s));
      EXPECT_NE(c.received.find("[1,2,"), std::string::npos) << c.received;
      // A chunk of size 0 ends a chunked body. The line break in front belongs to the chunk before
      // it, which keeps a zero inside the data from matching.
      EXPECT_EQ(c.received.find("\r\n0\r\n\r\n"), std::string::npos) << c.received;
    } else {
      // This connection may stay open after the answer, so the test waits for the last chunk and
      // not for the end of the connection.
      EXPECT_TRUE(c.ReadUntil("\r\n0\r\n\r\n", 5s)) << c.received;
      EXPECT_NE(c.received.find("3]"), std::string::npos);
    }
  }
}

TEST(Server, ShutdownEndsStreamsSlowWaitsAndIdleConnections) {
  auto router = std::make_shared<Router>();
  // Written by handlers on other threads and read here, hence atomic. They are declared before the
  // server because the handlers hold them by reference.
  std::atomic<bool> stream_started{false}, wait_started{false}, wait_cancelled{false};
  ASSERT_TRUE(router->Handle("/events", [&](const Request&, Response& w) {
    w.Stream("text/event-stream", [&](StreamWriter& s) {
      stream_started = true;
      while (s.Write(": ping\n\n") && s.Wait(1s)) {
      }
    });
  }));
  // A payment-terminal style wait: long, but it sleeps through the request's token.
  ASSERT_TRUE(router->Handle("/pos/pay", [&](const Request& r, Response& w) {
    wait_started = true;
    // WaitFor returns true when the request is cancelled and false when the time runs out. With
    // 120 s to wait, a true within this test can only come from a cancellation.
    wait_cancelled = r.Done().WaitFor(120s);
    w.body = "done";
  }));
  ASSERT_TRUE(router->Handle("/ping", [](const Request&, Response& w) { w.body = "pong"; }));
  ServerOptions options;  // the real limit and idle timeout
  auto server = std::make_unique<Server>(RouterEntry(router), options);
  // Port 0 lets the system pick a free port, and Listen returns the one it got.
  auto bound = server->Listen("127.0.0.1", 0);
  ASSERT_TRUE(bound);
  int port = *bound;
  // Serve does not return until the server is stopped, so it needs a thread of its own while the
  // test acts as the clients.
  auto serving = std::async(std::launch::async, [&] { return server->Serve(); });

  Conn stream(port), slow(port), idle(port);
  ASSERT_TRUE(stream.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(stream.ReadUntil(": ping", 5s));
  ASSERT_TRUE(slow.Send("POST /pos/pay HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
  // A kept-alive connection that already had its answer and now sits idle.
  ASSERT_TRUE(idle.Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(idle.ReadUntil("pong", 5s));
  // Polls for up to 5 s. Shutdown must not start before the slow handler is inside its wait, or
  // the test would not show that the wait gets cancelled.
  for (int i = 0; i < 500 && !wait_started; i++) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(wait_started && stream_started);

  Status st = server->Shutdown();
  EXPECT_TRUE(st) << st.error().Message();
  EXPECT_TRUE(wait_cancelled);
  // The slow request still got its answer; every connection was closed.
  EXPECT_TRUE(slow.ReadToEnd(5s));
  EXPECT_NE(slow.received.find("done"), std::string::npos);
  EXPECT_TRUE(stream.ReadToEnd(5s));
  EXPECT_TRUE(idle.ReadToEnd(5s));
  Status served = serving.get();
  // Serve ends with an error even after an orderly stop, so callers have to tell this message from
  // a real failure.
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().Message(), "http: Server closed");
  // New connections are refused.
  Conn late(port);
  // A refusal may show at connecting, at sending or as no answer within a second, depending on the
  // system. The checks run in that order and stop at the first that shows it.
  EXPECT_TRUE(!late.Ok() || !late.Send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n") ||
              !late.ReadUntil("pong", 1s));
}

TEST(Server, ShutdownGivesUpAtTheLimitOnARequestThatIgnoresIt) {
  auto router = std::make_shared<Router>();
  std::promise<void> release;
  // A shared_future can be copied into the handler, which a plain future cannot.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> inside{false};
  ASSERT_TRUE(router->Handle("/stuck", [&, released](const Request&, Response& w) {
    inside = true;
    // Waits on the test's own signal and not on r.Done(), so cancelling the request does not bring
    // the handler out.
    released.wait();
    w.body = "late";
  }));
  ServerOptions options;
  // Short, so that the test reaches the limit quickly; the handler stays inside until release is
  // set, however long that takes.
  options.shutdown_limit = 300ms;
  auto server = std::make_unique<Server>(RouterEntry(router), options);
  auto bound = server->Listen("127.0.0.1", 0);
  ASSERT_TRUE(bound);
  auto serving = std::async(std::launch::async, [&] { return server->Serve(); });
  Conn c(*bound);
  ASSERT_TRUE(c.Send("GET /stuck HTTP/1.1\r\nHost: x\r\n\r\n"));
  for (int i = 0; i < 500 && !inside; i++) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(inside);

  Status st = server->Shutdown();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "context deadline exceeded");
  // Shutdown returned while the handler was still inside: it did not wait for it.
  release.set_value();
  // Giving up did not cut the connection: once released, the handler finishes and its answer still
  // reaches the client.
  EXPECT_TRUE(c.ReadToEnd(5s));
  EXPECT_NE(c.received.find("late"), std::string::npos) << c.received;
  EXPECT_FALSE(serving.get());
}

// --- composition ---------------------------------------------------------------------------

class Recording : public module::HTTPModule {
 public:
  // The log is held by reference and shared between modules, so the test must declare it before
  // them. The two flags choose which step fails.
  Recording(std::string name, std::vector<std::string>& log, bool fail_register = false,
            bool fail_routes = false)
      : name_(std::move(name)),
        log_(log),
        fail_register_(fail_register),
        fail_routes_(fail_routes) {}
  std::string Name() const override { return name_; }
  Status Register(module::Registry&) override {
    // Logged before the failure check, so a call that fails still appears in the log.
    log_.push_back("register " + name_);
    if (fail_register_) return Fail("resolving config: service not found: Config");
    return Ok();
  }
  Status RegisterRoutes(Router& mux, module::Registry&) override {
    log_.push_back("routes " + name_);
    if (fail_routes_) return Fail("pattern \"/x\" conflicts with pattern \"/x\"");
    // The name is copied into the handler, which then does not depend on the module object.
    return mux.Handle("/" + name_, [n = name_](const Request&, Response& w) { w.body = n; });
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool fail_register_, fail_routes_;
};

// Provides the SessionSource that Server::New looks for; without it composition ends in the error
// the next test expects.
class AuthModule : public module::Module {
 public:
  std::string Name() const override { return "app-auth"; }
  Status Register(module::Registry& r) override {
    return module::ProvideAs<SessionSource>(&r, std::make_shared<testing::CookieRoleSessions>());
  }
};

TEST(ServerNew, RegistersInOrderAndRefusesToStartWithoutTheLoginService) {
  std::vector<std::string> log;
  Recording app("app-catalog", log), static_assets("static-assets", log), login("login-ui", log);
  module::Module* apps[] = {&app};
  module::HTTPModule* https[] = {&static_assets, &login};
  auto s = Server::New(std::make_shared<module::Registry>(), apps, https);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(),
            "resolving auth service: service not found: pos::server::SessionSource");
  // Application modules come first, then each HTTP module registers and adds its routes before the
  // next one starts. The session service is looked up after all of them, so a module in either
  // list can provide it.
  EXPECT_EQ(log, (std::vector<std::string>{"register app-catalog", "register static-assets",
                                           "routes static-assets", "register login-ui",
                                           "routes login-ui"}));
}

TEST(ServerNew, RegistrationErrorsNameTheModule) {
  std::vector<std::string> log;
  Recording bad_app("app-shift", log, true), later("app-sales", log);
  module::Module* apps[] = {&bad_app, &later};
  auto s = Server::New(std::make_shared<module::Registry>(), apps, {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "módulo app-shift: resolving config: service not found: Config");
  EXPECT_EQ(FailedModule(s.error()), "app-shift");
  // The failure stops composition at once: app-sales never gets its turn.
  EXPECT_EQ(log, (std::vector<std::string>{"register app-shift"}));

  Recording bad_routes("pos-ui", log, false, true), after("admin-ui", log);
  module::HTTPModule* https[] = {&bad_routes, &after};
  s = Server::New(std::make_shared<module::Registry>(), {}, https);
  ASSERT_FALSE(s);
  // Errors from adding routes carry a different prefix from errors in Register, while FailedModule
  // gives the bare name for both.
  EXPECT_EQ(s.error().Message(),
            "rutas del módulo pos-ui: pattern \"/x\" conflicts with pattern \"/x\"");
  EXPECT_EQ(FailedModule(s.error()), "pos-ui");

  // Two separate objects with the same name: modules are told apart by Name, not by address.
  Recording dup1("help-ui", log), dup2("help-ui", log);
  module::HTTPModule* dups[] = {&dup1, &dup2};
  s = Server::New(std::make_shared<module::Registry>(), {}, dups);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "módulo help-ui: module already registered: help-ui");
}

TEST(ServerNew, ComposedServerGuardsItsRoutes) {
  std::vector<std::string> log;
  AuthModule auth;
  Recording admin("admin", log);
  module::Module* apps[] = {&auth};
  module::HTTPModule* https[] = {&admin};
  auto s = Server::New(std::make_shared<module::Registry>(), apps, https);
  ASSERT_TRUE(s) << s.error().Message();
  // The names come back sorted, not in order of registration, since app-auth was registered first.
  EXPECT_EQ((*s)->Registry()->ModuleNames(), (std::vector<std::string>{"admin", "app-auth"}));
  Running running(std::move(*s));
  std::string answer = testing::Get(running.port, "/admin");
  EXPECT_EQ(answer.substr(9, 3), "302");
  answer = testing::Get(running.port, "/admin", "Cookie: pos-session=admin\r\n");
  EXPECT_EQ(BodyOf(answer), "admin");
}

TEST(Server, ListenFailureIsReported) {
  Server first([](Request&, Response&) {});
  auto bound = first.Listen("127.0.0.1", 0);
  ASSERT_TRUE(bound);
  Server second([](Request&, Response&) {});
  // The first server still holds the port, so binding it again has to fail.
  auto again = second.ListenAndServe("127.0.0.1:" + std::to_string(*bound));
  ASSERT_FALSE(again);
  // In the owner's words, with what to do; the C library's words go to the log.
  EXPECT_EQ(again.error().Message(), "El puerto " + std::to_string(*bound) +
                                         " ya está en uso: cierre el otro programa o cambie "
                                         "server.port en setup.json");
  EXPECT_TRUE(again.error().Is(ErrForOwner()));
  EXPECT_EQ(FailedModule(again.error()), "");
  // An address without a port is refused as well.
  EXPECT_FALSE(second.ListenAndServe("127.0.0.1"));
}

TEST(Server, AClientThatLeavesCancelsItsRequestsSlowWait) {
  // A payment-style wait: it must end when the browser drops the request, long before the
  // terminal's own time limit, and a client that stays keeps its wait.
  std::promise<bool> left_early;
  std::atomic<int> calls{0};
  auto router = std::make_shared<Router>();
  ASSERT_TRUE(router->Handle("/wait", [&](const Request& r, Response& w) {
    // Only the presence of ms counts, not its value: without it the wait is 20 s, and with ms=1 it
    // is still 1500 ms.
    bool cancelled = r.Done().WaitFor(r.Query("ms").empty() ? 20s : 1500ms);
    // Only the first call reports, because the promise can be set once and the second client uses
    // the same handler.
    if (calls++ == 0) left_early.set_value(cancelled);
    w.body = cancelled ? "cancelled" : "done";
  }));
  Running s(RouterEntry(router));

  auto start = std::chrono::steady_clock::now();
  {
    Conn c(s.port);
    ASSERT_TRUE(c.Send("GET /wait HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Gives the request time to reach its wait before the connection is closed at the end of this
    // block.
    std::this_thread::sleep_for(200ms);
  }  // the browser goes away
  auto fut = left_early.get_future();
  // Far below the 20 s of the wait, so a result within this time means the wait was cut short.
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(fut.get());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  Conn stays(s.port);
  ASSERT_TRUE(
      stays.Send("GET /wait?ms=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(stays.ReadToEnd(10s));
  // The second client keeps its connection open, so its wait runs the full 1500 ms and ends as
  // done.
  EXPECT_EQ(BodyOf(stays.received), "done");
}

}  // namespace
}  // namespace pos::server
