#pragma once
// Copies a database's write-ahead log back into the file on a thread of its own, so that the
// commit that fills the log does not wait for the copy (tens of milliseconds for a full log, paid
// by whichever sale happened to fill it).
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
  // Ends the thread after the checkpoint under way, closing its connection. Idempotent.
  void Stop();

 private:
  void Run(std::stop_token stop);

  std::function<Result<std::unique_ptr<Conn>>()> connect_;
  std::mutex mu_;
  std::condition_variable_any wake_;
  bool wanted_ = false;
  bool stopped_ = false;
  std::jthread thread_;  // started by the first Want()
};

}  // namespace pos::db
