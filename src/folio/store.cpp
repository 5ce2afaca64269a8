#include "folio/store.h"

#include "base/files.h"
#include "base/log.h"

namespace pos::folio {

const Error& ErrExhausted() {
  static const Error kErr("rango de folios agotado");
  return kErr;
}

Result<std::shared_ptr<Store>> Store::Open(const std::string& path) {
  auto text = files::Read(path);
  if (!text) return Fail("leyendo " + path, text.error());
  auto caf = DecodeCAF(*text);
  if (!caf) return Fail("parseando " + path, caf.error());
  if (auto st = caf->Validate(); !st) return Fail(path + " inválido", st.error());
  std::shared_ptr<Store> store(new Store(path));
  store->caf_ = std::move(*caf);
  return store;
}

Status Store::SaveLocked(files::Flush flush) const {
  // Owner-only: the file decides which tax-document numbers the till may still use.
  return files::WriteAtomic(path_, EncodeCAF(caf_), 0600, flush);
}

Result<int64_t> Store::Assign(const Time& now) {
  std::lock_guard lock(mu_);
  int64_t next = caf_.Next();
  if (next == 0) return std::unexpected(ErrExhausted());
  CAF before = caf_;
  caf_.folio_actual = next;
  caf_.ultima_actualizacion = FormatPlain(now);
  // Not flushed: the sale's own commit is the durable record of this folio.
  if (auto st = SaveLocked(files::Flush::kNone); !st) {
    caf_ = std::move(before);
    return Fail("persistiendo folio asignado", st.error());
  }
  return next;
}

CAF Store::Snapshot() const {
  std::lock_guard lock(mu_);
  return caf_;
}

Status Store::ReplaceLocked(const CAF& next) {
  CAF before = caf_;
  caf_ = next;
  if (auto st = SaveLocked(files::Flush::kDurable); !st) {
    caf_ = std::move(before);
    return Fail("persistiendo caf.json", st.error());
  }
  return Ok();
}

Status Store::Update(const CAF& next) {
  if (auto st = next.Validate(); !st) return st;
  std::lock_guard lock(mu_);
  return ReplaceLocked(next);
}

Status Store::UpdateWithoutRewind(const CAF& next) {
  if (auto st = next.Validate(); !st) return st;
  std::lock_guard lock(mu_);
  const bool overlaps =
      next.folio_inicial <= caf_.folio_final && caf_.folio_inicial <= next.folio_final;
  if (overlaps && next.folio_actual < caf_.folio_actual) {
    return Fail("no se puede retroceder el folio actual");
  }
  return ReplaceLocked(next);
}

Status Store::AdoptStoredFolios(int64_t highest_stored) {
  std::lock_guard lock(mu_);
  const int64_t in_file = caf_.folio_actual;
  if (highest_stored == in_file) return Ok();
  const bool in_range = highest_stored >= caf_.folio_inicial && highest_stored <= caf_.folio_final;
  if (!in_range || highest_stored < in_file) {
    if (highest_stored > 0) {
      log::Printf("[folios] {}: folio_actual {}, último folio guardado en ventas {}", path_,
                  in_file, highest_stored);
    }
    return Ok();  // folios taken by sales that were not stored: nothing to make up
  }
  log::Printf(
      "[folios] {} quedó atrás de las ventas guardadas: folio_actual {}, último folio guardado "
      "{}; se continúa desde {}",
      path_, in_file, highest_stored, highest_stored + 1);
  caf_.folio_actual = highest_stored;
  if (auto st = SaveLocked(files::Flush::kDurable); !st) {
    return Fail("persistiendo caf.json", st.error());
  }
  return Ok();
}

int64_t Store::PeekNext() const {
  std::lock_guard lock(mu_);
  return caf_.Next();
}

}  // namespace pos::folio
