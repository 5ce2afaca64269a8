#pragma once
// The folio range store: keeps caf.json and hands out the next folio under a lock.
//
// Durability: each folio handed out is written to caf.json atomically (temporary file, rename,
// 0600) but not flushed to disk; the durable record of a folio handed out is the sale that
// carries it, committed by the sale store. At start-up the store is brought up to the highest
// folio stored in the sales of the range (AdoptStoredFolios), so a caf.json that a power cut
// set back never hands out a stored folio again; a restore that brings sales with higher folios
// does the same (CatchUpWithStoredSales, registered with the republisher). A new range (Update) is
// flushed before it is used, together with a copy of it (caf.json.last-good): a caf.json that a
// power cut left empty or torn is rebuilt at start-up from that copy and the stored sales.
//
// The file is read once, at creation; later changes made to it by hand are overwritten.
#include <cstdint>
#include <functional>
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

// The highest folio stored in a sale between `first` and `last` (inclusive); 0 when none. Only
// the sales this machine made count: the range is its own.
using StoredFolios = std::function<Result<int64_t>(int64_t first, int64_t last)>;

// The copy of the last range written with a flush, next to caf.json.
std::string LastGoodPath(const std::string& path);

// The record as a start-up would take it (the file, else its last good copy), without writing
// anything; the errors of Open.
Result<CAF> ReadRange(const std::string& path);

class Store {
 public:
  // Loads and validates the file: "leyendo %s: ...", "parseando %s: ...", "%s inválido: ...".
  // A file that is empty, torn or invalid while its last good copy reads is moved aside and
  // rebuilt from the copy, with one log line. With `stored`, the store starts after the highest
  // folio stored in the sales of the range (AdoptStoredFolios) and refuses any later range or
  // current folio that would hand out a stored number again. What it cannot write (a full disk)
  // is held in memory and written with the next folio: the start never fails for it.
  static Result<std::shared_ptr<Store>> Open(const std::string& path, StoredFolios stored = {});

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The next folio, saved before it is returned (with `now` as the last-update stamp, in the
  // zone of `now`). ErrExhausted() when none is left; on a save failure the record stays as it
  // was and the error reads "persistiendo folio asignado: ...".
  Result<int64_t> Assign(const Time& now);
  // The next folio, handed to `use` (which stores the sale carrying it) under the store's lock:
  // only when `use` succeeds is the number taken, so a sale that is not stored uses no folio and
  // the next one gets the same number. ErrExhausted() when none is left; `use`'s error comes
  // back unchanged. A failure to save caf.json after a stored sale is only logged: the sale is
  // the durable record of its folio.
  Result<int64_t> AssignWith(const Time& now, const std::function<Status(int64_t)>& use);
  // A copy of the current record.
  CAF Snapshot() const;
  // Replaces the whole record after validating it (a validation failure comes back with its
  // own message and changes nothing); a save failure restores the old record and reads
  // "persistiendo caf.json: ...". A record whose next number is at or below a folio stored in
  // a sale is refused ("no se puede retroceder el folio actual").
  Status Update(const CAF& next);
  // Update as the administration's form does it: under the same lock, a `folio_actual` below
  // the stored one is also refused while the new range overlaps the stored one, since those
  // numbers may already be on issued documents.
  Status UpdateWithoutRewind(const CAF& next);
  // The folio Assign would hand out, or 0 when the range is used up.
  int64_t PeekNext() const;
  // Start-up: takes the highest folio stored in the sales of the current range (0 when none)
  // as the last one handed out when it is above caf.json's, and saves the file then. Logs
  // when the two differ. A save failure keeps the raised value in memory and is returned.
  Status AdoptStoredFolios(int64_t highest_stored);
  // After a bulk change of the stored sales (a restore, an import, a wipe, a pull): the next
  // folio is one past the larger of the current one and the highest folio stored in the range,
  // and caf.json is written flushed either way, so a restored sale's number is never handed out
  // again. A failed read of the sales changes nothing; a failed save keeps the raised value in
  // memory. Without `stored` only the flushed save is left.
  Status CatchUpWithStoredSales();

  const std::string& Path() const { return path_; }

 private:
  // What the files still lack of the record in memory (a start on a full disk), least first;
  // the next folio handed out writes it.
  enum class Unsaved { kNone, kFile, kRange };
  explicit Store(std::string path) : path_(std::move(path)) {}
  Status SaveLocked(files::Flush flush) const;
  // caf.json and its last good copy, both flushed: the range changed.
  Status SaveRangeLocked() const;
  // Refuses a record that would hand out a number already stored in a sale.
  Status CheckStoredLocked(const CAF& next) const;
  // Raises folio_actual to `highest_stored` when it lies in the range and above it.
  bool RaiseToStoredLocked(int64_t highest_stored);
  // Takes the validated record, or restores the old one when it cannot be saved.
  Status ReplaceLocked(const CAF& next);
  // Remembers that the file lacks `what` (logged with `why`).
  void HoldLocked(Unsaved what, const Error& why);
  // Saves the record with `flush`, or more when an earlier save was held; clears the hold.
  Status SaveHeldLocked(files::Flush flush);

  const std::string path_;
  StoredFolios stored_;
  mutable std::mutex mu_;
  CAF caf_;
  Unsaved unsaved_ = Unsaved::kNone;  // guarded by mu_
};

// The store of `path`, or the load error (the name the rest of the system uses).
inline Result<std::shared_ptr<Store>> NewStore(const std::string& path, StoredFolios stored = {}) {
  return Store::Open(path, std::move(stored));
}

}  // namespace pos::folio
