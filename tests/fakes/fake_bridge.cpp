/*
 * Plays the bridge over HTTP from state that the test changes while it runs. Plain routes look up
 * their answer by method and path at request time, wait out its delay and send it. Each /events
 * connection runs a loop of its own over the shared list of pushed texts until the test ends the
 * streams, the client leaves or the fake stops. One mutex guards all this state, and one condition
 * variable announces pushes, stream counts and the stop.
 */
#include "fakes/fake_bridge.h"

#include <thread>

namespace pos::fakes {

FakeBridge::FakeBridge() {
  auto route = [this](const httplib::Request& req, httplib::Response& res) {
    Answer a;
    {
      std::unique_lock lock(mu_);
      auto it = answers_.find({req.method, req.path});
      if (it == answers_.end()) {
        res.status = 404;
        res.set_content("404 page not found", "text/plain");
        return;
      }
      // Copied, because the wait below releases mu_ and SetAnswer may replace the entry meanwhile.
      a = it->second;
      // A slow bridge; it still lets go at once when the fake stops.
      cv_.wait_for(lock, a.delay, [this] { return stopping_; });
    }
    res.status = a.status;
    if (a.drop) {
      // Promises one byte more than the body and then provides none, so the client gets the head
      // and a broken connection. The extra byte keeps the length above zero for an empty body too.
      res.set_content_provider(a.body.size() + 1, "application/json",
                               [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.set_content(a.body, "application/json");
  };
  http_.Get(R"(/(health|last-sale|totals))", route);
  http_.Post(R"(/(poll|load-keys|sale|multicode-sale|refund|close|details|set-normal-mode))",
             route);
  // Not recorded itself: how many requests a path got, for tests that run the bridge as a
  // program of its own.
  http_.server().Get("/seen", [this](const httplib::Request& req, httplib::Response& res) {
    const size_t n = http_.RequestsTo(req.get_param_value("path")).size();
    res.set_content("{\"count\":" + std::to_string(n) + "}", "application/json");
  });
  http_.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mu_);
    // Counted before the status check, so refused connections are part of StreamsOpened() as well.
    ++opened_;
    if (events_status_ != 200) {
      res.status = events_status_;
      res.set_content("refused", "text/plain");
      return;
    }
    // A stream sends only what is pushed after this point: with 3 texts already there it begins at
    // pushed_[3]. Both values are taken before the provider runs, so a push or an EndStreams in
    // between still reaches this stream.
    const size_t start = pushed_.size();
    const int generation = end_generation_;
    lock.unlock();
    res.set_chunked_content_provider("text/event-stream",
                                     [this, start, generation](size_t, httplib::DataSink& sink) {
                                       std::unique_lock lock(mu_);
                                       ++open_;
                                       cv_.notify_all();
                                       size_t next = start;
                                       while (!stopping_ && end_generation_ == generation) {
                                         while (next < pushed_.size()) {
                                           // Copied, because the write runs without the lock and a
                                           // Push meanwhile may reallocate the vector.
                                           std::string text = pushed_[next++];
                                           lock.unlock();
                                           const bool ok = sink.write(text.data(), text.size());
                                           lock.lock();
                                           // Leaves only the inner loop; the is_writable check
                                           // below then decides whether the stream ends.
                                           if (!ok) break;
                                         }
                                         lock.unlock();
                                         const bool alive = sink.is_writable();
                                         lock.lock();
                                         if (!alive) break;
                                         // Nothing signals cv_ when a client disconnects, so the
                                         // loop wakes at least every 20 ms or so to check.
                                         cv_.wait_for(lock, std::chrono::milliseconds(20));
                                       }
                                       --open_;
                                       cv_.notify_all();
                                       lock.unlock();
                                       sink.done();
                                       return true;
                                     });
  });
}

FakeBridge::~FakeBridge() {
  {
    // The flag goes first: http_.Stop() joins the server's thread, which would wait for handlers
    // still delaying or streaming. Stopping here and not in http_'s own destructor matters too,
    // since cv_ and the other members the handlers use are destroyed before http_.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  http_.Stop();
}

void FakeBridge::SetAnswer(const std::string& method, const std::string& path, Answer answer) {
  std::lock_guard lock(mu_);
  answers_[{method, path}] = std::move(answer);
}

void FakeBridge::SetEventsStatus(int status) {
  std::lock_guard lock(mu_);
  events_status_ = status;
}

void FakeBridge::Push(const std::string& text) {
  {
    std::lock_guard lock(mu_);
    // Texts are only ever appended, because each open stream keeps an index into this list.
    pushed_.push_back(text);
  }
  cv_.notify_all();
}

void FakeBridge::EndStreams() {
  {
    std::lock_guard lock(mu_);
    // Ends the streams that noted an earlier number; connections made later note the new one and
    // stay open.
    ++end_generation_;
  }
  cv_.notify_all();
}

bool FakeBridge::WaitForStreams(int n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return open_ >= n; });
}

int FakeBridge::OpenStreams() const {
  std::lock_guard lock(mu_);
  return open_;
}

int FakeBridge::StreamsOpened() const {
  std::lock_guard lock(mu_);
  return opened_;
}

}  // namespace pos::fakes
