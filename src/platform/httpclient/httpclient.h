#pragma once
// The one HTTP client of the system (payment terminals' bridges, the tax-document service,
// updates, the AI model). Every call uses its own transfer handle, so one Client may be shared
// by any number of threads; the transfer library itself stays inside the .cpp.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"

namespace pos::httpclient {

// Initialises the transfer library for the process. Call once from main before any thread
// starts; later calls do nothing. Clients call it too, which is harmless when main already did.
void GlobalInit();

struct Header {
  std::string name{};
  std::string value{};
};
using Headers = std::vector<Header>;

// First value of `name` (ASCII case ignored), or empty.
std::string FindHeader(const Headers& headers, std::string_view name);

struct Request {
  std::string method = "GET";
  std::string url{};
  Headers headers{};
  // Sent when set, even empty (a POST with an empty body sends "Content-Length: 0"). No
  // Content-Type is added: give one in `headers` when the body has a type.
  std::optional<std::string> body{};
  // Limit of the whole exchange; zero or negative means none.
  std::chrono::milliseconds timeout{30000};
  // Limit of the connection set-up (within `timeout`); zero means the library's default.
  std::chrono::milliseconds connect_timeout{10000};
  // Largest answer body kept; a bigger one fails the call (ErrBodyTooLarge), unless
  // `cut_at_cap`.
  size_t max_body_bytes = size_t{16} << 20;
  // A body bigger than max_body_bytes keeps its first max_body_bytes and the exchange ends
  // there as an answer (Response::body_cut): for callers that only glance at a peer's words.
  bool cut_at_cap = false;
  // When set, the answer body goes to it piece by piece instead of Response::body (a download
  // to a file); still bounded by max_body_bytes. Returning false fails the call.
  std::function<bool(std::string_view piece)> body_sink{};
  bool follow_redirects = false;
  // When given, the call ends within about a second of its cancellation (ErrCanceled).
  const CancelToken* cancel = nullptr;
};

struct Response {
  int status = 0;
  Headers headers{};  // of the final answer, in arrival order
  std::string body{};
  bool body_cut = false;  // the body went past the request's cap and was cut there

  std::string Header(std::string_view name) const { return FindHeader(headers, name); }
};

// A long-lived answer read piece by piece (server-sent events). It has no total limit: it ends
// when the peer closes it, a callback stops it, `cancel` fires, or the link stalls.
struct StreamRequest {
  std::string url{};
  Headers headers{};
  std::chrono::milliseconds connect_timeout{10000};
  // When positive, the stream is cut (ErrStalled) after receiving fewer than
  // `low_speed_bytes` per second for this long. Zero keeps idle streams open; dead peers are
  // then noticed through TCP keep-alive.
  std::chrono::seconds low_speed_time{0};
  long low_speed_bytes = 1;
  const CancelToken* cancel = nullptr;
};

struct StreamCallbacks {
  // Called once with the answer's status and headers before any body; return false to stop
  // (the call then ends without error).
  std::function<bool(int status, const Headers& headers)> on_status{};
  // Called with each piece of the body as it arrives; return false to stop (no error).
  std::function<bool(std::string_view chunk)> on_data{};
};

// Causes found (through Error::Is) in the errors of Do and Stream.
const Error& ErrTimeout();           // the call's `timeout` passed
const Error& ErrCanceled();          // the CancelToken fired; message "context canceled"
const Error& ErrBodyTooLarge();      // answer body over `max_body_bytes`
const Error& ErrStalled();           // stream below its low-speed limit
const Error& ErrBadURL();            // the address cannot be used (malformed, not http or https)
const Error& ErrTooManyRedirects();  // more redirects than allowed; "demasiadas redirecciones"
const Error& ErrCouldNotConnect();   // nothing listens at the address, or it cannot be reached
const Error& ErrHostNotFound();      // the host name does not resolve

// One address of a followed exchange: the first (number 0) or the target of a redirect.
struct Hop {
  int number = 0;
  const std::string& url;
};
// Called before each hop's exchange. An error refuses the hop and ends the call with that very
// error; the hook may also adjust the hop's own request (time left, headers for that origin).
using HopCheck = std::function<Status(const Hop& hop, Request& request)>;
using StreamHopCheck = std::function<Status(const Hop& hop, StreamRequest& request)>;

class Client {
 public:
  struct Options {
    // Keeps cookies received by this client in memory and sends them back on later calls
    // (never written to disk).
    bool cookie_jar = false;
    std::string user_agent = "pos";
    // Checks TLS peers and host names (always on outside tests of self-signed peers).
    bool verify_tls = true;
  };

  Client();
  explicit Client(Options options);
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // One exchange; any status is an answer (the caller judges it). Errors: transport failures
  // as "METHOD URL: reason", and the sentinels above as causes.
  Result<Response> Do(const Request& request) const;
  // Reads a streamed GET answer through the callbacks. Ends without error when the peer
  // closes the stream or a callback stops it.
  Status Stream(const StreamRequest& request, const StreamCallbacks& callbacks) const;

  // Do, following redirects here hop by hop so that `check` judges every address reached;
  // the answer is the first one that is not a redirect with a Location. Past `max_redirects`
  // the call fails with ErrTooManyRedirects.
  Result<Response> GetFollowingRedirects(Request request, const HopCheck& check,
                                         int max_redirects = 10) const;
  // The same for a stream: the callbacks see only the final answer.
  Status StreamFollowingRedirects(StreamRequest request, const StreamCallbacks& callbacks,
                                  const StreamHopCheck& check, int max_redirects = 10) const;

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace pos::httpclient
