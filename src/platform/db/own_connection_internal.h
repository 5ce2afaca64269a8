#pragma once
// What the runs on a connection of their own (the guarded AI queries, the inspector) share:
// owning handles and the time limit a progress handler enforces.
#include <sqlite3.h>

#include <chrono>
#include <memory>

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
};

// For sqlite3_progress_handler with a RunDeadline: stops the statement once late or cancelled.
inline int StopWhenLate(void* arg) {
  const auto* d = static_cast<const RunDeadline*>(arg);
  return (std::chrono::steady_clock::now() >= d->end || d->cancel->Cancelled()) ? 1 : 0;
}

}  // namespace pos::db::internal
