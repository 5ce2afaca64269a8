#pragma once
// Copies a database's write-ahead log back into the file on a thread of its own, so that the
// commit that fills the log does not wait for the copy (tens of milliseconds for a full log, paid
// by whichever sale happened to fill it). A commit that finds the log far behind copies it itself,
// after the thread's copy under way, so that the log stays bounded under a run of commits.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/error.h"
#include "platform/db/conn.h"

namespace pos::db {

class Checkpointer {
 public:
  // `connect` opens the thread's own connection to the file, on the first checkpoint.
  explicit Checkpointer(std::function<Result<std::unique_ptr<Conn>>()> connect);
  ~Checkpointer();  // Stop()
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Asks for a checkpoint soon; false once stopped (the caller then checkpoints itself).
  bool Want();
  // Checkpoints `name` on the caller's connection now, after the thread's checkpoint under way:
  // SQLite refuses a second checkpointer at once, so a log far behind would otherwise keep growing
  // for as long as the thread's copies overlap the commits that ask for them.
  void CatchUp(sqlite3* db, const char* name);
  // Ends the thread after the checkpoint under way, closing its connection. Idempotent.
  void Stop();

 private:
  void Run(std::stop_token stop);

  std::function<Result<std::unique_ptr<Conn>>()> connect_;
  std::mutex mu_;
  std::mutex running_;  // held for each checkpoint, by the thread or by CatchUp
  std::condition_variable_any wake_;
  bool wanted_ = false;
  bool stopped_ = false;
  std::jthread thread_;  // started by the first Want()
};

}  // namespace pos::db
