#include "folio/store.h"

#include <fmt/core.h>

#include <limits>
#include <optional>

#include "base/files.h"
#include "base/log.h"

namespace pos::folio {

namespace {

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

bool SameRange(const CAF& a, const CAF& b) {
  return a.fecha_carga == b.fecha_carga && a.folio_inicial == b.folio_inicial &&
         a.folio_final == b.folio_final && a.alerta_folios_pct == b.alerta_folios_pct;
}

// The file's record, or what is wrong with it in the owner's words: the file, then the field
// and the fault ("caf.json: folio_actual 2000 está fuera del rango 1-1000").
Result<CAF> LoadFile(const std::string& path) {
  auto text = files::Read(path);
  if (!text) return Fail(Error(path + ": no existe o no se puede leer", text.error()));
  auto caf = DecodeCAF(*text);
  if (!caf) return Fail(path, caf.error());
  if (auto st = caf->ValidateRange(); !st) return Fail(path, st.error());
  // The date only describes the range: a file from before it was checked still sells, and the
  // console's form asks for a real date the next time the range is saved.
  if (auto st = caf->ValidateLoadingDate(); !st) {
    log::Printf("[folios] {}: {}; se conserva como está", path, st.error().Message());
  }
  return caf;
}

// Neither the file nor its copy gives the range: only the owner can mend the file or load the
// range again. Both files stay as they are, so whatever can still be read of them is not lost.
// A copy that does not exist is not mentioned: the file alone is the owner's to mend.
Error Unrecoverable(const std::string& path, const Error& file, const Error& copy) {
  std::string why = file.Message();
  if (files::Exists(LastGoodPath(path))) why += " (y su copia " + copy.Message() + ")";
  const char* what_to_do = files::Exists(path)
                               ? "corrija el archivo o cargue un nuevo rango"
                               : "colóquelo en la carpeta de trabajo o cargue un nuevo rango";
  return Error(why + ": " + what_to_do, ErrForOwner());
}

}  // namespace

const Error& ErrExhausted() {
  static const Error kErr("rango de folios agotado");
  return kErr;
}

std::string LastGoodPath(const std::string& path) {
  return path + ".last-good";
}

Result<CAF> ReadRange(const std::string& path) {
  auto caf = LoadFile(path);
  if (caf) return caf;
  if (auto copy = LoadFile(LastGoodPath(path))) return copy;
  return caf;
}

Result<std::shared_ptr<Store>> Store::Open(const std::string& path, StoredFolios stored) {
  std::shared_ptr<Store> store(new Store(path));
  store->stored_ = std::move(stored);
  auto caf = LoadFile(path);
  std::optional<std::string> rebuilt_from;  // why the file was rebuilt
  if (caf) {
    store->caf_ = std::move(*caf);
  } else {
    // A power cut can leave a file written without a flush empty or torn; the range itself was
    // flushed into the copy when it last changed.
    auto copy = LoadFile(LastGoodPath(path));
    if (!copy) return std::unexpected(Unrecoverable(path, caf.error(), copy.error()));
    rebuilt_from = caf.error().Message();
    if (files::Exists(path)) {
      if (auto aside = files::MoveAside(path, Time::Now().Local()); aside) {
        *rebuilt_from += "; apartado como " + *aside;
      }
    }
    store->caf_ = std::move(*copy);
  }

  int64_t highest = 0;
  if (store->stored_) {
    auto found = store->stored_(store->caf_.folio_inicial, store->caf_.folio_final);
    if (!found) return Fail("leyendo el último folio guardado", found.error());
    highest = *found;
  }

  // Not shared yet: no lock needed.
  if (rebuilt_from) {
    store->RaiseToStoredLocked(highest);
    log::Printf(
        "[folios] {} ilegible ({}): reconstruido desde {} y las ventas guardadas; se continúa "
        "desde {}",
        path, *rebuilt_from, LastGoodPath(path), store->caf_.folio_actual + 1);
    if (auto st = store->SaveRangeLocked(); !st) store->HoldLocked(Unsaved::kRange, st.error());
    return store;
  }
  // A file from before the copy existed, or a range set by hand: the copy follows it.
  auto copy = LoadFile(LastGoodPath(path));
  if (!copy || !SameRange(*copy, store->caf_)) {
    if (auto st = files::WriteAtomic(LastGoodPath(path), EncodeCAF(store->caf_), 0600); !st) {
      store->HoldLocked(Unsaved::kRange, st.error());
    }
  }
  // A save that fails here (a full disk) is held: the record in memory is the right one.
  if (store->stored_) (void)store->AdoptStoredFolios(highest);
  return store;
}

void Store::HoldLocked(Unsaved what, const Error& why) {
  if (what > unsaved_) unsaved_ = what;
  log::Printf("[folios] {} no se pudo escribir ({}); se escribirá con el próximo folio", path_,
              why.Message());
}

Status Store::SaveHeldLocked(files::Flush flush) {
  Status st = unsaved_ == Unsaved::kRange
                  ? SaveRangeLocked()
                  : SaveLocked(unsaved_ == Unsaved::kFile ? files::Flush::kDurable : flush);
  if (st) unsaved_ = Unsaved::kNone;
  return st;
}

Status Store::SaveLocked(files::Flush flush) const {
  // Owner-only: the file decides which tax-document numbers the till may still use.
  return files::WriteAtomic(path_, EncodeCAF(caf_), 0600, flush);
}

Status Store::SaveRangeLocked() const {
  if (auto st = SaveLocked(files::Flush::kDurable); !st) return st;
  return files::WriteAtomic(LastGoodPath(path_), EncodeCAF(caf_), 0600, files::Flush::kDurable);
}

Result<int64_t> Store::Assign(const Time& now) {
  std::lock_guard lock(mu_);
  int64_t next = caf_.Next();
  if (next == 0) return std::unexpected(ErrExhausted());
  CAF before = caf_;
  caf_.folio_actual = next;
  caf_.ultima_actualizacion = FormatPlain(now);
  // Not flushed: the sale's own commit is the durable record of this folio.
  if (auto st = SaveHeldLocked(files::Flush::kNone); !st) {
    caf_ = std::move(before);
    return Fail("persistiendo folio asignado", st.error());
  }
  return next;
}

Result<int64_t> Store::AssignWith(const Time& now, const std::function<Status(int64_t)>& use) {
  std::lock_guard lock(mu_);
  int64_t next = caf_.Next();
  if (next == 0) return std::unexpected(ErrExhausted());
  if (auto st = use(next); !st) return std::unexpected(st.error());
  caf_.folio_actual = next;
  caf_.ultima_actualizacion = FormatPlain(now);
  // Not flushed: the sale's own commit is the durable record of this folio, and start-up
  // catches up with it when the file stayed behind.
  if (auto st = SaveHeldLocked(files::Flush::kNone); !st) {
    log::Printf("[folios] {}: el folio {} quedó en la venta pero no en el archivo: {}", path_, next,
                st.error().Message());
    if (unsaved_ == Unsaved::kNone) unsaved_ = Unsaved::kFile;
  }
  return next;
}

CAF Store::Snapshot() const {
  std::lock_guard lock(mu_);
  return caf_;
}

Status Store::CheckStoredLocked(const CAF& next) const {
  if (!stored_) return Ok();
  const int64_t first_handed_out = next.Next();
  if (first_handed_out == 0) return Ok();  // a used-up range hands out nothing
  auto highest = stored_(1, kNoLimit);
  if (!highest) return Fail("leyendo el último folio guardado", highest.error());
  if (*highest >= first_handed_out) return Fail("no se puede retroceder el folio actual");
  return Ok();
}

Status Store::ReplaceLocked(const CAF& next) {
  if (auto st = CheckStoredLocked(next); !st) return st;
  CAF before = caf_;
  caf_ = next;
  if (auto st = SaveRangeLocked(); !st) {
    caf_ = std::move(before);
    (void)SaveLocked(files::Flush::kDurable);
    return Fail("persistiendo caf.json", st.error());
  }
  unsaved_ = Unsaved::kNone;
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

bool Store::RaiseToStoredLocked(int64_t highest_stored) {
  const bool in_range = highest_stored >= caf_.folio_inicial && highest_stored <= caf_.folio_final;
  if (!in_range || highest_stored <= caf_.folio_actual) return false;
  caf_.folio_actual = highest_stored;
  return true;
}

Status Store::AdoptStoredFolios(int64_t highest_stored) {
  std::lock_guard lock(mu_);
  const int64_t in_file = caf_.folio_actual;
  if (highest_stored == in_file) return Ok();
  if (!RaiseToStoredLocked(highest_stored)) {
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
  if (auto st = SaveHeldLocked(files::Flush::kDurable); !st) {
    HoldLocked(Unsaved::kFile, st.error());
    return Fail("persistiendo caf.json", st.error());
  }
  return Ok();
}

Status Store::CatchUpWithStoredSales() {
  // Under the lock: no folio is handed out between reading the sales and raising the record.
  std::lock_guard lock(mu_);
  if (stored_) {
    auto highest = stored_(caf_.folio_inicial, caf_.folio_final);
    if (!highest) return Fail("leyendo el último folio guardado", highest.error());
    const int64_t before = caf_.folio_actual;
    if (RaiseToStoredLocked(*highest)) {
      log::Printf(
          "[folios] las ventas guardadas llegan al folio {} (folio_actual era {}); se continúa "
          "desde {}",
          *highest, before, *highest + 1);
    }
  }
  if (auto st = SaveHeldLocked(files::Flush::kDurable); !st) {
    HoldLocked(Unsaved::kFile, st.error());
    return Fail("persistiendo caf.json", st.error());
  }
  return Ok();
}

int64_t Store::PeekNext() const {
  std::lock_guard lock(mu_);
  return caf_.Next();
}

}  // namespace pos::folio
