/*
 * Reads the cart version a request carries and compares it with a given cart, so callers learn
 * whether the tab was up to date. Both checks pass when no version can be read.
 */
#include "handler/till/pos/cart_version.h"

#include <charconv>
#include <string>

#include "base/text.h"

namespace pos::handler {

namespace {

std::optional<uint64_t> ReadVersion(std::string_view raw) {
  const std::string_view t = text::TrimSpace(raw);
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Digits must fill the whole text: "12a" is unreadable, not version 12.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<uint64_t> ShownCartVersion(const server::Request& r) {
  // A field that is present but unreadable gives nullopt; the header is not tried then.
  if (r.HasFormValue(kCartVersionField)) return ReadVersion(r.FormValue(kCartVersionField));
  if (r.HasHeader(kCartVersionHeader)) return ReadVersion(r.Header(kCartVersionHeader));
  return std::nullopt;
}

bool ShowedCartBefore(const server::Request& r, const service::Cart& cart) {
  const auto shown = ShownCartVersion(r);
  // A tab that showed 7 fits a cart now at 8, but not one at 9.
  return !shown || *shown + 1 == cart.version;
}

bool ShowsCart(const server::Request& r, const service::Cart& cart) {
  const auto shown = ShownCartVersion(r);
  return !shown || *shown == cart.version;
}

}  // namespace pos::handler
