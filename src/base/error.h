#pragma once
// Errors as values: every fallible operation returns Result<T> (std::expected<T, Error>).
// An Error carries its message and an optional cause; wrapping puts context in front
// ("querying products: " + cause). Sentinel errors are compared by identity with Is().
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace pos {

class Error {
 public:
  explicit Error(std::string message);
  // A full message that keeps `cause` recognisable through Is().
  Error(std::string message, const Error& cause);

  // "context: cause".
  static Error Wrap(std::string_view context, const Error& cause);

  const std::string& Message() const { return node_->message; }
  // True when this error or any error in its cause chain is `target` itself.
  bool Is(const Error& target) const;
  bool HasCause() const { return node_->cause != nullptr; }
  Error Cause() const;  // only when HasCause()

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> cause;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// Marks an error whose message is already what the shop's owner reads (the file, the field,
// what is wrong and what to do): made as Error(message, ErrForOwner()), it is shown without the
// context that wrapping adds on its way up (the start shows it as it stands).
const Error& ErrForOwner();
// The message of the outermost error in `e`'s chain made that way; e's own message when none is.
std::string OwnerMessage(const Error& e);

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}
inline std::unexpected<Error> Fail(std::string_view context, const Error& cause) {
  return std::unexpected<Error>(Error::Wrap(context, cause));
}
inline Status Ok() {
  return {};
}

}  // namespace pos
