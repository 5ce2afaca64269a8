#include "platform/db/pool.h"

#include <SQLiteCpp/Database.h>
#include <errno.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fmt/core.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/db/checkpointer.h"
#include "platform/db/errors_internal.h"
#include "platform/db/identifier.h"

namespace pos::db {

// ---- Lease ----

Lease::Lease(Lease&& other) noexcept
    : pool_(std::move(other.pool_)), conn_(std::move(other.conn_)) {}

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    Release();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
  }
  return *this;
}

void Lease::Release() {
  if (conn_ && pool_) pool_->GiveBack(std::move(conn_));
  conn_.reset();
  pool_.reset();
}

// ---- Pool ----

namespace {

// Per-allocation statistics make every SQLite allocation of every thread take one global
// mutex; nothing here reads them. Must run before the library initialises.
void ConfigureLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // No up-front block of pages per page cache: every IN list and sort of a statement opens
    // a temporary table with its own cache, and that block was allocated and freed each time.
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    // What a statement frees when it ends sits at the top of the heap: with the default
    // threshold the allocator gave it back to the system and took it again at the next query,
    // each time stopping every thread to flush their address mappings, several times the cost
    // of the query itself. Up to 16 MB stays in the process; blocks over 4 MB (large answers
    // and exports) still go straight back to the system.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
  });
}

// The database and its -wal/-shm companions hold the shop's sales and staff: owner only.
// SQLite gives the companions the mode of the main file, so creating that one 0600 covers new
// files; existing ones are tightened.
Status PrepareFileModes(const std::string& path) {
  if (path.empty() || path == ":memory:" || path.starts_with("file:")) return Ok();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Ok();  // SQLite reports why it cannot open the file
  (void)::fchmod(fd, 0600);
  ::close(fd);
  for (const char* suffix : {"-wal", "-shm"}) {
    (void)::chmod((path + suffix).c_str(), 0600);  // absent companions are fine
  }
  return Ok();
}

}  // namespace

Pool::Pool(Token, std::string path, PoolOptions options)
    : path_(std::move(path)),
      options_(options),
      checkpointer_(std::make_unique<Checkpointer>([this] { return Connect(); })) {}

Pool::~Pool() = default;

Result<std::shared_ptr<Pool>> Pool::Open(const std::string& path, PoolOptions options) {
  (void)PrepareFileModes(path);
  auto pool = std::make_shared<Pool>(Token{}, path, options);
  auto lease = pool->Acquire();
  if (!lease) return std::unexpected(lease.error());
  return pool;
}

Result<std::unique_ptr<Conn>> Pool::Connect() {
  ConfigureLibraryOnce();
  std::unique_ptr<SQLite::Database> db;
  try {
    db = std::make_unique<SQLite::Database>(
        path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI,
        options_.busy_timeout_ms);
  } catch (const std::exception& e) {
    return Fail("opening sqlite", internal::FromException(e));
  }
  std::unique_ptr<Conn> conn(new Conn(std::move(db), path_));
  if (auto s = conn->ExecScript("PRAGMA journal_mode = WAL;"); !s) {
    return Fail("setting journal mode", s.error());
  }
  auto mode = conn->QueryText("PRAGMA journal_mode");
  if (mode && *mode == "wal") {
    sqlite3_wal_hook(conn->Handle(), &Pool::OnCommitted, this);
    if (!saw_non_wal_.load()) counts_commits_.store(true, std::memory_order_release);
  } else {
    saw_non_wal_.store(true);
    counts_commits_.store(false, std::memory_order_release);
  }
  if (auto s = conn->ExecScript("PRAGMA foreign_keys = ON;"); !s) {
    return Fail("enabling foreign keys", s.error());
  }
  if (options_.cache_kib > 0) {
    if (auto s = conn->ExecScript("PRAGMA cache_size = -" + std::to_string(options_.cache_kib));
        !s) {
      return Fail("sizing the page cache", s.error());
    }
  }
  return conn;
}

// Runs after each commit of a pooled connection, once the commit is visible to other
// connections. Installing it replaces SQLite's automatic checkpoint, done here at the same size:
// by the pool's own thread, or by this commit when that thread is gone or far behind.
int Pool::OnCommitted(void* pool, sqlite3* db, const char* name, int wal_pages) {
  auto* self = static_cast<Pool*>(pool);
  self->commits_.fetch_add(1, std::memory_order_acq_rel);
  constexpr int kAutoCheckpointPages = 1000;  // SQLite's default
  constexpr int kBehindPages = 2 * kAutoCheckpointPages;
  if (wal_pages < kAutoCheckpointPages) return SQLITE_OK;
  const bool main = std::strcmp(name, "main") == 0;
  if (!main || wal_pages >= kBehindPages || !self->checkpointer_->Want()) {
    self->checkpointer_->CatchUp(db, name);
  }
  return SQLITE_OK;
}

