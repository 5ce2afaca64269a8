#pragma once
// The folio range store: keeps caf.json, hands out the next folio under a lock and makes it
// durable on disk (temporary file, flush, rename, folder flush) before the caller may print or
// send it, so no folio is handed out twice, even across a power cut. The file is read once, at
// creation; later changes made to it by hand are overwritten.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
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
  // The folio Assign would hand out, or 0 when the range is used up.
  int64_t PeekNext() const;

  const std::string& Path() const { return path_; }

 private:
  explicit Store(std::string path) : path_(std::move(path)) {}
  Status SaveLocked() const;

  const std::string path_;
  mutable std::mutex mu_;
  CAF caf_;
};

// The store of `path`, or the load error (the name the rest of the system uses).
inline Result<std::shared_ptr<Store>> NewStore(const std::string& path) {
  return Store::Open(path);
}

}  // namespace pos::folio
