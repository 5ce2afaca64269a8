/*
 * Wraps SQLite's C interface so that each failure comes back as an Error tied to a sentinel the
 * Is... functions can test. Conn prepares a statement or takes an idle one from its cache, Stmt
 * binds and steps it, and Row reads the columns while remembering the first conversion error. A
 * Stmt that ends gives its handle back through Recycle. Tx ends what BeginWith opened, either a
 * real transaction or a savepoint nested in one. Handles, cache and transaction state belong to
 * one connection and have no locking.
 */
#include "platform/db/conn.h"

#include "base/text.h"

#include <SQLiteCpp/Database.h>
#include <fmt/core.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <utility>

#include "platform/db/errors_internal.h"

namespace pos::db {

namespace {

// Every failure the database reports carries this one, below its more precise kind.
const Error& StorageSentinel() {
  static const Error kErr("sqlite: storage failure");
  return kErr;
}
const Error& ConstraintSentinel() {
  static const Error kErr("sqlite: constraint failed", StorageSentinel());
  return kErr;
}
const Error& UniqueSentinel() {
  // Built on the constraint sentinel, which is built on the storage one, so a duplicate key also
  // counts as a constraint violation and a storage failure.
  static const Error kErr("sqlite: unique constraint failed", ConstraintSentinel());
  return kErr;
}
const Error& ForeignKeySentinel() {
  static const Error kErr("sqlite: foreign key constraint failed", ConstraintSentinel());
  return kErr;
}
const Error& BusySentinel() {
  static const Error kErr("sqlite: database is locked", StorageSentinel());
  return kErr;
}
const Error& FullSentinel() {
  static const Error kErr("sqlite: database or disk is full", StorageSentinel());
  return kErr;
}

}  // namespace

namespace internal {

Error SqliteError(std::string message, int code) {
  // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and
  // 2067 & 0xff is 19, SQLITE_CONSTRAINT. The finer kinds below need the whole code, so a caller
  // passing only 19 gets the general constraint error.
  switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
      if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) {
        return Error(std::move(message), UniqueSentinel());
      }
      if (code == SQLITE_CONSTRAINT_FOREIGNKEY) {
        return Error(std::move(message), ForeignKeySentinel());
      }
      return Error(std::move(message), ConstraintSentinel());
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Error(std::move(message), BusySentinel());
    case SQLITE_FULL:
      return Error(std::move(message), FullSentinel());
    default:
      return Error(std::move(message), StorageSentinel());
  }
}

Error FromHandle(sqlite3* db, int rc) {
  // Without a handle only the result code is left to describe the failure.
  if (db == nullptr) return SqliteError(sqlite3_errstr(rc), rc);
  // The handle describes its latest failed call, so this must run before another call on the same
  // connection replaces the message and code.
  return SqliteError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

Error FromException(const std::exception& e) {
  if (const auto* se = dynamic_cast<const SQLite::Exception*>(&e)) {
    return SqliteError(se->what(), se->getExtendedErrorCode());
  }
  // Other exceptions get no sentinel, so IsStorageFailure is false for them.
  return Error(e.what());
}

std::string Quote(std::string_view s) {
  return text::Quote(s);
}

}  // namespace internal

bool IsUniqueViolation(const Error& err) {
  return err.Is(UniqueSentinel());
}
bool IsForeignKeyViolation(const Error& err) {
  return err.Is(ForeignKeySentinel());
}
bool IsConstraintViolation(const Error& err) {
  return err.Is(ConstraintSentinel());
}
bool IsBusy(const Error& err) {
  return err.Is(BusySentinel());
}
bool IsDiskFull(const Error& err) {
  return err.Is(FullSentinel());
}
bool IsStorageFailure(const Error& err) {
  return err.Is(StorageSentinel());
}

// ---- Row ----

void Row::RecordError(int col, std::string_view what) {
  if (err_) return;
  err_ = Error(fmt::format("leyendo la columna {} (posición {}): {}", text::Quote(ColumnName(col)),
                           col, what));
}

pos::Status Row::Status() const {
  if (err_) return std::unexpected(*err_);
  return {};
}

bool Row::IsNull(int col) const {
  // SQLite leaves the type of a column outside the row undefined, so col must be checked first, as
  // NullAt does.
  return sqlite3_column_type(stmt_->Handle(), col) == SQLITE_NULL;
}

int Row::ColumnCount() const {
  return sqlite3_column_count(stmt_->Handle());
}

std::string Row::ColumnName(int col) const {
  const char* n = sqlite3_column_name(stmt_->Handle(), col);
  return n ? n : "";
}

