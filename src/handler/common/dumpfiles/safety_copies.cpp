/*
 * Pairs the copies of the two databases found in one folder, so that they can be restored
 * together. ListSafetyCopies sorts the folder's files into one map per database, keyed by what
 * follows the stem in the name, and keeps the keys present in both. FindSafetyCopy looks a key up
 * in a fresh listing, so it accepts exactly what the listing shows at that moment.
 */
#include "handler/common/dumpfiles/safety_copies.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "handler/common/dumpfiles/dump_files.h"

namespace pos::handler::dumpfiles {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCopyExtension = ".sqlite3";

struct Found {
  std::string path;
  struct stat st {};
};

// "/data/pos.db" gives "pos", and so does an empty path.
std::string StemOf(const std::string& db_path) {
  std::string stem = fs::path(db_path).stem().string();
  return stem.empty() ? "pos" : stem;
}

// The key of `name` under `stem`, or empty when the name is not a copy of that database.
std::string KeyOf(std::string_view name, const std::string& stem) {
  if (!name.ends_with(kCopyExtension)) return {};
  name.remove_suffix(kCopyExtension.size());
  // At least one character must follow the dash: with stem "pos", "pos-.sqlite3" is refused and
  // "pos-a.sqlite3" has the key "a".
  if (name.size() <= stem.size() + 1 || !name.starts_with(stem) || name[stem.size()] != '-') {
    return {};
  }
  return std::string(name.substr(stem.size() + 1));
}

}  // namespace

SafetyCopyListing ListSafetyCopies(const std::string& dir, const std::string& mt_db_path,
                                   const std::string& tx_db_path) {
  SafetyCopyListing out;
  std::string mt_stem = StemOf(mt_db_path);
  std::string tx_stem = StemOf(tx_db_path);
  if (mt_stem == tx_stem) return out;  // the copies could not be told apart
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory) {
      out.error = Error("leyendo directorio de respaldos: " + ec.message());
    }
    return out;
  }
  // The longer stem first: "pos" must not take the copies of "pos-tx".
  const bool tx_first = tx_stem.size() > mt_stem.size();
  std::map<std::string, Found> mt, tx;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    Found f{it->path().string(), {}};
    // lstat looks at the entry itself, so a link to a regular file is skipped too.
    if (::lstat(f.path.c_str(), &f.st) != 0 || !S_ISREG(f.st.st_mode)) continue;
    // With stems "pos" and "pos-tx", "pos-tx-k1.sqlite3" must give the key "k1" of the transaction
    // copies; tried against "pos" first it would become the master key "tx-k1" and never meet its
    // partner.
    std::string key = KeyOf(name, tx_first ? tx_stem : mt_stem);
    bool is_tx = tx_first;
    if (key.empty()) {
      key = KeyOf(name, tx_first ? mt_stem : tx_stem);
      is_tx = !tx_first;
    }
    if (key.empty()) continue;
    (is_tx ? tx : mt)[key] = std::move(f);
  }
  for (const auto& [key, m] : mt) {
    auto t = tx.find(key);
    // A copy without its partner is left out, since restoring one database alone would not match
    // the other.
    if (t == tx.end()) continue;
    SafetyCopy c;
    c.key = key;
    c.mt_path = m.path;
    c.tx_path = t->second.path;
    // The labels run from year to second at fixed width, so comparing them as text compares the
    // times.
    c.modified_label = std::max(ModifiedLabel(m.st), ModifiedLabel(t->second.st));
    c.size_label = FormatFileSize(static_cast<int64_t>(m.st.st_size + t->second.st.st_size));
    out.copies.push_back(std::move(c));
  }
  std::stable_sort(out.copies.begin(), out.copies.end(),
                   [](const SafetyCopy& a, const SafetyCopy& b) {
                     if (a.modified_label != b.modified_label) {
                       return a.modified_label > b.modified_label;
                     }
                     return a.key > b.key;
                   });
  return out;
}

Result<SafetyCopy> FindSafetyCopy(const std::string& dir, const std::string& mt_db_path,
                                  const std::string& tx_db_path, const std::string& key) {
  if (key.empty()) return Fail("copia de seguridad no indicada");
  // Only a listed pair is taken: the key never becomes part of a path by itself.
  SafetyCopyListing listing = ListSafetyCopies(dir, mt_db_path, tx_db_path);
  for (SafetyCopy& c : listing.copies) {
    if (c.key == key) return std::move(c);
  }
  // A folder that could not be read is reported as such, before the key is called unknown.
  if (listing.error) return std::unexpected(*listing.error);
  return Fail("copia de seguridad no encontrada: " + key);
}

}  // namespace pos::handler::dumpfiles
