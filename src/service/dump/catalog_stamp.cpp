#include "service/dump/catalog_stamp.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/db/conn.h"

namespace pos::dump {

namespace {

void AddFile(std::string& stamp, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    stamp += path + ":-;";
    return;
  }
  stamp += fmt::format("{}:{}:{}:{}.{};", path, st.st_ino, st.st_size, st.st_mtim.tv_sec,
                       st.st_mtim.tv_nsec);
}

}  // namespace

std::string CatalogStamp(const DumpSource& source) {
  std::string stamp = source.branch + "|" + source.terminal + "|";
  const std::string db = source.mt.Path();
  // The catalogue tables' own change mark: writes to other tables (a sale's stock) leave it.
  // The file's identity still counts, as a restored file may carry an older mark.
  auto mark = source.mt.QueryInt("SELECT mark FROM catalog_changes WHERE id = 1");
  if (mark || mark.error().Is(db::ErrNoRows())) {
    struct stat st {};
    const bool found = ::stat(db.c_str(), &st) == 0;
    stamp += fmt::format("{}:{}:{};", db, found ? st.st_ino : 0, mark ? *mark : 0);
  } else {
    // A database without the mark: any change to its files counts.
    AddFile(stamp, db);
    AddFile(stamp, db + "-wal");
  }
  for (const std::string& f : source.sync_files) AddFile(stamp, f);
  return stamp;
}

}  // namespace pos::dump
