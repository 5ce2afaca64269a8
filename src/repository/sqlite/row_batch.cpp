/*
 * Builds the text of one multi-row INSERT: two columns and two rows give the head, then "VALUES
 * (?, ?), (?, ?)", then any tail.
 */
#include "repository/sqlite/row_batch.h"

namespace pos::sqlite {

std::string MultiRowInsert(std::string_view head, int columns, size_t rows, std::string_view tail) {
  std::string row = "(";
  for (int i = 0; i < columns; ++i) row += i == 0 ? "?" : ", ?";
  row += ")";
  std::string sql(head);
  sql += " VALUES ";
  for (size_t i = 0; i < rows; ++i) {
    if (i > 0) sql += ", ";
    sql += row;
  }
  if (!tail.empty()) {
    sql += ' ';
    sql += tail;
  }
  return sql;
}

}  // namespace pos::sqlite
