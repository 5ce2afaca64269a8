#pragma once
// The request cancellation token under the name the checkout ports have always used; the token
// itself lives in the base layer so that the server and the peers' clients need no checkout.
#include "base/cancel.h"

namespace pos::checkout {

using CancelToken = ::pos::CancelToken;

}  // namespace pos::checkout