std::optional<std::string> Row::RawText(int col) const {
  sqlite3_stmt* h = stmt_->Handle();
  if (sqlite3_column_type(h, col) == SQLITE_NULL) return std::nullopt;
  // The text is fetched before its length because this call may convert a number to text, and the
  // length must be that of the converted form. The string is a copy, as SQLite's pointer dies with
  // the next step or reset.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(h, col));
  int n = sqlite3_column_bytes(h, col);
  return std::string(p ? p : "", p ? static_cast<size_t>(n) : 0);
}

bool Row::InRange(int col) {
  if (col >= 0 && col < ColumnCount()) return true;
  RecordError(col, "la consulta no tiene esa columna");
  return false;
}

bool Row::NullAt(int col) const {
  return col >= 0 && col < ColumnCount() && IsNull(col);
}

template <class T>
T Row::ParseText(int col, std::string_view want) {
  // The dereference relies on the callers having ruled out NULL by the column type.
  std::string t = *RawText(col);
  T v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The number must fill the whole text: "12" gives 12, while "12a", " 12", "+12" and values too
  // large for T record an error.
  if (ec == std::errc() && p == t.data() + t.size() && !t.empty()) return v;
  RecordError(col, fmt::format("el texto {} no es {}", text::Quote(t), want));
  return 0;
}

std::string Row::Text(int col) {
  if (!InRange(col)) return {};
  auto t = RawText(col);
  if (!t) {
    RecordError(col, "vale NULL donde se esperaba un texto");
    return {};
  }
  return std::move(*t);
}

std::string Row::TextOrEmpty(int col) {
  if (NullAt(col)) return {};
  return Text(col);
}

std::optional<std::string> Row::OptText(int col) {
  if (NullAt(col)) return std::nullopt;
  return Text(col);
}

int64_t Row::Int(int col) {
  if (!InRange(col)) return 0;
  sqlite3_stmt* h = stmt_->Handle();
  switch (sqlite3_column_type(h, col)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(h, col);
    case SQLITE_NULL:
      RecordError(col, "vale NULL donde se esperaba un número entero");
      return 0;
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(h, col);
      // The bounds stay just inside the int64_t range (about 9.22e18), since converting a double
      // beyond it is undefined. 5.0 reads as 5; 5.5, 1e19 and NaN record an error.
      if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) return static_cast<int64_t>(d);
      RecordError(col, fmt::format("el número {} no es un número entero", d));
      return 0;
    }
    default:
      return ParseText<int64_t>(col, "un número entero");
  }
}

int64_t Row::IntOrZero(int col) {
  if (NullAt(col)) return 0;
  return Int(col);
}

std::optional<int64_t> Row::OptInt(int col) {
  if (NullAt(col)) return std::nullopt;
  return Int(col);
}

double Row::Real(int col) {
  if (!InRange(col)) return 0;
  sqlite3_stmt* h = stmt_->Handle();
  switch (sqlite3_column_type(h, col)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return sqlite3_column_double(h, col);
    case SQLITE_NULL:
      RecordError(col, "vale NULL donde se esperaba un número");
      return 0;
    default:
      return ParseText<double>(col, "un número");
  }
}

double Row::RealOrZero(int col) {
  if (NullAt(col)) return 0;
  return Real(col);
}

bool Row::Flag(int col) {
  return Int(col) == 1;
}
bool Row::FlagOrFalse(int col) {
  return IntOrZero(col) == 1;
}
money::Amount Row::Money(int col) {
  // The integer is taken as stored, in hundredths, the same form Bind writes: 1250 stands for
  // 12.50.
  return money::Amount(Int(col));
}
money::Amount Row::MoneyOrZero(int col) {
  return money::Amount(IntOrZero(col));
}

Time Row::Timestamp(int col) {
  std::string t = Text(col);
  // Ok() covers the whole row, so an error from an earlier column also gives the zero time here.
  if (!Ok()) return {};
  auto parsed = ParseDBTime(t);
  if (!parsed) {
    RecordError(col, fmt::format("la fecha {} no tiene un formato conocido", text::Quote(t)));
    return {};
  }
  return *parsed;
}

std::optional<Time> Row::OptTimestamp(int col) {
  // A column outside the row skips this block, and Timestamp then records the error.
  if (col >= 0 && col < ColumnCount()) {
    if (IsNull(col)) return std::nullopt;
    auto raw = RawText(col);
    if (raw && raw->empty()) return std::nullopt;
  }
  return Timestamp(col);
}

Time Row::TimestampOrZero(int col) {
  return OptTimestamp(col).value_or(Time{});
}

