#pragma once
// What the runs on a connection of their own (the guarded AI queries, the inspector) share:
// owning handles and the time limit a progress handler enforces.
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/cancel.h"

namespace pos::db::internal {

struct Closer {
  void operator()(sqlite3* h) const { sqlite3_close_v2(h); }
};
struct Finalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using OwnHandle = std::unique_ptr<sqlite3, Closer>;
using OwnStatement = std::unique_ptr<sqlite3_stmt, Finalizer>;

struct RunDeadline {
  std::chrono::steady_clock::time_point end;
  const CancelToken* cancel;
  std::chrono::milliseconds limit{0};  // the run's whole limit, to name it when reached
};

// What a statement stopped by StopWhenLate says, in place of the database's "interrupted":
// "consulta interrumpida: superó el límite de 20 s" or "consulta interrumpida: la petición se
// canceló".
inline std::string InterruptedText(const RunDeadline& d) {
  if (d.cancel->Cancelled() && std::chrono::steady_clock::now() < d.end) {
    return "consulta interrumpida: la petición se canceló";
  }
  const auto ms = d.limit.count();
  return "consulta interrumpida: superó el límite de " +
         (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

// The database's own text of `h`'s last failure, or InterruptedText when StopWhenLate stopped
// it.
inline std::string FailureText(sqlite3* h, const RunDeadline& d) {
  if (sqlite3_errcode(h) == SQLITE_INTERRUPT) return InterruptedText(d);
  return sqlite3_errmsg(h);
}

// For sqlite3_progress_handler with a RunDeadline: stops the statement once late or cancelled.
inline int StopWhenLate(void* arg) {
  const auto* d = static_cast<const RunDeadline*>(arg);
  return (std::chrono::steady_clock::now() >= d->end || d->cancel->Cancelled()) ? 1 : 0;
}

}  // namespace pos::db::internal
