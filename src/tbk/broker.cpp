/*
 * Keeps one upstream event stream open while someone is watching and copies what arrives into a
 * bounded queue per watcher. Subscribe adds a channel and starts a loop thread if none is current;
 * the loop hands events to Dispatch, which offers them to the channels that Next drains, and
 * reconnects after a pause when the stream ends. Threads, subscriptions and the broker share one
 * State behind one mutex, which is taken before a channel's own mutex and not the other way round.
 * A cancelled loop ends in its own time; its thread is joined later, by a following loop start or
 * by the destructor.
 */
#include "tbk/broker.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"

namespace pos::tbk {

EventChannel::Receive EventChannel::Next(IntermediateEvent& out,
                                         std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return !queue_.empty() || closed_; });
  // The queue is looked at before the closed flag: a channel closed with two events queued gives
  // kEvent twice and then kClosed.
  if (!queue_.empty()) {
    out = std::move(queue_.front());
    queue_.pop_front();
    return Receive::kEvent;
  }
  return closed_ ? Receive::kClosed : Receive::kTimeout;
}

bool EventChannel::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

bool EventChannel::Offer(const IntermediateEvent& e) {
  {
    std::lock_guard lock(mu_);
    // When full, the arriving event is dropped and not the oldest: with 16 queued, the 17th is
    // lost and the reader still gets the first 16 in order.
    if (closed_ || queue_.size() >= kCapacity) return false;
    queue_.push_back(e);
  }
  cv_.notify_all();
  return true;
}

void EventChannel::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

namespace {

// One upstream thread with its own token, so a cancelled loop can wind down while its successor
// already runs.
struct Loop {
  std::thread thread;
  std::shared_ptr<CancelToken> token;
  std::shared_ptr<std::atomic<bool>> finished;
};

}  // namespace

struct Broker::State : std::enable_shared_from_this<Broker::State> {
  std::shared_ptr<const Client> client;
  Options options;

  mutable std::mutex mu;
  std::vector<std::shared_ptr<EventChannel>> subscribers;
  std::optional<IntermediateEvent> last;
  std::shared_ptr<CancelToken> running;  // the current loop's token
  const CancelToken* parent = nullptr;
  std::string last_error;
  int failures = 0;
  std::vector<Loop> loops;  // threads still to be joined

  // Takes `mu`, which is not recursive, so it must not be called with the lock held.
  bool Done(const CancelToken& token) const {
    if (token.Cancelled()) return true;
    std::lock_guard lock(mu);
    return parent != nullptr && parent->Cancelled();
  }

  // Sleeps `d`, in slices so that a cancelled parent is noticed too; true when done.
  bool Sleep(const CancelToken& token, std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (!Done(token)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // The wait is on this loop's token alone; a cancelled parent is seen when the slice ends,
      // after at most about 250 ms.
      token.WaitFor(std::min(left, std::chrono::milliseconds(250)));
    }
    return true;
  }

  void Dispatch(const IntermediateEvent& e) {
    // Under the lock, so no event goes into a channel its unsubscribe already closed.
    std::lock_guard lock(mu);
    last = e;
    for (const auto& ch : subscribers) ch->Offer(e);
  }

  void LogUpstreamError(const std::string& text) {
    bool changed = false;
    int count = 0;
    {
      std::lock_guard lock(mu);
      changed = text != last_error;
      last_error = text;
      // The count runs on across different messages until a clean end clears it; an unchanged
      // error is logged at failures 5, 30, 60 and so on, not at each retry.
      count = ++failures;
    }
    if (changed) {
      log::Printf("[tbk-broker] events stream cerrado: {} (reintentando)", text);
    } else if (count == 5 || count % 30 == 0) {
      log::Printf("[tbk-broker] events stream sigue caído ({} intentos): {}", count, text);
    }
  }

  void ResetUpstreamError() {
    bool was_down = false;
    {
      std::lock_guard lock(mu);
      was_down = !last_error.empty();
      last_error.clear();
      failures = 0;
    }
    if (was_down) log::Print("[tbk-broker] events stream restablecido");
  }

  void Run(const std::shared_ptr<CancelToken>& token) {
    auto wait = options.first_wait;
    const auto ceiling = options.first_wait * 30;
    auto self = shared_from_this();
    while (!Done(*token)) {
      Status st = client ? client->SubscribeEvents(
                               *token, [self](const IntermediateEvent& e) { self->Dispatch(e); })
                         : Status(Fail("tbk client not configured"));
      if (Done(*token)) return;  // the last subscriber left: nothing to report
      if (!st) {
        LogUpstreamError(st.error().Message());
      } else {
        ResetUpstreamError();
        // The doubling below still follows this reset: by default a clean end waits 1 s, and a
        // failure right after it waits 2 s.
        wait = options.first_wait;
      }
      if (Sleep(*token, wait)) return;
      if (wait < ceiling) wait *= 2;
    }
  }

