/*
 * Holds its data in public members that a test fills and inspects directly, while the service
 * reaches the same objects through the repository and port interfaces. Interface methods of the
 * four repositories take mu_ and return any error from Check() before they touch their rows. The
 * close store, printer and notifier are plain recorders without a lock. Optional error members
 * make one operation fail while the others go on working. Direct access to a vector bypasses the
 * lock, so a test should do that only while no other thread is using the fake.
 */
#pragma once
// In-memory stand-ins for the shift service's other collaborators: shifts, sale lines,
// payments, declarations, the atomic closing store, the ticket printer and the notifier.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "domain/fakes/fake_store.h"
#include "domain/repositories.h"
#include "service/shift/shift_ports.h"

namespace pos::service::testing {

using domain::fakes::FakeStore;

class FakeShiftRepository : public domain::ShiftRepository, public FakeStore {
 public:
  std::vector<domain::Shift> rows;
  // Counts closes that got past both failure checks, so a close refused by fail_close leaves it
  // unchanged.
  int close_calls = 0;
  std::optional<Error> fail_get_open;  // GetOpen only
  std::optional<Error> fail_close;     // Close only
  // Widens the gap between the open-shift test and the insert, as a busy database would.
  bool slow_get_open = false;

  // Matches by id alone and ignores the current status. An unknown id changes no row, yet still
  // counts as a call and returns Ok.
  Status Close(const domain::Shift& s) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    if (fail_close) return Fail(*fail_close);
    ++close_calls;
    for (auto& r : rows) {
      if (r.id != s.id) continue;
      // Only the closing fields are copied. Terminal, cashier, opening cash and opening time keep
      // the values given to Create, whatever the argument holds.
      r.status = "closed";
      r.closing_cash = s.closing_cash;
      r.expected_cash = s.expected_cash;
      r.total_sales = s.total_sales;
      r.total_transactions = s.total_transactions;
      r.closed_at = s.closed_at;
      r.notes = s.notes;
    }
    return Ok();
  }
  Status Create(const domain::Shift& s) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    // Neither a duplicate id nor a second open shift is refused here, so two opens that race past
    // the service's test leave two rows for OpenCount to find.
    rows.push_back(s);
    return Ok();
  }
  Result<std::vector<domain::Shift>> GetAll() override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    return rows;
  }
  Result<domain::Shift> GetByID(const std::string& id) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    return Find(rows, id);
  }
  Result<domain::Shift> GetOpen(const std::string& terminal_id) override {
    // Sleeps before taking the lock, so other threads can use the repository meanwhile and several
    // callers can reach the lookup close together.
    if (slow_get_open) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    if (fail_get_open) return Fail(*fail_get_open);
    // Searches from the newest row back: with open shifts A and then B on one terminal, B is
    // returned.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      if (it->terminal_id == terminal_id && it->status == "open") return *it;
    }
    // Having no open shift is reported as an error, not as an empty value, so a caller must tell
    // this error apart from a real failure such as fail_get_open.
    return Fail(domain::ErrNoRows());
  }
  // Skips Check(), so a test can still count rows while the store is set to fail.
  size_t OpenCount(const std::string& terminal_id) {
    std::lock_guard lock(mu_);
    return std::count_if(rows.begin(), rows.end(), [&](const domain::Shift& s) {
      return s.terminal_id == terminal_id && s.status == "open";
    });
  }
};

class FakeSaleItemRepository : public domain::SaleItemRepository, public FakeStore {
 public:
  std::vector<domain::SaleItem> rows;
  // Sale lines carry only a sale id, so this map supplies the link that GetByShift needs. A line
  // whose sale is missing here is still returned by GetBySale.
  std::map<std::string, std::string> shift_of_sale;  // sale id -> shift id

  Status CreateBatch(const std::vector<domain::SaleItem>& items) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    rows.insert(rows.end(), items.begin(), items.end());
    return Ok();
  }
  Result<std::vector<domain::SaleItem>> GetBySale(const std::string& sale_id) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    std::vector<domain::SaleItem> out;
    for (const auto& r : rows) {
      if (r.sale_id == sale_id) out.push_back(r);
    }
    return out;
  }
  Result<std::vector<domain::SaleItem>> GetByShift(const std::string& shift_id) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    std::vector<domain::SaleItem> out;
    for (const auto& r : rows) {
      // Uses find because operator[] would add an empty entry for each unknown sale. With v1
      // mapped to s1, asking for s1 returns the lines of v1 and skips those of unmapped sales.
      auto it = shift_of_sale.find(r.sale_id);
      if (it != shift_of_sale.end() && it->second == shift_id) out.push_back(r);
    }
    return out;
  }
};

