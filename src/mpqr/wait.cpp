// Following a QR order until it is final, and closing it at the provider when nobody waits any
// more.
#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "mpago/client.h"
#include "mpqr/client.h"

namespace pos::mpqr {

const Error& ErrNotConfirmed() {
  static const Error err("el pago QR no se confirmó");
  return err;
}

std::optional<Order> Client::CancelAndLookAgain(const std::string& order_id) const {
  const std::string id = text::Trim(order_id);
  // The caller's cancellation may be what ended the wait: these two requests run on their own,
  // within the request time limit.
  const CancelToken& own = CancelToken::Never();
  auto cancelled = DoJSON(own, "POST", "/v1/orders/" + mpago::EscapeComponent(id) + "/cancel",
                          nullptr, RandomKey("mpqr-cancel"));
  if (!cancelled) {
    log::Printf("[mpqr] ERROR no se pudo anular la orden {}: {}", id, cancelled.error().Message());
  }
  std::string raw;
  auto order = GetOrder(own, id, &raw);
  if (!order) {
    log::Printf("[mpqr] ERROR no se pudo leer la orden {} tras anularla: {}", id,
                order.error().Message());
    if (cancelled) {
      Order known;
      known.id = id;
      PersistOrderState(known, "", "cancelado", 0);
    }
    return std::nullopt;
  }
  std::string status = OrderStatus(*order);
  if (status.empty() && cancelled) status = "cancelado";
  if (!status.empty()) PersistOrderState(*order, "", status, 0);
  if (status == "aprobado") {
    log::Printf("[mpqr] orden {} pagada al cerrarla; se toma como pagada", id);
    return *order;
  }
  return std::nullopt;
}

Result<Order> Client::WaitForFinalOrder(const CancelToken& cancel,
                                        const std::string& order_id) const {
  const auto deadline = std::chrono::steady_clock::now() + OrderTimeout();
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    std::string raw;
    if (auto order = GetOrder(cancel, order_id, &raw)) {
      const std::string status = OrderStatus(*order);
      if (status == "aprobado") {
        PersistOrderState(*order, "", status, 0);
        return order;
      }
      if (status == "cancelado") {
        PersistOrderState(*order, "", status, 0);
        return Fail("mercado pago qr: orden cancelada");
      }
      if (status == "expirado") {
        PersistOrderState(*order, "", status, 0);
        return Fail("mercado pago qr: orden expirada");
      }
    }
    if (std::chrono::steady_clock::now() > deadline || OrderTimeout().count() == 0) {
      if (auto paid = CancelAndLookAgain(order_id)) return *paid;
      return Fail(Error("mercado pago qr: se agotó el tiempo de espera", ErrNotConfirmed()));
    }
    // A tick missed while a request ran makes the next look happen at once.
    next += timing_.poll_interval;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;
    if (cancel.WaitFor(std::chrono::ceil<std::chrono::milliseconds>(next - now)) ||
        cancel.Cancelled()) {
      if (auto paid = CancelAndLookAgain(order_id)) return *paid;
      return Fail(Error("context canceled", ErrNotConfirmed()));
    }
  }
}

}  // namespace pos::mpqr
