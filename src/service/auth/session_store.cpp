/*
 * Keeps the open sessions in a map keyed by the digest of their id and mirrors the map to a side
 * file. The constructor loads the file once; after that look-ups touch memory only. Add, End and
 * EndUser change the map under the exclusive lock and hand that lock to Save, which serialises the
 * state and releases it before writing to disk.
 */
#include "service/auth/session_store.h"

#include <mutex>
#include <utility>

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "config/side_files.h"
#include "crypto/crypto.h"

namespace pos::service {

SessionStore::SessionStore(std::string path, Time now) : path_(std::move(path)) {
  if (!path_.empty()) Load(now);
}

std::string SessionStore::Key(std::string_view id) {
  return crypto::Sha256Hex(id);
}

void SessionStore::Load(Time now) {
  config::SideFile file = config::ReadSideFile(path_);
  // In any other state the store starts empty and nothing is parsed.
  if (file.state != config::SideFile::kRead) return;
  auto doc = json::Parse(file.text);
  const json::Value* list = doc && doc->is_object() ? json::FindKey(*doc, "sessions") : nullptr;
  if (!list || !list->is_array()) {
    config::MoveAsideBad(path_, doc ? Error("sin lista de sesiones") : doc.error());
    return;
  }
  for (const auto& item : *list) {
    // A damaged entry is skipped alone; the other sessions still load.
    if (!item.is_object()) continue;
    std::string key;
    SessionRecord r;
    if (!json::ReadString(item, "id", key, "id") ||
        !json::ReadString(item, "user", r.user, "user") ||
        !json::ReadString(item, "role", r.role, "role") ||
        !json::ReadInt(item, "expires", r.expires_unix, "expires") ||
        !json::ReadString(item, "stamp", r.stamp, "stamp")) {
      continue;
    }
    if (key.empty() || r.expires_unix < now.Unix()) continue;
    by_key_.emplace(std::move(key), std::move(r));
  }
}

Status SessionStore::Save(std::unique_lock<std::shared_mutex>& lock, Time now) {
  // Done before the check for an empty path, so a store kept in memory only also sheds its expired
  // records at each save.
  std::erase_if(by_key_, [&](const auto& kv) { return kv.second.expires_unix < now.Unix(); });
  if (path_.empty()) return Ok();
  json::Value list = json::Value::array();
  for (const auto& [key, r] : by_key_) {
    list.push_back(json::Value{{"id", key},
                               {"user", r.user},
                               {"role", r.role},
                               {"expires", r.expires_unix},
                               {"stamp", r.stamp}});
  }
  json::Value doc = json::Value::object();
  doc["sessions"] = std::move(list);
  const std::string text = json::Write(doc);
  // Numbered while the lock is still held, so version order is the order of the changes.
  const uint64_t version = ++version_;
  // The disk write happens after the look-ups are free again: a login never stalls requests.
  lock.unlock();
  std::lock_guard write(write_mu_);
  // Two changes serialised as 7 and 8 may get here in either order. If 8 was written first, 7 has
  // nothing to do, since the text of 8 already contains its change; writing it would bring back
  // the older state.
  if (version < written_) return Ok();  // a later state is already on disk
  if (auto st = files::WriteAtomic(path_, text); !st) return Fail("guardando sesiones", st.error());
  // Raised only after a successful write, so a failed newer write does not make an older pending
  // one skip its own.
  written_ = version;
  return Ok();
}

Status SessionStore::Add(std::string_view id, SessionRecord record, Time now) {
  std::unique_lock lock(mu_);
  by_key_[Key(id)] = std::move(record);
  return Save(lock, now);
}

// Returns a copy, which stays valid after the lock is released. Expiry is not checked here: an
// expired record is still found until the next Save drops it.
std::optional<SessionRecord> SessionStore::Find(std::string_view id) const {
  if (id.empty()) return std::nullopt;
  std::string key = Key(id);
  std::shared_lock lock(mu_);
  auto it = by_key_.find(key);
  if (it == by_key_.end()) return std::nullopt;
  return it->second;
}

Status SessionStore::End(std::string_view id, Time now) {
  std::unique_lock lock(mu_);
  // An unknown id changes nothing, so the file is not rewritten.
  if (by_key_.erase(Key(id)) == 0) return Ok();
  return Save(lock, now);
}

Result<bool> SessionStore::EndUser(std::string_view user, Time now) {
  std::unique_lock lock(mu_);
  size_t ended =
      std::erase_if(by_key_, [&](const auto& kv) { return text::EqualFold(kv.second.user, user); });
  if (ended == 0) return false;
  // On a failed write the caller gets the error, but the records are already gone from memory.
  if (auto st = Save(lock, now); !st) return std::unexpected(st.error());
  return true;
}

std::vector<SessionRecord> SessionStore::Records() const {
  std::shared_lock lock(mu_);
  std::vector<SessionRecord> out;
  out.reserve(by_key_.size());
  for (const auto& [key, r] : by_key_) out.push_back(r);
  return out;
}

}  // namespace pos::service
