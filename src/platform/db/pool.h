#pragma once
// A pool of connections to one database file, and the two typed handles the modules pass
// around (TxDB for the transaction file, MtDB for the master-data file).
//
// A connection is handed out for exclusive use through a Lease and comes back when the lease
// ends. Every new connection gets a busy timeout, WAL journal mode and foreign keys on; giving a
// connection back rolls back a forgotten transaction, switches foreign keys on again, detaches
// any attached database and switches query_only off when it was on, so bulk work on one lease
// never leaks into the next. Connections keep their prepared statements across leases.
//
// The pool counts the commits made through its connections (each raised after the commit is
// visible), so data held in memory can tell whether the file changed since it was read. Commits
// of other processes, or of connections opened outside the pool, are not counted. The count
// rides on SQLite's WAL hook: nothing may set `PRAGMA wal_autocheckpoint` on a pooled connection
// (the pool checkpoints at SQLite's default of 1000 pages itself, on a thread of its own; a log
// that reaches twice that is copied back by the commit that finds it so).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "platform/db/conn.h"

namespace pos::db {

struct PoolOptions {
  // How long a statement waits for another connection's write lock before failing.
  int busy_timeout_ms = 10000;
  // Each connection's page cache in KiB; 0 keeps SQLite's default (2 MiB). Pages are taken as
  // they are read, so a connection that reads little holds little.
  int cache_kib = 0;
};

class Pool;
class Checkpointer;

// Exclusive use of one pooled connection.
class Lease {
 public:
  Lease() = default;
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&& other) noexcept;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { Release(); }

  Conn& operator*() const { return *conn_; }
  Conn* operator->() const { return conn_.get(); }
  Conn& conn() const { return *conn_; }
  explicit operator bool() const { return conn_ != nullptr; }
  // Gives the connection back now (also done by the destructor).
  void Release();

 private:
  friend class Pool;
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Conn> conn)
      : pool_(std::move(pool)), conn_(std::move(conn)) {}
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Conn> conn_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens the file (creating it), sets WAL and checks that a connection works. The directory
  // must exist; NewSQLite creates it.
  static Result<std::shared_ptr<Pool>> Open(const std::string& path, PoolOptions options = {});

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();

  // An idle connection, or a new one. There is no limit on the number of connections.
  Result<Lease> Acquire();
  // Closes idle connections; leased ones are closed when they come back.
  void Close();

  const std::string& Path() const { return path_; }
  std::size_t IdleCount() const;

  // True when every commit is counted (the file is in WAL mode); a `:memory:` database is not.
  bool CountsCommits() const { return counts_commits_.load(std::memory_order_acquire); }
  // Commits made through this pool's connections so far. A value read before a read began
  // that still equals the count afterwards means no pooled commit landed in between.
  uint64_t CommitCount() const { return commits_.load(std::memory_order_acquire); }

 private:
  friend class Lease;
  struct Token {};

 public:
  Pool(Token, std::string path, PoolOptions options);

 private:
  Result<std::unique_ptr<Conn>> Connect();
  void GiveBack(std::unique_ptr<Conn> conn);
  static int OnCommitted(void* pool, sqlite3* db, const char* name, int wal_pages);

  std::string path_;
  PoolOptions options_;
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<Conn>> idle_;
  bool closed_ = false;
  std::atomic<uint64_t> commits_{0};
  // Set by the first connection; cleared for good by any connection not in WAL mode.
  std::atomic<bool> counts_commits_{false};
  std::atomic<bool> saw_non_wal_{false};
  // Last: stopped first, before the members its connection uses.
  std::unique_ptr<Checkpointer> checkpointer_;
};

