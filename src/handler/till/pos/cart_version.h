#pragma once
// Which state of the till's cart a browser tab showed. Every cart panel carries the cart's
// version; the tab sends it back with its cart requests (a header) and its payment forms (a
// field), so the server can tell a tab that missed a change made from another tab.
#include <cstdint>
#include <optional>

#include "server/http.h"
#include "service/cart/cart.h"

namespace pos::handler {

inline constexpr char kCartVersionHeader[] = "X-Cart-Version";
inline constexpr char kCartVersionField[] = "cart_version";
inline constexpr char kCartChangedElsewhere[] =
    "El carrito cambió en otra pestaña: revisa las líneas antes de cobrar.";

// The version the request says its tab showed (the form field first, then the header);
// nullopt when it says none or nothing readable.
std::optional<uint64_t> ShownCartVersion(const server::Request& r);
// Whether the tab showed the cart as it was just before its latest change, that is the change
// the request itself made. A request that names no version is taken at its word.
bool ShowedCartBefore(const server::Request& r, const service::Cart& cart);
// Whether the tab shows `cart` as it is now. A request that names no version is taken at its
// word.
bool ShowsCart(const server::Request& r, const service::Cart& cart);

}  // namespace pos::handler
