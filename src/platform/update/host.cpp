/*
 * Translates the live configuration into the manager's Settings and answers whether a shift blocks
 * an installation.
 */
#include "platform/update/host.h"

#include <limits>

#include "base/log.h"
#include "base/text.h"

namespace pos::update {

Settings SettingsFrom(const config::Config& cfg) {
  Settings s;
  s.enabled = cfg.update.enabled;
  s.manifest_url = text::Trim(cfg.update.manifest_url);
  // Hours beyond what a duration holds mean "practically never", not an overflow.
  constexpr int64_t kMaxHours = std::numeric_limits<int64_t>::max() / Duration::kHour;
  const int64_t hours = cfg.update.check_interval_hours;
  // Clamped before multiplying, as signed overflow is undefined. In nanoseconds the bound is
  // 2562047 hours, so 3000000 becomes 2562047 and 6 stays 6. Zero and negative values pass
  // through; Loop::Tick replaces them with its default.
  s.interval = Duration{(hours > kMaxHours    ? kMaxHours
                         : hours < -kMaxHours ? -kMaxHours
                                              : hours) *
                        Duration::kHour};
  return s;
}

bool HasOpenShift(const domain::OpenShiftQuery* shifts) {
  if (shifts == nullptr) return false;
  auto open = shifts->AnyOpen();
  if (!open) {
    log::Printf("[update] No se pudo verificar turnos abiertos: {}", open.error().Message());
    return true;
  }
  return *open;
}

}  // namespace pos::update
