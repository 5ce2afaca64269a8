/*
 * Keeps one process-wide catalogue of payment methods behind a reader-writer lock. Two views of it
 * are held together: a map by code for look-ups and a sorted list of the active entries for the
 * screens. The two writes change the map and the list under the exclusive lock, so readers see
 * both in step. A replacement also remembers the labels of the codes it drops, which later
 * look-ups fall back on to name a method that is gone.
 */
#include "domain/payment_catalog.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace pos::domain {

namespace {

PaymentMethodInfo Entry(std::string_view method, std::string_view label, std::string_view terminal,
                        std::string_view color, std::string_view icon, int64_t sort_order,
                        bool quick) {
  PaymentMethodInfo e;
  e.method = std::string(method);
  e.label = std::string(label);
  e.terminal = std::string(terminal);
  e.color = std::string(color);
  e.icon = std::string(icon);
  e.sort_order = sort_order;
  e.quick_access = quick;
  // Entries built here start active, whereas the struct defaults to inactive, so the blank entry
  // for an unknown code does not count as active.
  e.is_active = true;
  return e;
}

using CatalogMap = std::map<std::string, PaymentMethodInfo, std::less<>>;

CatalogMap BuildMap(const std::vector<PaymentMethodInfo>& entries) {
  CatalogMap m;
  for (const auto& e : entries) {
    // insert_or_assign lets a later duplicate win; emplace would keep the earlier one.
    if (!e.method.empty()) m.insert_or_assign(e.method, e);
  }
  return m;
}

// Active entries by sort order, then code in byte order.
std::vector<PaymentMethodInfo> SortedActive(const CatalogMap& entries) {
  std::vector<PaymentMethodInfo> list;
  for (const auto& [code, e] : entries) {
    if (e.is_active) list.push_back(e);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const PaymentMethodInfo& a, const PaymentMethodInfo& b) {
                     if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
                     return a.method < b.method;
                   });
  return list;
}

// The list the selling screen reads on every page and cart answer is kept sorted, rebuilt by
// the two writes.
struct Catalog {
  std::shared_mutex mu;  // guards every member
  CatalogMap entries = BuildMap(BuiltinPaymentMethods());
  // Declared after `entries` because members initialise in declaration order and this one reads
  // it.
  std::vector<PaymentMethodInfo> active = SortedActive(entries);
  // Labels of the methods a replacement dropped: a form drawn before the deletion still names
  // its method to the cashier by its label.
  std::map<std::string, std::string, std::less<>> former_labels;
};

Catalog& TheCatalog() {
  // Built on first use; C++ makes the initialisation of a local static thread-safe.
  static Catalog c;
  return c;
}

// Takes the shared lock itself, so the caller must not hold it: a thread may not lock a
// std::shared_mutex twice.
std::optional<std::string> FormerLabel(Catalog& c, std::string_view code) {
  std::shared_lock lock(c.mu);
  auto it = c.former_labels.find(code);
  if (it == c.former_labels.end()) return std::nullopt;
  return it->second;
}

std::vector<PaymentMethodInfo> Filter(std::vector<PaymentMethodInfo> list, bool quick) {
  std::erase_if(list, [quick](const PaymentMethodInfo& e) { return e.quick_access != quick; });
  return list;
}

}  // namespace

std::vector<PaymentMethodInfo> BuiltinPaymentMethods() {
  return {
      Entry(kPaymentMethodCash, "Efectivo", kPaymentTerminalNone, "#F59E0B", "\U0001F4B5", 10,
            true),
      Entry(kPaymentMethodDebit, "Débito", kPaymentTerminalTransbank, "#22C55E", "\U0001F4B3", 20,
            true),
      Entry(kPaymentMethodCredit, "Crédito", kPaymentTerminalTransbank, "#3B82F6", "\U0001F4B3", 30,
            true),
      Entry(kPaymentMethodOther, "Otro", kPaymentTerminalNone, "#94A3B8", "\U0001F4BC", 90, false),
  };
}

PaymentMethodInfo MercadoPagoQRPaymentMethod() {
  return Entry(kPaymentMethodMercadoPagoQR, "Mercado Pago QR", kPaymentTerminalMPagoQR, "#F97316",
               "\U0001F4F2", 40, false);
}

void ResetPaymentMethodCatalog(const std::vector<PaymentMethodInfo>& entries) {
  Catalog& c = TheCatalog();
  // The new map and list are built before the lock is taken, so readers wait for the swap and not
  // for the copying and sorting.
  CatalogMap next = BuildMap(entries);
  std::vector<PaymentMethodInfo> active = SortedActive(next);
  std::unique_lock lock(c.mu);
  // Must run while c.entries still holds the old catalogue. With cash and cheque replaced by cash
  // alone, cheque's label is kept here; a later list with cheque drops it again below.
  for (const auto& [code, e] : c.entries) {
    if (!next.contains(code)) c.former_labels.insert_or_assign(code, e.label);
  }
  for (const auto& [code, e] : next) c.former_labels.erase(code);
  c.entries = std::move(next);
  c.active = std::move(active);
}

void RegisterPaymentMethod(const PaymentMethodInfo& entry) {
  if (entry.method.empty()) return;
  Catalog& c = TheCatalog();
  std::unique_lock lock(c.mu);
  c.entries.insert_or_assign(entry.method, entry);
  // Rebuilt in full, so an entry registered as inactive also leaves the list.
  c.active = SortedActive(c.entries);
}

PaymentMethodInfo LookupPaymentMethod(std::string_view code) {
  Catalog& c = TheCatalog();
  {
    // The inner scope releases this lock before FormerLabel takes its own.
    std::shared_lock lock(c.mu);
    if (auto it = c.entries.find(code); it != c.entries.end()) return it->second;
  }
  PaymentMethodInfo unknown;
  unknown.method = std::string(code);
  unknown.label = FormerLabel(c, code).value_or(std::string(code));
  return unknown;
}

bool WasPaymentMethod(std::string_view code) {
  Catalog& c = TheCatalog();
  std::shared_lock lock(c.mu);
  return c.entries.contains(code) || c.former_labels.contains(code);
}

std::vector<PaymentMethodInfo> PaymentMethods() {
  Catalog& c = TheCatalog();
  std::shared_lock lock(c.mu);
  return c.active;
}

std::vector<PaymentMethodInfo> QuickPaymentMethods() {
  return Filter(PaymentMethods(), true);
}
std::vector<PaymentMethodInfo> ExtraPaymentMethods() {
  return Filter(PaymentMethods(), false);
}

PaymentTerminal PaymentMethodTerminal(std::string_view method) {
  return LookupPaymentMethod(method).terminal;
}

bool UsesPaymentTerminal(std::string_view method) {
  return !PaymentMethodTerminal(method).empty();
}

std::string MethodGoneMessage(std::string_view code) {
  return "El medio de pago \"" + LookupPaymentMethod(code).label +
         "\" ya no está disponible: elija otro";
}

}  // namespace pos::domain
