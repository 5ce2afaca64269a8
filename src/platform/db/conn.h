#pragma once
// One SQLite connection and what runs on it: prepared statements with positional parameters,
// row getters and transactions. Library exceptions stop here; everything returns pos::Error.
//
// A Conn is used by one thread at a time (the pool hands it out for exclusive use). Statements,
// rows and transactions must not outlive the connection lease they were made on.
//
// Prepared statements are kept per connection, keyed by their SQL text: a Stmt taken from
// Prepare/Query goes back to its connection when it ends (reset, parameters cleared) and the
// next Prepare of the same text reuses it. Two live Stmts of one text get separate handles.
// The kept statements are finalised when the connection closes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/errors.h"
#include "domain/money/amount.h"

namespace SQLite {
class Database;
}  // namespace SQLite
struct sqlite3;
struct sqlite3_stmt;

namespace pos::db {

// The distinct error of a single-row read that found nothing ("sql: no rows in result set"):
// the domain's sentinel itself. Compare with err.Is(ErrNoRows()).
inline const Error& ErrNoRows() {
  return domain::ErrNoRows();
}

// Constraint failures, recognised by the database's own message text (kept in every wrap).
bool IsUniqueViolation(const Error& err);      // UNIQUE or PRIMARY KEY
bool IsForeignKeyViolation(const Error& err);  // a row named by a REFERENCES column is missing
bool IsConstraintViolation(const Error& err);  // any: UNIQUE, FOREIGN KEY, CHECK, NOT NULL
// The database was locked past the busy timeout (SQLITE_BUSY / SQLITE_LOCKED).
bool IsBusy(const Error& err);
// The disk or the database's page limit is full (SQLITE_FULL).
bool IsDiskFull(const Error& err);
// Any failure the database itself reported (the kinds above among them).
bool IsStorageFailure(const Error& err);

// Binds SQL NULL.
struct Null {};
inline constexpr Null kNull{};

class Stmt;

// The current row of a statement. Strict getters are for NOT NULL columns: a NULL (or a value
// of the wrong kind) records a scan error. The "Or" getters are for columns declared without
// NOT NULL: NULL reads as "", 0, false or the zero time. The first error is kept; check Ok()
// (or Status()) after reading the columns.
class Row {
 public:
  explicit Row(Stmt& stmt) : stmt_(&stmt) {}

  std::string Text(int col);
  int64_t Int(int col);
  double Real(int col);
  bool Flag(int col);  // set only when the stored value equals 1
  money::Amount Money(int col);
  Time Timestamp(int col);  // database date-time text (any form ParseDBTime reads)

  std::string TextOrEmpty(int col);
  int64_t IntOrZero(int col);
  double RealOrZero(int col);
  bool FlagOrFalse(int col);
  money::Amount MoneyOrZero(int col);
  Time TimestampOrZero(int col);              // NULL or "" -> zero time
  std::optional<Time> OptTimestamp(int col);  // NULL or "" -> nullopt
  std::optional<std::string> OptText(int col);
  std::optional<int64_t> OptInt(int col);

  bool IsNull(int col) const;
  int ColumnCount() const;
  std::string ColumnName(int col) const;

  bool Ok() const { return !err_.has_value(); }
  pos::Status Status() const;

 private:
  void RecordError(int col, std::string_view what);
  std::optional<std::string> RawText(int col) const;  // nullopt when NULL
  // False, with the error recorded, for a column outside the row.
  bool InRange(int col);
  // A column of the row holding NULL; false outside the row (the reader records that).
  bool NullAt(int col) const;
  // The column's whole text as a number; 0 with the error recorded when it is not one.
  template <class T>
  T ParseText(int col, std::string_view type_name);
  Stmt* stmt_;
  std::optional<Error> err_;
};

class Conn;

// A prepared statement. Parameters are positional ("?"), counted from 1. When it ends it goes
// back to its connection's statement cache.
class Stmt {
 public:
  Stmt(Stmt&&) noexcept;
  Stmt& operator=(Stmt&&) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Accepted values: text (std::string, std::string_view, const char*), any integer, bool (1/0),
  // double, money::Amount (INTEGER hundredths), pos::Time (database date-time text),
  // Null / nullptr (NULL) and std::optional of these (NULL when empty).
  template <class T>
  pos::Status Bind(int pos, const T& value);
  template <class... A>
  pos::Status BindAll(const A&... args) {
    int pos = 0;
    pos::Status st;
    ((st ? (st = Bind(++pos, args), 0) : 0), ...);
    (void)pos;
    return st;
  }