  // Under the lock: joins loops that ended, then starts a new one.
  void StartLoopLocked() {
    // Joining with the lock held cannot deadlock here: `finished` is set after Run has returned,
    // and from then on the thread no longer takes `mu`.
    std::erase_if(loops, [](Loop& l) {
      if (!l.finished->load()) return false;
      l.thread.join();
      return true;
    });
    auto token = std::make_shared<CancelToken>();
    if (parent != nullptr && parent->Cancelled()) token->Cancel();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    running = token;
    auto self = shared_from_this();
    loops.push_back(Loop{std::thread([self, token, finished] {
                           self->Run(token);
                           finished->store(true);
                         }),
                         token, finished});
  }

  void Unsubscribe(const std::shared_ptr<EventChannel>& ch) {
    std::lock_guard lock(mu);
    auto it = std::find(subscribers.begin(), subscribers.end(), ch);
    if (it != subscribers.end()) {
      subscribers.erase(it);
      ch->Close();
    }
    // The loop is cancelled but not joined, so a leaving watcher does not wait for the stream to
    // end. A repeated call changes nothing while others are subscribed.
    if (subscribers.empty() && running) {
      running->Cancel();
      running.reset();
    }
  }
};

Broker::Broker(std::shared_ptr<const Client> client) : Broker(std::move(client), Options{}) {}

Broker::Broker(std::shared_ptr<const Client> client, Options options)
    : state_(std::make_shared<State>()) {
  state_->client = std::move(client);
  state_->options = options;
  // A wait of zero would stay zero when doubled, and the loop would reconnect without any pause.
  if (state_->options.first_wait.count() <= 0)
    state_->options.first_wait = std::chrono::milliseconds(1);
}

Broker::~Broker() {
  std::vector<Loop> loops;
  {
    std::lock_guard lock(state_->mu);
    for (auto& l : state_->loops) l.token->Cancel();
    state_->running.reset();
    // The threads are moved out and joined after the lock is released: they take the same mutex in
    // Done and Dispatch, so a join under it could wait forever.
    loops = std::move(state_->loops);
    state_->loops.clear();
  }
  for (auto& l : loops) l.thread.join();
}

void Broker::Start(const CancelToken& parent) {
  std::lock_guard lock(state_->mu);
  // Done reads this pointer at each check, so a loop already running follows the new parent too.
  state_->parent = &parent;
}

Subscription Broker::Subscribe() {
  auto ch = std::make_shared<EventChannel>();
  {
    std::lock_guard lock(state_->mu);
    // The channel is listed before the loop starts, so it cannot miss the first event of a stream
    // opened for it.
    state_->subscribers.push_back(ch);
    if (!state_->running) state_->StartLoopLocked();
  }
  // Held weakly, so a subscription that outlives the broker does not keep the State alive; its
  // unsubscribe then just closes the channel.
  std::weak_ptr<State> weak = state_;
  return Subscription{ch, [weak, ch] {
                        if (auto s = weak.lock()) {
                          s->Unsubscribe(ch);
                        } else {
                          ch->Close();
                        }
                      }};
}

std::optional<IntermediateEvent> Broker::Last() const {
  std::lock_guard lock(state_->mu);
  return state_->last;
}

void Broker::Stop() {
  std::lock_guard lock(state_->mu);
  if (state_->running) {
    state_->running->Cancel();
    // With `running` empty, the next Subscribe starts a new loop, which also feeds the channels
    // still open from before.
    state_->running.reset();
  }
}

size_t Broker::Subscribers() const {
  std::lock_guard lock(state_->mu);
  return state_->subscribers.size();
}

bool Broker::Running() const {
  std::lock_guard lock(state_->mu);
  return state_->running != nullptr;
}

Subscription Subscribe(Broker* broker) {
  if (broker != nullptr) return broker->Subscribe();
  auto ch = std::make_shared<EventChannel>();
  // Closed from the start, so a reader's first Next returns kClosed without waiting out its
  // timeout.
  ch->Close();
  return Subscription{ch, [] {}};
}

std::optional<IntermediateEvent> Last(const Broker* broker) {
  if (broker == nullptr) return std::nullopt;
  return broker->Last();
}

}  // namespace pos::tbk
