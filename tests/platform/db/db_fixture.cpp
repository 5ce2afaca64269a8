/*
 * Turns a database into plain text that tests can compare as strings, and builds database files
 * from raw SQL. The readers report a failed query as a non-fatal failure and carry on with an
 * empty list, so their caller still gets a value. The file builder stops at its first failed step.
 */
#include "db_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace pos::db::testing {

std::vector<std::string> TableInfo(Conn& c, const std::string& table) {
  auto rows = c.QueryList(
      "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)",
      [](Row& r) {
        // Only the default may be NULL here; it becomes an empty field, so a plain column `a TEXT`
        // reads `a|TEXT|0||0`.
        return r.Text(0) + "|" + r.Text(1) + "|" + r.Text(2) + "|" + r.OptText(3).value_or("") +
               "|" + r.Text(4);
      },
      table);
  EXPECT_TRUE(rows.has_value()) << rows.error().Message();
  return rows.value_or(std::vector<std::string>{});
}

std::string Snapshot(Conn& c) {
  std::vector<std::string> parts;
  auto objects = c.QueryList(
      "SELECT type, name, COALESCE(sql, '') FROM sqlite_master ORDER BY type, name", [](Row& r) {
        return std::vector<std::string>{r.Text(0), r.Text(1), r.Text(2)};
      });
  EXPECT_TRUE(objects.has_value()) << objects.error().Message();
  for (const auto& o : objects.value_or(std::vector<std::vector<std::string>>{})) {
    parts.push_back(o[0] + " " + o[1] + ": " + o[2]);
    if (o[0] != "table") continue;
    auto rows = c.QueryList("SELECT * FROM \"" + o[1] + "\" ORDER BY 1", [](Row& r) {
      std::string line;
      // NULL gets its own mark, so a snapshot tells it from an empty string.
      for (int i = 0; i < r.ColumnCount(); ++i) line += r.OptText(i).value_or("<NULL>") + "\t";
      return line;
    });
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    for (const auto& line : rows.value_or(std::vector<std::string>{})) {
      parts.push_back("  " + o[1] + " row: " + line);
    }
  }
  std::string out;
  for (const auto& p : parts) out += p + "\n";
  return out;
}

// A failed ASSERT returns from this function only; the calling test runs on.
void MakeFile(const std::string& path, const std::string& script) {
  auto pool = Pool::Open(path);
  ASSERT_TRUE(pool.has_value()) << pool.error().Message();
  auto lease = (*pool)->Acquire();
  ASSERT_TRUE(lease.has_value()) << lease.error().Message();
  auto s = (*lease)->ExecScript(script);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  lease->Release();
  (*pool)->Close();
}

}  // namespace pos::db::testing
