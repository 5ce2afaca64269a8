#pragma once
// The granted range of tax-document numbers (the whole content of caf.json) and the counts
// worked out from it. The methods read a copy and take no lock.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pos::folio {

// The tax authority numbers its documents up to ten digits: a range past that is a typo, and
// would leave the till with numbers no document can carry.
inline constexpr int64_t kMaxFolio = 10'000'000'000;

struct CAF {
  std::string fecha_carga;  // date the range was loaded, "YYYY-MM-DD"; empty when unknown
  int64_t folio_inicial = 0;
  int64_t folio_final = 0;           // inclusive
  int64_t folio_actual = 0;          // last number handed out; 0 or folio_inicial - 1 before any
  std::string ultima_actualizacion;  // "YYYY-MM-DD HH:MM:SS" of the last number handed out
  int64_t alerta_folios_pct = 0;     // low-folio alert threshold, whole percent; 0: none

  // folio_final - folio_inicial + 1 (not clamped).
  int64_t Total() const;
  // Numbers still free; never below 0.
  int64_t Remaining() const;
  // Remaining × 100 / Total, truncated; 0 when Total ≤ 0.
  int64_t RemainingPct() const;
  // The threshold is above 0 and the remaining share is at or below it.
  bool AlertTriggered() const;
  // The number the next assignment hands out, or 0 when the range is used up.
  int64_t Next() const;
  // The first failed rule, with its own message: a range within 1 to kMaxFolio, folio_actual
  // 0 or within it (folio_inicial - 1 before any), the alert 0 to 100 and fecha_carga empty or
  // a real date.
  Status Validate() const;
  // The same rules but the date's: what a range must hold to hand out folios. A file written
  // before the date was checked may hold any text there, and must still sell.
  Status ValidateRange() const;
  // fecha_carga empty or a real YYYY-MM-DD date.
  Status ValidateLoadingDate() const;
};

// caf.json text: the six keys in field order, two-space indentation, one final line feed.
std::string EncodeCAF(const CAF& caf);
// Unknown keys are ignored, missing keys read as 0 or empty; a number given as text or with a
// fraction fails. Does not validate.
Result<CAF> DecodeCAF(std::string_view text);

}  // namespace pos::folio
