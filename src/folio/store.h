#pragma once
// The folio range store: keeps caf.json and hands out the next folio under a lock.
//
// Durability: each folio handed out is written to caf.json atomically (temporary file, rename,
// 0600) but not flushed to disk; the durable record of a folio handed out is the sale that
// carries it, committed by the sale store. At start-up the store is brought up to the highest
// folio stored in the sales of the range (AdoptStoredFolios), so a caf.json that a power cut
// set back never hands out a stored folio again. A folio taken by a sale that was then not
// stored may be handed out again after a crash: it was never printed or sent. A new range
// (Update) is flushed before it is used.
//
// The file is read once, at creation; later changes made to it by hand are overwritten.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "base/files.h"
#include "base/time.h"
#include "folio/caf.h"

namespace pos::folio {

// What Assign gives when the range is used up ("rango de folios agotado"); compare with Is().
const Error& ErrExhausted();

class Store {
 public:
  // Loads and validates the file: "leyendo %s: ...", "parseando %s: ...", "%s inválido: ...".
  static Result<std::shared_ptr<Store>> Open(const std::string& path);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The next folio, saved before it is returned (with `now` as the last-update stamp, in the
  // zone of `now`). ErrExhausted() when none is left; on a save failure the record stays as it
  // was and the error reads "persistiendo folio asignado: ...".
  Result<int64_t> Assign(const Time& now);
  // A copy of the current record.
  CAF Snapshot() const;
  // Replaces the whole record after validating it (a validation failure comes back with its
  // own message and changes nothing); a save failure restores the old record and reads
  // "persistiendo caf.json: ...".
  Status Update(const CAF& next);
  // Update as the administration's form does it: under the same lock, a `folio_actual` below
  // the stored one is refused ("no se puede retroceder el folio actual") while the new range
  // overlaps the stored one, since those numbers may already be on issued documents; only a
  // range that shares no number with the stored one may start lower.
  Status UpdateWithoutRewind(const CAF& next);
  // The folio Assign would hand out, or 0 when the range is used up.
  int64_t PeekNext() const;
  // Start-up: takes the highest folio stored in the sales of the current range (0 when none)
  // as the last one handed out when it is above caf.json's, and saves the file then. Logs
  // when the two differ. A save failure keeps the raised value in memory and is returned.
  Status AdoptStoredFolios(int64_t highest_stored);

  const std::string& Path() const { return path_; }

 private:
  explicit Store(std::string path) : path_(std::move(path)) {}
  Status SaveLocked(files::Flush flush) const;
  // Takes the validated record, or restores the old one when it cannot be saved.
  Status ReplaceLocked(const CAF& next);

  const std::string path_;
  mutable std::mutex mu_;
  CAF caf_;
};

// The store of `path`, or the load error (the name the rest of the system uses).
inline Result<std::shared_ptr<Store>> NewStore(const std::string& path) {
  return Store::Open(path);
}

}  // namespace pos::folio
