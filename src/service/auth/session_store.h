#pragma once
// The server's record of the open sessions: a login adds one, a logout or a change of its holder
// ends it. Every request's check is a look-up in memory; the records are also kept in a side
// file (written atomically at every change) so that a restart keeps the sessions open. The file
// holds only SHA-256 digests of the ids: a copy of it opens nothing.
//
// Thread-safe: look-ups share a lock, changes take it alone.
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/roles.h"

namespace pos::service {

struct SessionRecord {
  std::string user;
  domain::Role role;
  int64_t expires_unix = 0;
  // Digest of the holder's credential at login: a changed password or PIN no longer matches.
  std::string stamp;
};

class SessionStore {
 public:
  // `path` empty keeps the records in memory only. An unreadable file is set aside and the
  // store starts empty (everyone logs in again); records already expired at `now` are dropped.
  explicit SessionStore(std::string path, Time now = Time::Now());

  // Stores the record under `id`. A failed write is returned but the session stays open in
  // memory.
  Status Add(std::string_view id, SessionRecord record, Time now);
  std::optional<SessionRecord> Find(std::string_view id) const;
  // Ends one session; an unknown id is no error.
  Status End(std::string_view id, Time now);
  // Ends every session of `user` (compared without regard to case); false when none was open.
  Result<bool> EndUser(std::string_view user, Time now);
  // A copy of every open record.
  std::vector<SessionRecord> Records() const;

 private:
  static std::string Key(std::string_view id);
  void Load(Time now);
  // Drops expired records and writes the rest; called with `lock` held, returns without it.
  Status Save(std::unique_lock<std::shared_mutex>& lock, Time now);

  std::string path_;
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, SessionRecord> by_key_;
  uint64_t version_ = 0;  // under mu_: the state last serialised
  std::mutex write_mu_;
  uint64_t written_ = 0;  // under write_mu_: the state last on disk
};

}  // namespace pos::service