// ---- Stmt ----

Stmt::Stmt(sqlite3_stmt* st, Conn* owner, std::string sql)
    : st_(st), db_(owner->Handle()), owner_(owner), sql_(std::move(sql)) {}

Stmt::Stmt(Stmt&& other) noexcept
    : st_(std::exchange(other.st_, nullptr)),
      db_(other.db_),
      owner_(std::exchange(other.owner_, nullptr)),
      sql_(std::move(other.sql_)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    // The statement held so far goes back to its own connection before its fields are overwritten.
    Dispose();
    st_ = std::exchange(other.st_, nullptr);
    db_ = other.db_;
    owner_ = std::exchange(other.owner_, nullptr);
    sql_ = std::move(other.sql_);
  }
  return *this;
}

Stmt::~Stmt() {
  Dispose();
}

void Stmt::Dispose() {
  if (st_ == nullptr) return;
  if (owner_ != nullptr) {
    owner_->Recycle(st_, std::move(sql_));
  } else {
    sqlite3_finalize(st_);
  }
  st_ = nullptr;
  owner_ = nullptr;
}

sqlite3_stmt* Stmt::Handle() const {
  return st_;
}
int Stmt::ParameterCount() const {
  return sqlite3_bind_parameter_count(Handle());
}

static pos::Status BindResult(sqlite3* db, int rc) {
  if (rc == SQLITE_OK) return {};
  return std::unexpected(internal::FromHandle(db, rc));
}

