/*
 * Hands checkpoint requests from committing threads to one worker through a flag and a condition
 * variable under mu_, while running_ keeps the worker's copy and a caller's CatchUp from
 * overlapping.
 */
#include "platform/db/checkpointer.h"

#include <sqlite3.h>

#include "base/log.h"

namespace pos::db {

Checkpointer::Checkpointer(std::function<Result<std::unique_ptr<Conn>>()> connect)
    : connect_(std::move(connect)) {}

Checkpointer::~Checkpointer() {
  Stop();
}

bool Checkpointer::Want() {
  std::lock_guard lock(mu_);
  if (stopped_) return false;
  wanted_ = true;
  if (!thread_.joinable()) {
    thread_ = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
  }
  wake_.notify_one();
  return true;
}

void Checkpointer::Stop() {
  std::jthread ending;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    // The thread is taken out under the lock but joined outside it, because Run needs mu_ again
    // after a copy and would deadlock with a join that held it.
    ending = std::move(thread_);
  }
  if (ending.joinable()) {
    ending.request_stop();
    ending.join();
  }
}

void Checkpointer::CatchUp(sqlite3* db, const char* name) {
  std::lock_guard running(running_);
  (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void Checkpointer::Run(std::stop_token stop) {
  std::unique_ptr<Conn> conn;
  std::unique_lock lock(mu_);
  while (wake_.wait(lock, stop, [this] { return wanted_; })) {
    // Cleared before the copy, so a Want() arriving meanwhile causes another round.
    wanted_ = false;
    lock.unlock();
    // A failed open leaves conn null, and the next request tries again.
    if (!conn) {
      auto opened = connect_();
      if (opened) {
        conn = std::move(*opened);
      } else {
        log::Printf("[db] no se pudo abrir la conexión que vacía el registro de escrituras: {}",
                    opened.error().Message());
      }
    }
    // Passive: never waits for readers or writers; what it cannot copy now the next one does.
    if (conn) CatchUp(conn->Handle(), "main");
    lock.lock();
  }
}

}  // namespace pos::db
