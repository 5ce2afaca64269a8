/*
 * Keeps the state of the catalogue pulls as small text files in one folder: the last address, the
 * last version and a log with one JSON object per line. Savers trim their value, create the folder
 * when needed and replace the whole file, so a reader needs no lock. Appending to the log is a
 * read, change and rewrite of the file, which is why it alone takes a mutex.
 */
#include "handler/common/dumpfiles/catalog_state.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "base/time.h"

namespace pos::handler::dumpfiles {

namespace {

constexpr char kLastURL[] = "last-url.txt";
constexpr char kLastVersion[] = "last-version.txt";
constexpr char kSyncLog[] = "sync-log.jsonl";
constexpr size_t kMaxLogLine = size_t{1} << 20;

std::mutex& SyncLogMutex() {
  // Created on first use and shared by every pull folder of the process.
  static std::mutex mu;
  return mu;
}

Status EnsureDir(const std::string& dir) {
  std::error_code ec;
  // A folder that already exists is not an error, so each save can call this first.
  std::filesystem::create_directories(dir, ec);
  if (ec) return Fail(fmt::format("creando directorio Pull: {}", ec.message()));
  return Ok();
}

// Lines of the log; an unreadable file or an over-long line gives none.
Result<std::vector<std::string>> ReadLogLines(const std::string& path) {
  auto data = files::Read(path);
  if (!data) return std::unexpected(data.error());
  std::vector<std::string> lines;
  for (std::string& line : text::Split(*data, "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLogLine) return Fail("linea demasiado larga en el registro");
    // Blank lines are dropped, among them the empty piece after the final line break.
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

std::string Text(const json::Value& j, const char* key) {
  auto it = j.find(key);
  // A missing key or a value of another type reads as empty, so one odd field does not cost the
  // whole entry.
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string PullDirOf(const std::string& backup_dir) {
  return files::JoinPath(backup_dir, "pull");
}

Status SaveLastPullURL(const std::string& pull_dir, const std::string& url) {
  const std::string trimmed = text::Trim(url);
  if (trimmed.empty()) return Fail("URL Pull vacia");
  if (auto st = EnsureDir(pull_dir); !st) return st;
  if (auto st = files::WriteAtomic(files::JoinPath(pull_dir, kLastURL), trimmed + "\n", 0600);
      !st) {
    return Fail("guardando ultima URL Pull", st.error());
  }
  return Ok();
}

Result<std::string> LoadLastPullURL(const std::string& pull_dir) {
  const std::string path = files::JoinPath(pull_dir, kLastURL);
  // Checked apart from reading, so that "never configured" and "could not be read" get different
  // messages.
  if (!files::Exists(path)) {
    return Fail("no hay URL Pull configurada; primero ejecute Pull desde Admin indicando una URL");
  }
  auto data = files::Read(path);
  if (!data) return Fail("leyendo ultima URL Pull", data.error());
  std::string url = text::Trim(*data);
  if (url.empty()) return Fail("la ultima URL Pull esta vacia; configure una URL desde Admin");
  return url;
}

std::string LoadLastCatalogVersion(const std::string& pull_dir) {
  auto data = files::Read(files::JoinPath(pull_dir, kLastVersion));
  return data ? text::Trim(*data) : std::string();
}

Status SaveLastCatalogVersion(const std::string& pull_dir, const std::string& version) {
  const std::string trimmed = text::Trim(version);
  // A blank version counts as success and leaves the stored one in place.
  if (trimmed.empty()) return Ok();
  if (auto st = EnsureDir(pull_dir); !st) return st;
  return files::WriteAtomic(files::JoinPath(pull_dir, kLastVersion), trimmed + "\n", 0600);
}

std::string EncodeSyncLogEntry(const SyncLogEntry& e) {
  json::Value j;
  j["time"] = e.time;
  j["trigger"] = e.trigger;
  j["mode"] = e.mode;
  j["source"] = e.source;
  j["result"] = e.result;
  j["remote_version"] = e.remote_version;
  j["local_version"] = e.local_version;
  j["imported"] = e.imported;
  j["message"] = e.message;
  return json::Write(j);
}

Status AppendSyncLog(const std::string& pull_dir, SyncLogEntry entry) {
  if (entry.time.empty()) entry.time = FormatRFC3339(Time::Now());
  if (auto st = EnsureDir(pull_dir); !st) return st;
  const std::string path = files::JoinPath(pull_dir, kSyncLog);
  // Held from the read to the write: otherwise two appends could start from the same lines and the
  // later write would lose the other's entry.
  std::lock_guard lock(SyncLogMutex());
  // A log that cannot be read counts as empty, so this append replaces it with a file holding just
  // the new entry.
  std::vector<std::string> lines = ReadLogLines(path).value_or(std::vector<std::string>{});
  lines.push_back(EncodeSyncLogEntry(entry));
  // With 200 lines on file the new one makes 201, so first is 1 and the oldest line is dropped.
  const size_t first = lines.size() > kSyncLogKeep ? lines.size() - kSyncLogKeep : 0;
  std::string out;
  for (size_t i = first; i < lines.size(); ++i) out += lines[i] + "\n";
  // The log can be rebuilt from nothing: no need to wait for the disk on every pull.
  return files::WriteAtomic(path, out, 0600, files::Flush::kNone);
}

std::vector<SyncLogEntry> LoadSyncLog(const std::string& pull_dir, int limit) {
  std::vector<SyncLogEntry> out;
  auto lines = ReadLogLines(files::JoinPath(pull_dir, kSyncLog));
  if (!lines) return out;
  // The file runs from oldest to newest, so walking it backwards gives the newest first.
  for (auto it = lines->rbegin(); it != lines->rend(); ++it) {
    auto parsed = json::Parse(*it);
    if (!parsed || !parsed->is_object()) continue;
    const json::Value& j = *parsed;
    SyncLogEntry e;
    e.time = Text(j, "time");
    e.trigger = Text(j, "trigger");
    e.mode = Text(j, "mode");
    e.source = Text(j, "source");
    e.result = Text(j, "result");
    e.remote_version = Text(j, "remote_version");
    e.local_version = Text(j, "local_version");
    // Without a whole number here the entry keeps its default of 0.
    if (auto n = j.find("imported"); n != j.end() && n->is_number_integer()) {
      e.imported = n->get<int64_t>();
    }
    e.message = Text(j, "message");
    out.push_back(std::move(e));
    // Counted after decoding: a limit of 5 gives five good entries even when damaged lines lie
    // between them.
    if (limit > 0 && out.size() >= static_cast<size_t>(limit)) break;
  }
  return out;
}

}  // namespace pos::handler::dumpfiles