pos::Status Stmt::BindNull(int pos) {
  return BindResult(db_, sqlite3_bind_null(Handle(), pos));
}
pos::Status Stmt::BindInt64(int pos, int64_t v) {
  return BindResult(db_, sqlite3_bind_int64(Handle(), pos, v));
}
pos::Status Stmt::BindDouble(int pos, double v) {
  return BindResult(db_, sqlite3_bind_double(Handle(), pos, v));
}
pos::Status Stmt::BindText(int pos, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's view, or the temporary
  // string from BindTime, may end before the step.
  return BindResult(
      db_, sqlite3_bind_text64(Handle(), pos, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
pos::Status Stmt::BindTime(int pos, const Time& t) {
  return BindText(pos, FormatDBTime(t));
}

Result<bool> Stmt::Step() {
  int rc = sqlite3_step(Handle());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(internal::FromHandle(db_, rc));
}

Result<int64_t> Stmt::Run() {
  // Rows are stepped over and dropped, as a write with RETURNING finishes only after the last one.
  for (;;) {
    auto more = Step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
  }
  // SQLite updates this count only for INSERT, UPDATE and DELETE; after another kind of statement
  // it still holds the earlier value.
  return static_cast<int64_t>(sqlite3_changes64(db_));
}

pos::Status Stmt::Reset() {
  sqlite3_reset(Handle());  // reports the last step's error again; that one was already seen
  // A reset alone keeps the old parameter values.
  sqlite3_clear_bindings(Handle());
  return {};
}

// ---- Conn ----

Conn::Conn(std::unique_ptr<SQLite::Database> db, std::string path)
    : db_(std::move(db)), path_(std::move(path)) {}

Conn::~Conn() {
  DropCache();  // before the database handle closes
}

sqlite3* Conn::Handle() const {
  return db_->getHandle();
}

void Conn::DropCache() {
  for (auto& [sql, stmts] : cache_) {
    for (sqlite3_stmt* st : stmts) sqlite3_finalize(st);
  }
  cache_.clear();
  cached_count_ = 0;
}

void Conn::Recycle(sqlite3_stmt* st, std::string sql) {
  // Must come before caching: a statement left in mid-read would keep its read transaction open.
  sqlite3_reset(st);  // reports the last step's error again; that one was already seen
  sqlite3_clear_bindings(st);
  // The limit counts idle handles, not texts. With 256 idle, the next one to return finalises them
  // all and is then kept alone, leaving the count at 1. Statements in use are not in the cache and
  // are untouched.
  if (cached_count_ >= kMaxCached) DropCache();
  auto it = cache_.find(std::string_view(sql));
  if (it == cache_.end()) it = cache_.emplace(std::move(sql), std::vector<sqlite3_stmt*>{}).first;
  it->second.push_back(st);
  ++cached_count_;
}

Result<Stmt> Conn::Prepare(std::string_view sql) {
  // Taking the handle out of the list gives this Stmt sole use of it. The emptied list stays in
  // the map, hence the second test.
  if (auto it = cache_.find(sql); it != cache_.end() && !it->second.empty()) {
    sqlite3_stmt* st = it->second.back();
    it->second.pop_back();
    --cached_count_;
    return Stmt(st, this, std::string(sql));
  }
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(Handle(), sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &raw, &tail);
  if (rc != SQLITE_OK) return std::unexpected(internal::FromHandle(Handle(), rc));
  // SQLite reports success with no statement for text that is blank or only comments.
  if (raw == nullptr) return Fail("sql: empty statement");
  // A second statement in the text would be silently dropped: refuse it (and keep nothing).
  const char* end = sql.data() + sql.size();
  if (tail != nullptr && tail < end) {
    sqlite3_stmt* next = nullptr;
    // Compiling the rest tells a second statement from harmless trailing text: "SELECT 1; " passes
    // because nothing compiles, "SELECT 1; SELECT 2" is refused. A rest that fails to compile is
    // refused too.
    rc = sqlite3_prepare_v2(Handle(), tail, static_cast<int>(end - tail), &next, nullptr);
    bool more = rc != SQLITE_OK || next != nullptr;
    sqlite3_finalize(next);
    if (more) {
      sqlite3_finalize(raw);
      return Fail("sql: text holds more than one statement; use ExecScript");
    }
  }
  return Stmt(raw, this, std::string(sql));
}

pos::Status Conn::ExecScript(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(Handle(), text.c_str(), nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return {};
  // The message is copied before SQLite's buffer is freed.
  std::string m = msg ? msg : sqlite3_errstr(rc);
  sqlite3_free(msg);
  return std::unexpected(internal::SqliteError(std::move(m), sqlite3_extended_errcode(Handle())));
}

bool Conn::InTransaction() const {
  return sqlite3_get_autocommit(Handle()) == 0;
}
int64_t Conn::LastInsertRowId() const {
  return sqlite3_last_insert_rowid(Handle());
}

Result<Tx> Conn::BeginWith(const char* begin_sql) {
  if (InTransaction()) {
    // The number grows with each savepoint (pos_sp_1, pos_sp_2), so nested names on one connection
    // differ. begin_sql goes unused here, and the outer transaction's mode stays in force.
    std::string name = fmt::format("pos_sp_{}", ++savepoint_seq_);
    if (auto s = ExecScript("SAVEPOINT " + name); !s) return std::unexpected(s.error());
    return Tx(*this, std::move(name));
  }
  if (auto s = Exec(begin_sql); !s) return std::unexpected(s.error());
  return Tx(*this, "");
}

Result<Tx> Conn::Begin() {
  // IMMEDIATE takes the write lock now, so a busy database shows up here and not at the first
  // write.
  return BeginWith("BEGIN IMMEDIATE");
}
Result<Tx> Conn::BeginRead() {
  // With DEFERRED the snapshot is fixed by the first read, not by this statement.
  return BeginWith("BEGIN DEFERRED");
}

// ---- Tx ----

Tx::Tx(Tx&& other) noexcept
    : conn_(other.conn_), savepoint_(std::move(other.savepoint_)), done_(other.done_) {
  other.conn_ = nullptr;
}

Tx::~Tx() {
  if (Active()) (void)Rollback();
}

pos::Status Tx::Commit() {
  if (!Active()) return Fail("sql: transaction has already been committed or rolled back");
  // Savepoint texts differ each time, so they go through ExecScript, which leaves the statement
  // cache alone.
  pos::Status s = savepoint_.empty() ? conn_->Exec("COMMIT")
                                     : conn_->ExecScript("RELEASE SAVEPOINT " + savepoint_);
  // A failed commit leaves the Tx active, so it can be tried again or rolled back by the
  // destructor.
  if (s) done_ = true;
  return s;
}

pos::Status Tx::Rollback() {
  if (!Active()) return Fail("sql: transaction has already been committed or rolled back");
  // Set before the attempt, so a rollback that fails is not repeated by the destructor.
  done_ = true;
  if (savepoint_.empty()) {
    if (!conn_->InTransaction()) return {};  // the database already rolled it back
    return conn_->Exec("ROLLBACK");
  }
  // When SQLite itself has rolled back the outer transaction, its savepoints went with it and
  // naming one would fail.
  if (!conn_->InTransaction()) return {};
  auto s = conn_->ExecScript("ROLLBACK TO SAVEPOINT " + savepoint_);
  // ROLLBACK TO undoes the changes but keeps the savepoint open; RELEASE removes it. The outer
  // transaction goes on, and the first error of the two is returned.
  auto r = conn_->ExecScript("RELEASE SAVEPOINT " + savepoint_);
  return s ? r : s;
}

}  // namespace pos::db
