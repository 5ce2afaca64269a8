/*
 * Builds immutable, shared chains of error nodes in which identity is the node's address, so
 * copies of a sentinel still match it while an equal text does not.
 */
#include "base/error.h"

namespace pos {

Error::Error(std::string message)
    : node_(std::make_shared<const Node>(Node{std::move(message), nullptr})) {}

Error::Error(std::string message, const Error& cause)
    : node_(std::make_shared<const Node>(Node{std::move(message), cause.node_})) {}

Error Error::Wrap(std::string_view context, const Error& cause) {
  std::string m(context);
  m += ": ";
  m += cause.Message();
  return Error(std::move(m), cause);
}

bool Error::Is(const Error& target) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
    if (n == target.node_.get()) return true;
  }
  return false;
}

Error Error::Cause() const {
  return Error(node_->cause);
}

const Error& ErrForOwner() {
  static const Error err("para el dueño");
  return err;
}

std::string OwnerMessage(const Error& e) {
  const Error& mark = ErrForOwner();
  // The mark must be the direct and last cause: for "start: bad field" wrapped around "bad field",
  // itself made with the mark, the walk goes one step down and returns "bad field".
  for (Error at = e;; at = at.Cause()) {
    if (!at.HasCause()) return e.Message();
    if (at.Cause().Is(mark) && !at.Cause().HasCause()) return at.Message();
  }
}

}  // namespace pos