Result<Lease> Pool::Acquire() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return Fail("sql: database is closed");
    if (!idle_.empty()) {
      std::unique_ptr<Conn> c = std::move(idle_.back());
      idle_.pop_back();
      return Lease(shared_from_this(), std::move(c));
    }
  }
  auto c = Connect();
  if (!c) return std::unexpected(c.error());
  return Lease(shared_from_this(), std::move(*c));
}

// Puts the connection back in the state every user expects: no open transaction, foreign keys
// on, nothing attached, no hooks left by a tool. A connection that cannot be restored is closed.
void Pool::GiveBack(std::unique_ptr<Conn> conn) {
  sqlite3* h = conn->Handle();
  bool healthy = true;
  if (conn->InTransaction() && !conn->ExecScript("ROLLBACK")) healthy = false;
  sqlite3_set_authorizer(h, nullptr, nullptr);
  sqlite3_progress_handler(h, 0, nullptr, nullptr);
  int fk = 0;
  if (sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &fk) != SQLITE_OK || fk != 1) {
    healthy = false;
  }
  // Index 0 is "main", 1 is "temp"; attached databases follow.
  while (healthy && sqlite3_db_name(h, 2) != nullptr) {
    if (!conn->ExecScript("DETACH DATABASE " + QuoteIdentifier(sqlite3_db_name(h, 2)))) {
      healthy = false;
    }
  }
  // Setting the pragma expires every kept statement of the connection: only when it is on.
  if (healthy) {
    auto query_only = conn->QueryInt("PRAGMA query_only");
    if (!query_only) {
      healthy = false;
    } else if (*query_only != 0 && !conn->ExecScript("PRAGMA query_only = OFF")) {
      healthy = false;
    }
  }
  if (healthy) sqlite3_busy_timeout(h, options_.busy_timeout_ms);

  std::lock_guard lock(mu_);
  if (healthy && !closed_) idle_.push_back(std::move(conn));
  // Otherwise the connection closes as it goes out of scope.
}

void Pool::Close() {
  checkpointer_->Stop();  // its connection is closed with the others
  std::vector<std::unique_ptr<Conn>> doomed;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    doomed.swap(idle_);
  }
}

std::size_t Pool::IdleCount() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

// ---- Database ----

const std::string& Database::Path() const {
  static const std::string kNone;
  return pool_ ? pool_->Path() : kNone;
}

Result<Lease> Database::Acquire() const {
  if (!pool_) return Fail("sql: database is not open");
  return pool_->Acquire();
}

void Database::Close() const {
  if (pool_) pool_->Close();
}

// ---- opening ----

namespace {

// mkdir -p with the given mode for each created level.
Status MakeDirs(const std::string& dir, mode_t mode) {
  std::string cur;
  size_t i = 0;
  while (i <= dir.size()) {
    size_t j = dir.find('/', i);
    if (j == std::string::npos) j = dir.size();
    cur = dir.substr(0, j);
    if (!cur.empty() && cur != "." && cur != "..") {
      if (::mkdir(cur.c_str(), mode) != 0) {
        int err = errno;
        struct stat st {};
        if (err != EEXIST) return Fail(fmt::format("mkdir {}: {}", cur, std::strerror(err)));
        if (::stat(cur.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
          return Fail(fmt::format("mkdir {}: not a directory", cur));
        }
      }
    }
    i = j + 1;
  }
  return Ok();
}

std::string DirOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

namespace internal {
Status MakeDirsMode(const std::string& dir, mode_t mode) {
  return MakeDirs(dir, mode);
}
std::string DirectoryOf(const std::string& path) {
  return DirOf(path);
}
}  // namespace internal

Result<std::shared_ptr<Pool>> NewSQLite(const std::string& path, PoolOptions options) {
  std::string dir = DirOf(path);
  if (dir != ".") {
    // The data folder is the owner's alone; an existing one is tightened. The working folder
    // itself (a file name without folder) is left as it is.
    if (auto s = MakeDirs(dir, 0700); !s) {
      return Fail(fmt::format("creating database directory {}", internal::Quote(dir)), s.error());
    }
    (void)::chmod(dir.c_str(), 0700);
  }
  auto pool = Pool::Open(path, options);
  if (!pool) return std::unexpected(pool.error());
  auto lease = (*pool)->Acquire();
  if (!lease) return std::unexpected(lease.error());
  if (auto s = (*lease)->QueryInt("SELECT 1"); !s) return Fail("pinging sqlite", s.error());
  return pool;
}

Result<TxDB> OpenTxDB(const std::string& path, PoolOptions options) {
  auto p = NewSQLite(path, options);
  if (!p) return std::unexpected(p.error());
  return TxDB(std::move(*p));
}

// The catalogue is read on every screen and searched row by row: 8 MiB keep the products of a
// catalogue of 50,000 in memory instead of asking the system for each page a search touches.
constexpr int kMasterDataCacheKib = 8192;

Result<MtDB> OpenMtDB(const std::string& path, PoolOptions options) {
  if (options.cache_kib == 0) options.cache_kib = kMasterDataCacheKib;
  auto p = NewSQLite(path, options);
  if (!p) return std::unexpected(p.error());
  return MtDB(std::move(*p));
}

}  // namespace pos::db
