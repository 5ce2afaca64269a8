/*
 * Folds the ways a session or an open shift can be absent into nullopt. A refused session is
 * dropped silently, while a shift that cannot be read is logged first.
 */
#include "handler/common/screen/screen.h"

#include "base/log.h"
#include "service/shift/shift_service.h"

namespace pos::screen {

std::optional<server::Session> CurrentSession(const server::SessionSource* sessions,
                                              const server::Request& r) {
  if (sessions == nullptr) return std::nullopt;
  auto s = sessions->SessionFromRequest(r);
  if (!s) return std::nullopt;
  return *s;
}

std::optional<domain::Shift> OpenShiftOrNone(service::ShiftService* shifts) {
  if (shifts == nullptr) return std::nullopt;
  auto current = shifts->GetCurrentShift();
  if (!current) {
    log::Printf("[shift] no se pudo leer la jornada abierta: {}", current.error().Message());
    return std::nullopt;
  }
  // Two layers: the outer result says whether the read worked, the inner optional whether a shift
  // is open.
  if (!current->has_value()) return std::nullopt;
  return **current;
}

}  // namespace pos::screen
