#pragma once
// A copy of catalogue rows held in memory while the catalogue is unchanged, for reads made for
// every line of a cart under its lock. A pooled commit since the copy was read (the pool counts
// them) is checked against the catalogue tables' change mark (catalog_changes, moved by every
// write to a catalogue table, whoever makes it): a sale's stock writes leave the mark, so they
// cost one small read of it and no reload. Thread-safe.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/error.h"
#include "platform/db/pool.h"

namespace pos::sqlite {

template <class Rows>
class CatalogCopy {
 public:
  // The rows as `load` reads them, from memory while they are current; a failed read is not
  // kept. Without a pool that counts commits, every call loads.
  Result<std::shared_ptr<const Rows>> Get(const db::MtDB& db,
                                          const std::function<Result<Rows>()>& load) {
    const db::Pool* pool = db.pool().get();
    if (pool == nullptr || !pool->CountsCommits()) return Load(load);
    // Read before the mark and the rows: a commit that lands meanwhile raises the count past
    // it, so the copy is never taken for newer than it is.
    const uint64_t commits = pool->CommitCount();
    {
      std::lock_guard lock(mu_);
      if (rows_ && commits_ == commits) return rows_;
    }
    auto mark = db.QueryInt("SELECT mark FROM catalog_changes WHERE id = 1");
    std::optional<int64_t> now;
    if (mark) {
      now = *mark;
    } else if (mark.error().Is(db::ErrNoRows())) {
      now = 0;  // no catalogue write yet
    }
    if (now) {
      std::lock_guard lock(mu_);
      if (rows_ && mark_ == now) {
        commits_ = commits;
        return rows_;
      }
    }
    auto fresh = Load(load);
    if (!fresh) return fresh;
    std::lock_guard lock(mu_);
    rows_ = *fresh;
    commits_ = commits;
    mark_ = now;  // unknown without one: the next commit loads again
    return rows_;
  }

 private:
  static Result<std::shared_ptr<const Rows>> Load(const std::function<Result<Rows>()>& load) {
    auto rows = load();
    if (!rows) return std::unexpected(rows.error());
    return std::shared_ptr<const Rows>(std::make_shared<Rows>(std::move(*rows)));
  }

  std::mutex mu_;  // guards the three below
  std::shared_ptr<const Rows> rows_;
  uint64_t commits_ = 0;
  std::optional<int64_t> mark_;
};

}  // namespace pos::sqlite
