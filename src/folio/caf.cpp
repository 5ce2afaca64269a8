/*
 * Works out how much of a folio range is left, which number comes next and whether the record is
 * consistent, and converts the record to and from JSON. The counts all derive from the two bounds
 * and folio_actual, so no separate counter has to be kept in step. The methods change nothing:
 * whoever hands out a folio must store the result of Next() in folio_actual.
 */
#include "folio/caf.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>

#include "base/json.h"
#include "base/json_errors.h"
#include "base/local_day.h"
#include "base/text.h"

namespace pos::folio {

namespace {

// Counts are worked out in 128 bits: the record comes from a hand-edited file and a range near
// the limits of int64 must not wrap.
using Wide = __int128;

int64_t Clamp(Wide v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Both ends belong to the range, hence the + 1: 1 to 1000 gives 1000. A reversed range gives zero
// or less.
Wide WideTotal(const CAF& c) {
  return Wide(c.folio_final) - Wide(c.folio_inicial) + 1;
}

Wide WideRemaining(const CAF& c) {
  // A folio_actual below the range, such as 0, is treated as folio_inicial - 1. For 501 to 1000
  // with folio_actual 0 this gives 500, leaving 500 free; with 600 it leaves 400.
  Wide used_up_to = std::max(Wide(c.folio_actual), Wide(c.folio_inicial) - 1);
  Wide r = Wide(c.folio_final) - used_up_to;
  return r < 0 ? 0 : r;
}

}  // namespace

int64_t CAF::Total() const {
  return Clamp(WideTotal(*this));
}

int64_t CAF::Remaining() const {
  return Clamp(WideRemaining(*this));
}

int64_t CAF::RemainingPct() const {
  Wide total = WideTotal(*this);
  if (total <= 0) return 0;
  // Multiplying before dividing keeps the percentage, but truncation means that 0 can still leave
  // numbers free: 4 of 1000 gives 400 / 1000 = 0.
  return Clamp(WideRemaining(*this) * 100 / total);
}

bool CAF::AlertTriggered() const {
  // Because the share is truncated, the alert starts slightly early: with a threshold of 10 on
  // 1000 folios it triggers at 109 left, where 10.9 becomes 10.
  return alerta_folios_pct > 0 && RemainingPct() <= alerta_folios_pct;
}

int64_t CAF::Next() const {
  // The addition is done in Wide so that it cannot overflow. The cast at the end is in range,
  // since the candidate is by then no greater than folio_final.
  Wide candidate = folio_actual < folio_inicial ? Wide(folio_inicial) : Wide(folio_actual) + 1;
  if (Wide(folio_final) < candidate) return 0;
  return static_cast<int64_t>(candidate);
}

Status CAF::Validate() const {
  if (auto st = ValidateRange(); !st) return st;
  return ValidateLoadingDate();
}

Status CAF::ValidateRange() const {
  // This test comes first so that folio_inicial - 1 further down cannot overflow.
  if (folio_inicial <= 0)
    return Fail(fmt::format("folio_inicial {} debe ser 1 o más", folio_inicial));
  // No number is shown: one typed past 64 bits reads as the 64-bit limit.
  if (folio_inicial > kMaxFolio || folio_final > kMaxFolio) {
    return Fail("los folios van de 1 a 10.000.000.000 (diez dígitos como máximo)");
  }
  // Equal bounds pass: they make a range of one folio.
  if (folio_final < folio_inicial) {
    return Fail(
        fmt::format("folio_final {} es menor que folio_inicial {}", folio_final, folio_inicial));
  }
  // For 501 to 1000 this accepts 0 and 500 to 1000 but rejects 499. A value equal to folio_final
  // is valid and means the range is used up.
  if (folio_actual != 0 && (folio_actual < folio_inicial - 1 || folio_actual > folio_final)) {
    return Fail(fmt::format("folio_actual {} está fuera del rango {}-{}", folio_actual,
                            folio_inicial, folio_final));
  }
  if (alerta_folios_pct < 0 || alerta_folios_pct > 100) {
    return Fail(fmt::format("alerta_folios_pct {} debe estar entre 0 y 100", alerta_folios_pct));
  }
  return Ok();
}

Status CAF::ValidateLoadingDate() const {
  if (!fecha_carga.empty() && !IsCalendarDate(fecha_carga)) {
    return Fail(fmt::format("fecha_carga {} no es una fecha válida (AAAA-MM-DD)",
                            text::Quote(fecha_carga)));
  }
  return Ok();
}

std::string EncodeCAF(const CAF& caf) {
  json::Value v = json::Value::object();
  v["fecha_carga"] = caf.fecha_carga;
  v["folio_inicial"] = caf.folio_inicial;
  v["folio_final"] = caf.folio_final;
  v["folio_actual"] = caf.folio_actual;
  v["ultima_actualizacion"] = caf.ultima_actualizacion;
  v["alerta_folios_pct"] = caf.alerta_folios_pct;
  return json::WriteIndent(v, "  ") + "\n";
}

Result<CAF> DecodeCAF(std::string_view text) {
  auto parsed = json::Parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  const json::Value& v = *parsed;
  CAF caf;
  // A JSON null yields the default record, which ValidateRange refuses because its folio_inicial
  // is 0.
  if (v.is_null()) return caf;
  if (!v.is_object()) return Fail(json::Unexpected(json::Kind::kObject, "", v));
  Status st = json::ReadString(v, "fecha_carga", caf.fecha_carga, "fecha_carga");
  // Each read runs only if the ones before it succeeded, so the error returned is that of the
  // first bad field.
  if (st) st = json::ReadInt(v, "folio_inicial", caf.folio_inicial, "folio_inicial");
  if (st) st = json::ReadInt(v, "folio_final", caf.folio_final, "folio_final");
  if (st) st = json::ReadInt(v, "folio_actual", caf.folio_actual, "folio_actual");
  if (st) {
    st = json::ReadString(v, "ultima_actualizacion", caf.ultima_actualizacion,
                          "ultima_actualizacion");
  }
  if (st) st = json::ReadInt(v, "alerta_folios_pct", caf.alerta_folios_pct, "alerta_folios_pct");
  if (!st) return std::unexpected(st.error());
  return caf;
}

}  // namespace pos::folio