class FakePaymentRepository : public domain::PaymentRepository, public FakeStore {
 public:
  std::vector<domain::Payment> rows;
  // Breaks the listed sales alone; payments of other sales stay readable, which allows a failure
  // halfway through a shift.
  std::set<std::string> unreadable_sales;  // GetBySale fails for these

  Status Create(const domain::Payment& p) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    rows.push_back(p);
    return Ok();
  }
  Result<std::vector<domain::Payment>> GetBySale(const std::string& sale_id) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    if (unreadable_sales.count(sale_id)) return Fail("database disk image is malformed");
    std::vector<domain::Payment> out;
    for (const auto& r : rows) {
      if (r.sale_id == sale_id) out.push_back(r);
    }
    return out;
  }
};

class FakeDeclarationRepository : public domain::ShiftPaymentDeclarationRepository,
                                  public FakeStore {
 public:
  std::vector<domain::ShiftPaymentDeclaration> rows;
  // Counts batches that passed both failure checks, empty batches included.
  int upsert_calls = 0;
  std::optional<Error> fail_upsert;  // UpsertBatch only

  Result<std::vector<domain::ShiftPaymentDeclaration>> GetByShift(
      const std::string& shift_id) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    std::vector<domain::ShiftPaymentDeclaration> out;
    for (const auto& r : rows) {
      if (r.shift_id == shift_id) out.push_back(r);
    }
    return out;
  }
  Status UpsertBatch(const std::string& shift_id,
                     const std::vector<domain::ShiftPaymentDeclaration>& declarations) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    if (fail_upsert) return Fail(*fail_upsert);
    ++upsert_calls;
    // Each declaration is taken by value so that its shift_id can be set from the argument without
    // changing the caller's list. Rows are appended, so batches from several calls stay visible
    // side by side.
    for (auto d : declarations) {
      d.shift_id = shift_id;
      rows.push_back(d);
    }
    return Ok();
  }
};

// Records what it was asked to write, all at once, or fails without writing anything.
class FakeCloseStore : public ShiftCloseStore {
 public:
  std::vector<domain::Shift> closed;
  std::vector<domain::ShiftPaymentDeclaration> declarations;
  std::optional<Error> fail;

  Status CloseWithDeclarations(const domain::Shift& s,
                               const std::vector<domain::ShiftPaymentDeclaration>& d) override {
    if (fail) return Fail(*fail);
    closed.push_back(s);
    // Declarations are kept as given, unlike UpsertBatch, which fills in the shift id. Repeated
    // calls add to the same flat list.
    declarations.insert(declarations.end(), d.begin(), d.end());
    return Ok();
  }
};

class FakePrinter : public ShiftReportPrinter {
 public:
  std::vector<ShiftReportPrintData> printed;
  std::optional<Error> fail;

  Status PrintShiftReport(const ShiftReportPrintData& report) override {
    // Recorded before the failure test, so a test can see what was sent to the printer even when
    // the print fails. FakeCloseStore does the opposite and records successes only.
    printed.push_back(report);
    if (fail) return Fail(*fail);
    return Ok();
  }
};

class FakeNotifier : public ShiftNotifier {
 public:
  std::vector<ShiftOpenData> opened;
  // Shares the report with the caller instead of copying it, whereas sent_now holds copies of its
  // own.
  std::vector<std::shared_ptr<const ShiftReportData>> closed;
  std::vector<ShiftReportData> sent_now;
  std::optional<Error> fail_send;

  void NotifyShiftOpen(const ShiftOpenData& data) override { opened.push_back(data); }
  void NotifyShiftClose(std::shared_ptr<const ShiftReportData> report) override {
    closed.push_back(std::move(report));
  }
  // The attempt is recorded first, so a failed send still shows up in sent_now.
  Status SendShiftCloseEmailNow(const ShiftReportData& report) override {
    sent_now.push_back(report);
    if (fail_send) return Fail(*fail_send);
    return Ok();
  }
};

}  // namespace pos::service::testing