  // Advances to the next row: true when a row is ready, false at the end.
  Result<bool> Step();
  // Runs to completion (writes); returns the number of rows this statement changed.
  Result<int64_t> Run();
  // Makes the statement ready to run again, clearing its parameters.
  pos::Status Reset();

  Row CurrentRow() { return Row(*this); }
  int ParameterCount() const;
  const std::string& Sql() const { return sql_; }
  sqlite3_stmt* Handle() const;

 private:
  friend class Conn;
  friend class Row;
  Stmt(sqlite3_stmt* st, Conn* owner, std::string sql);
  void Dispose();
  pos::Status BindNull(int pos);
  pos::Status BindInt64(int pos, int64_t v);
  pos::Status BindDouble(int pos, double v);
  pos::Status BindText(int pos, std::string_view v);
  pos::Status BindTime(int pos, const Time& t);

  sqlite3_stmt* st_ = nullptr;
  sqlite3* db_ = nullptr;
  Conn* owner_ = nullptr;  // the connection whose cache takes the statement back
  std::string sql_;
};

class Tx;

// One open database connection.
class Conn {
 public:
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();

  Result<Stmt> Prepare(std::string_view sql);
  // Prepared and bound, ready to Step().
  template <class... A>
  Result<Stmt> Query(std::string_view sql, const A&... args);
  // One statement with parameters.
  template <class... A>
  pos::Status Exec(std::string_view sql, const A&... args);
  // The same, returning the number of rows changed.
  template <class... A>
  Result<int64_t> ExecChanges(std::string_view sql, const A&... args);
  // Several statements separated by ";", without parameters.
  pos::Status ExecScript(std::string_view sql);

  // The first row, scanned by scan(Row&) -> T; ErrNoRows() when there is none.
  template <class Fn, class... A>
  auto QueryOne(std::string_view sql, Fn&& scan, const A&... args)
      -> Result<std::invoke_result_t<Fn, Row&>>;
  // Every row, scanned by scan(Row&) -> T.
  template <class Fn, class... A>
  auto QueryList(std::string_view sql, Fn&& scan, const A&... args)
      -> Result<std::vector<std::invoke_result_t<Fn, Row&>>>;
  // Calls fn(Row&) -> Status for every row; stops at the first failure.
  template <class Fn, class... A>
  pos::Status QueryEach(std::string_view sql, Fn&& fn, const A&... args);
  // The first column of the first row as an integer / text (ErrNoRows() when no row; NULL
  // reads as 0 / "").
  template <class... A>
  Result<int64_t> QueryInt(std::string_view sql, const A&... args);
  template <class... A>
  Result<std::string> QueryText(std::string_view sql, const A&... args);

  // A write transaction: "BEGIN IMMEDIATE", or a savepoint when this connection is already
  // inside a transaction (so a repository method can run alone or inside the caller's one).
  Result<Tx> Begin();
  // A read transaction ("BEGIN"; a savepoint when already inside one): one consistent snapshot.
  Result<Tx> BeginRead();
  // Runs fn(Conn&) -> Status or Result<T> inside Begin(); commits when it succeeds, rolls back
  // otherwise.
  template <class Fn>
  auto WithTx(Fn&& fn) -> std::invoke_result_t<Fn, Conn&>;

  bool InTransaction() const;
  int64_t LastInsertRowId() const;
  const std::string& Path() const { return path_; }
  sqlite3* Handle() const;
  // Statements kept for reuse and not in use right now.
  std::size_t CachedStatementCount() const { return cached_count_; }

 private:
  friend class Pool;
  friend class Tx;
  friend class Stmt;
  Conn(std::unique_ptr<SQLite::Database> db, std::string path);
  Result<Tx> BeginWith(const char* begin_sql);
  // Takes a finished statement back: reset, parameters cleared, kept for its SQL text.
  void Recycle(sqlite3_stmt* st, std::string sql);
  void DropCache();

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  // More distinct texts than this (queries built with a varying number of parameters) empty
  // the cache; the hot ones are prepared again once.
  static constexpr std::size_t kMaxCached = 256;

  std::unique_ptr<SQLite::Database> db_;
  std::string path_;
  int savepoint_seq_ = 0;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>> cache_;
  std::size_t cached_count_ = 0;
};

// Rolls back on destruction unless committed.
class Tx {
 public:
  Tx(Tx&& other) noexcept;
  Tx& operator=(Tx&&) = delete;
  Tx(const Tx&) = delete;
  ~Tx();

