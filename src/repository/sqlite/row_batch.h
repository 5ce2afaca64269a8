#pragma once
// Many rows of one table written by multi-row INSERT statements of a few fixed sizes (64, 32,
// 16, ... 1 rows), so that a batch of any length is a handful of statements, each prepared once
// per connection. Inside a transaction SQLite keeps a copy of every page a statement changes
// until the statement ends: one statement for many rows copies each page once, where a
// statement per row copied the same pages again for every row.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"
#include "platform/db/conn.h"

namespace pos::sqlite {

// Binds `args` to the parameters from `first` on.
template <class... A>
Status BindFrom(db::Stmt& st, int first, const A&... args) {
  Status out;
  int at = first;
  ((out ? (out = st.Bind(at++, args), 0) : 0), ...);
  return out;
}

// The database text of the times bound to a batch's rows, worked out once while the time stays
// the same (the rows of one sale share theirs).
class TimeText {
 public:
  const std::string& operator()(const Time& t) {
    if (!text_ || t != last_) {
      last_ = t;
      text_ = FormatDBTime(t);
    }
    return *text_;
  }

 private:
  Time last_;
  std::optional<std::string> text_;
};

// The statement for `rows` rows: `head` is the text up to VALUES ("INSERT INTO t (a, b)"),
// `columns` the values of a row, `tail` what follows the rows ("" or an ON CONFLICT clause).
std::string MultiRowInsert(std::string_view head, int columns, size_t rows, std::string_view tail);

// Writes rows [0, count) in their order; bind(stmt, first_parameter, row) binds one row's
// values from that parameter on. Stops at the first failure, the rows of the failing statement
// written by none.
template <class BindRow>
Status InsertRows(db::Conn& c, std::string_view head, int columns, std::string_view tail,
                  size_t count, BindRow&& bind) {
  constexpr size_t kMaxRows = 64;
  size_t done = 0;
  for (size_t size = kMaxRows; size > 0 && done < count; size /= 2) {
    if (count - done < size) continue;
    auto st = c.Prepare(MultiRowInsert(head, columns, size, tail));
    if (!st) return std::unexpected(st.error());
    while (count - done >= size) {
      if (auto r = st->Reset(); !r) return r;
      for (size_t i = 0; i < size; ++i) {
        const int first = static_cast<int>(i) * columns + 1;
        if (auto b = bind(*st, first, done + i); !b) return b;
      }
      if (auto n = st->Run(); !n) return std::unexpected(n.error());
      done += size;
    }
  }
  return Ok();
}

}  // namespace pos::sqlite
