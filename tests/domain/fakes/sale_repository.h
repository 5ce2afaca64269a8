/*
 * Holds sales in a vector and funnels the multi-row reads through List, which filters, sorts and
 * then cuts. GetByShift and GetRecent only fill in one field of a SaleFilter and must not lock
 * themselves, since List takes the mutex. The two update methods change selected fields of a
 * stored sale and leave the others alone.
 */
#pragma once
// In-memory sale repository (headers only; lines and payments are kept with the sale as
// handed in).
#include "domain/fakes/fake_store.h"
#include "domain/repositories.h"

namespace pos::domain::fakes {

class FakeSaleRepository : public SaleRepository, public FakeStore {
 public:
  std::vector<Sale> rows;

  Status Create(const Sale& s) override { return Insert(rows, s); }
  Result<Sale> GetByID(const std::string& id) override { return Lookup(rows, id); }
  Result<std::vector<Sale>> GetByShift(const std::string& shift_id) override {
    SaleFilter f;
    f.shift_id = shift_id;
    return List(f);
  }
  Result<std::vector<Sale>> GetRecent(int64_t limit) override {
    SaleFilter f;
    f.limit = limit;
    return List(f);
  }
  // Newest first; a limit of 0 or less means no limit.
  Result<std::vector<Sale>> List(const SaleFilter& f) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    std::vector<Sale> out;
    for (const auto& s : rows) {
      // An empty id or an unset time leaves that condition out; the conditions that are set must
      // all hold.
      if (!f.shift_id.empty() && s.shift_id != f.shift_id) continue;
      if (!f.branch_id.empty() && s.branch_id != f.branch_id) continue;
      if (!f.terminal_id.empty() && s.terminal_id != f.terminal_id) continue;
      if (f.start_created_at && s.created_at < *f.start_created_at) continue;
      // Both time bounds are inclusive: a sale made exactly at the start or the end is kept.
      if (f.end_created_at && s.created_at > *f.end_created_at) continue;
      out.push_back(s);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Sale& a, const Sale& b) { return a.created_at > b.created_at; });
    // Cutting after the sort keeps the newest sales. With five matches and a limit of 2, the two
    // latest remain.
    if (f.limit > 0 && out.size() > static_cast<size_t>(f.limit)) out.resize(f.limit);
    return out;
  }
  Status MarkSynced(const std::string& id, const Time& synced_at) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    for (auto& r : rows) {
      // An unknown id marks nothing and still returns Ok.
      if (r.id == id) r.synced_at = synced_at;
    }
    return Ok();
  }
  Status Update(const Sale& s) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    for (auto& r : rows) {
      if (r.id != s.id) continue;
      // Only totals, status and notes are copied. Items, payments, ids and times passed in s are
      // ignored, so a test cannot change them through Update.
      r.subtotal = s.subtotal;
      r.tax_total = s.tax_total;
      r.discount_total = s.discount_total;
      r.total = s.total;
      r.status = s.status;
      r.notes = s.notes;
    }
    return Ok();
  }
};

}  // namespace pos::domain::fakes