  pos::Status Commit();
  pos::Status Rollback();
  Conn& conn() const { return *conn_; }
  bool Active() const { return conn_ != nullptr && !done_; }

 private:
  friend class Conn;
  Tx(Conn& conn, std::string savepoint) : conn_(&conn), savepoint_(std::move(savepoint)) {}
  Conn* conn_;
  std::string savepoint_;  // empty for a top-level transaction
  bool done_ = false;
};

// ---- templates ----

namespace internal {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class>
inline constexpr bool kAlwaysFalse = false;
}  // namespace internal

template <class T>
pos::Status Stmt::Bind(int pos, const T& value) {
  if constexpr (std::is_same_v<T, Null> || std::is_same_v<T, std::nullptr_t>) {
    return BindNull(pos);
  } else if constexpr (std::is_same_v<T, bool>) {
    return BindInt64(pos, value ? 1 : 0);
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(std::is_signed_v<T> || sizeof(T) < sizeof(int64_t),
                  "unsigned 64-bit values do not fit an SQLite INTEGER");
    return BindInt64(pos, static_cast<int64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return BindDouble(pos, static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, money::Amount>) {
    return BindInt64(pos, value.Value());
  } else if constexpr (std::is_same_v<T, Time>) {
    return BindTime(pos, value);
  } else if constexpr (internal::IsOptional<T>::value) {
    if (!value.has_value()) return BindNull(pos);
    return Bind(pos, *value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return BindText(pos, std::string_view(value));
  } else {
    static_assert(internal::kAlwaysFalse<T>, "no SQL binding for this type");
  }
}

template <class... A>
Result<Stmt> Conn::Query(std::string_view sql, const A&... args) {
  auto st = Prepare(sql);
  if (!st) return st;
  if (auto b = st->BindAll(args...); !b) return std::unexpected(b.error());
  return st;
}

template <class... A>
pos::Status Conn::Exec(std::string_view sql, const A&... args) {
  auto n = ExecChanges(sql, args...);
  if (!n) return std::unexpected(n.error());
  return {};
}

template <class... A>
Result<int64_t> Conn::ExecChanges(std::string_view sql, const A&... args) {
  auto st = Query(sql, args...);
  if (!st) return std::unexpected(st.error());
  return st->Run();
}

template <class Fn, class... A>
auto Conn::QueryOne(std::string_view sql, Fn&& scan, const A&... args)
    -> Result<std::invoke_result_t<Fn, Row&>> {
  auto st = Query(sql, args...);
  if (!st) return std::unexpected(st.error());
  auto more = st->Step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(ErrNoRows());
  Row row(*st);
  auto value = std::forward<Fn>(scan)(row);
  if (!row.Ok()) return std::unexpected(row.Status().error());
  return value;
}

template <class Fn, class... A>
auto Conn::QueryList(std::string_view sql, Fn&& scan, const A&... args)
    -> Result<std::vector<std::invoke_result_t<Fn, Row&>>> {
  std::vector<std::invoke_result_t<Fn, Row&>> out;
  auto st = Query(sql, args...);
  if (!st) return std::unexpected(st.error());
  for (;;) {
    auto more = st->Step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    Row row(*st);
    auto value = scan(row);
    if (!row.Ok()) return std::unexpected(row.Status().error());
    out.push_back(std::move(value));
  }
  return out;
}

template <class Fn, class... A>
pos::Status Conn::QueryEach(std::string_view sql, Fn&& fn, const A&... args) {
  auto st = Query(sql, args...);
  if (!st) return std::unexpected(st.error());
  for (;;) {
    auto more = st->Step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    Row row(*st);
    pos::Status r = fn(row);
    if (!r) return r;
    if (!row.Ok()) return row.Status();
  }
}

template <class... A>
Result<int64_t> Conn::QueryInt(std::string_view sql, const A&... args) {
  return QueryOne(
      sql, [](Row& r) { return r.IntOrZero(0); }, args...);
}

template <class... A>
Result<std::string> Conn::QueryText(std::string_view sql, const A&... args) {
  return QueryOne(
      sql, [](Row& r) { return r.TextOrEmpty(0); }, args...);
}

template <class Fn>
auto Conn::WithTx(Fn&& fn) -> std::invoke_result_t<Fn, Conn&> {
  auto tx = Begin();
  if (!tx) return std::unexpected(tx.error());
  auto result = std::forward<Fn>(fn)(*this);
  if (!result) return result;  // the transaction rolls back as it goes out of scope
  if (auto c = tx->Commit(); !c) return std::unexpected(c.error());
  return result;
}

}  // namespace pos::db
