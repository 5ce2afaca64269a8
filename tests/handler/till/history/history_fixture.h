#pragma once
// A till's stored sales for the history tests, behind the history's source: the calls it
// received are kept, and each part can be made to fail.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "domain/sales.h"
#include "domain/shifts.h"
#include "handler/till/history/history_view.h"

namespace pos::handler::testing {

inline Time Local(int64_t y, int m, int d, int hh, int mm, int ss) {
  return *Time::FromLocalCivil(Civil{y, m, d, hh, mm, ss, 0});
}

struct FakeTill {
  std::optional<domain::Shift> open_shift;
  bool shift_fails = false;
  bool listing_fails = false;
  std::vector<domain::Sale> sales;      // newest first, as the listing answers
  std::vector<std::string> unreadable;  // ids whose detail read fails
  std::vector<domain::Shift> shifts;
  std::vector<domain::Cashier> cashiers;
  std::vector<domain::SaleFilter> filters;  // what the listing was asked
  std::vector<domain::SaleFilter> totals_asked;
  // Reading the listing fails from this call on (counted from 1); 0 never.
  size_t listing_fails_at = 0;
  // When set, the number of sales the totals claim (a listing too long to store here).
  std::optional<int64_t> claimed_count;

  // The stored sales as the listing pages them: after `after_id`, past `offset`, up to `limit`.
  std::vector<domain::Sale> Page(const domain::SaleFilter& f) const {
    size_t at = 0;
    if (!f.after_id.empty()) {
      while (at < sales.size() && sales[at].id != f.after_id) ++at;
      ++at;
    }
    at += static_cast<size_t>(std::max<int64_t>(f.offset, 0));
    std::vector<domain::Sale> out;
    for (; at < sales.size() && (f.limit <= 0 || static_cast<int64_t>(out.size()) < f.limit);
         ++at) {
      out.push_back(sales[at]);
    }
    return out;
  }

  SalesHistorySource Source() {
    SalesHistorySource s;
    s.current_shift = [this]() -> Result<std::optional<domain::Shift>> {
      if (shift_fails) return Fail("shift store down");
      return open_shift;
    };
    s.list_sales = [this](const domain::SaleFilter& f) -> Result<std::vector<domain::Sale>> {
      filters.push_back(f);
      if (listing_fails || (listing_fails_at > 0 && filters.size() >= listing_fails_at)) {
        return Fail("querying sales: disk I/O error");
      }
      std::vector<domain::Sale> out = Page(f);
      for (auto& s : out) {
        s.items.clear();  // the listing carries no lines; the detail read does
        s.payments.clear();
      }
      return out;
    };
    s.sale_totals = [this](const domain::SaleFilter& f) -> Result<domain::SaleTotals> {
      totals_asked.push_back(f);
      if (listing_fails) return Fail("querying sales: disk I/O error");
      domain::SaleFilter whole = f;
      whole.offset = 0;
      whole.after_id.clear();
      domain::SaleTotals t;
      for (const auto& s : Page(whole)) {
        ++t.count;
        if (s.status == domain::kSaleStatusCompleted) t.completed_total += s.total;
      }
      if (claimed_count) t.count = *claimed_count;
      return t;
    };
    s.get_sale = [this](const std::string& id) -> Result<domain::Sale> {
      for (const auto& u : unreadable) {
        if (u == id) return Fail("sale unreadable");
      }
      for (const auto& s : sales) {
        if (s.id == id) return s;
      }
      return Fail("not found");
    };
    s.list_shifts = [this]() -> Result<std::vector<domain::Shift>> { return shifts; };
    s.list_cashiers = [this]() -> Result<std::vector<domain::Cashier>> { return cashiers; };
    return s;
  }
};

inline domain::SaleItemAddon Addon(std::string id, std::string name, int64_t qty, int64_t price,
                                   int64_t units) {
  domain::SaleItemAddon a;
  a.addon_id = std::move(id);
  a.name = std::move(name);
  a.quantity = qty;
  a.price = money::Amount(price);
  a.base_bar_units = units;
  return a;
}

inline domain::SaleItem Item(std::string name, int64_t qty, int64_t unit_price,
                             std::vector<domain::SaleItemAddon> addons = {}) {
  domain::SaleItem i;
  i.product_id = "p-" + name;
  i.product_name = std::move(name);
  i.quantity = qty;
  i.unit_price = money::Amount(unit_price);
  i.total = money::Amount(unit_price * qty);
  i.addons = std::move(addons);
  return i;
}

inline domain::Sale Sale(std::string id, int64_t folio, int64_t total, std::string status,
                         Time created, std::vector<domain::SaleItem> items = {}) {
  domain::Sale s;
  s.id = std::move(id);
  s.folio_number = folio;
  s.terminal_id = "term-1";
  s.shift_id = "sh-1";
  s.cashier_id = "c-1";
  s.subtotal = money::Amount(total);
  s.total = money::Amount(total);
  s.status = std::move(status);
  s.created_at = created;
  s.items = std::move(items);
  return s;
}

inline domain::Shift OpenShift() {
  domain::Shift s;
  s.id = "sh-1";
  s.terminal_id = "term-1";
  s.cashier_id = "c-1";
  s.status = "open";
  s.opened_at = Local(2025, 3, 1, 8, 30, 0);
  return s;
}

}  // namespace pos::handler::testing