// A database handle: a shared pool with the pool's operations at hand. Copies share the pool.
// A default-constructed handle holds no pool.
class Database {
 public:
  Database() = default;
  explicit Database(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

  explicit operator bool() const { return pool_ != nullptr; }
  const std::shared_ptr<Pool>& pool() const { return pool_; }
  const std::string& Path() const;

  Result<Lease> Acquire() const;
  void Close() const;

  // fn(Conn&) -> Status or Result<T>, on a leased connection.
  template <class Fn>
  auto WithConn(Fn&& fn) const -> std::invoke_result_t<Fn, Conn&>;
  // The same inside a write transaction ("BEGIN IMMEDIATE"), committed when fn succeeds.
  template <class Fn>
  auto WithTx(Fn&& fn) const -> std::invoke_result_t<Fn, Conn&>;

  // The Conn operations, each on a connection of its own.
  template <class... A>
  Status Exec(std::string_view sql, const A&... args) const;
  template <class... A>
  Result<int64_t> ExecChanges(std::string_view sql, const A&... args) const;
  template <class Fn, class... A>
  auto QueryOne(std::string_view sql, Fn&& scan, const A&... args) const
      -> Result<std::invoke_result_t<Fn, Row&>>;
  template <class Fn, class... A>
  auto QueryList(std::string_view sql, Fn&& scan, const A&... args) const
      -> Result<std::vector<std::invoke_result_t<Fn, Row&>>>;
  template <class... A>
  Result<int64_t> QueryInt(std::string_view sql, const A&... args) const;

 private:
  std::shared_ptr<Pool> pool_;
};

// The transaction database (pos-tx).
class TxDB : public Database {
 public:
  using Database::Database;
};
// The master-data database (pos-mt).
class MtDB : public Database {
 public:
  using Database::Database;
};

// Creates the file's directory when needed (0700; an existing one is set to 0700), opens the
// database file 0600 (its -wal/-shm too; existing files are tightened), opens the pool, sets WAL,
// switches foreign keys on and pings. Errors: "creating database directory %q: ...", "opening
// sqlite: ...", "setting journal mode: ...", "enabling foreign keys: ...", "pinging sqlite: ...".
Result<std::shared_ptr<Pool>> NewSQLite(const std::string& path, PoolOptions options = {});
Result<TxDB> OpenTxDB(const std::string& path, PoolOptions options = {});
Result<MtDB> OpenMtDB(const std::string& path, PoolOptions options = {});

// ---- templates ----

template <class Fn>
auto Database::WithConn(Fn&& fn) const -> std::invoke_result_t<Fn, Conn&> {
  auto lease = Acquire();
  if (!lease) return std::unexpected(lease.error());
  return std::forward<Fn>(fn)(**lease);
}

template <class Fn>
auto Database::WithTx(Fn&& fn) const -> std::invoke_result_t<Fn, Conn&> {
  auto lease = Acquire();
  if (!lease) return std::unexpected(lease.error());
  return (*lease)->WithTx(std::forward<Fn>(fn));
}

template <class... A>
Status Database::Exec(std::string_view sql, const A&... args) const {
  return WithConn([&](Conn& c) { return c.Exec(sql, args...); });
}

template <class... A>
Result<int64_t> Database::ExecChanges(std::string_view sql, const A&... args) const {
  return WithConn([&](Conn& c) { return c.ExecChanges(sql, args...); });
}

template <class Fn, class... A>
auto Database::QueryOne(std::string_view sql, Fn&& scan, const A&... args) const
    -> Result<std::invoke_result_t<Fn, Row&>> {
  return WithConn([&](Conn& c) { return c.QueryOne(sql, scan, args...); });
}

template <class Fn, class... A>
auto Database::QueryList(std::string_view sql, Fn&& scan, const A&... args) const
    -> Result<std::vector<std::invoke_result_t<Fn, Row&>>> {
  return WithConn([&](Conn& c) { return c.QueryList(sql, scan, args...); });
}

template <class... A>
Result<int64_t> Database::QueryInt(std::string_view sql, const A&... args) const {
  return WithConn([&](Conn& c) { return c.QueryInt(sql, args...); });
}

}  // namespace pos::db
