#include "sync/sale_texts.h"

#include <fmt/core.h>

#include <string>
#include <string_view>

#include "base/id.h"
#include "base/text.h"
#include "domain/record_texts.h"

namespace pos::sync {

namespace {

template <class Record>
struct Text {
  std::string_view column;  // the table's and the envelope's name of it
  std::string Record::*member;
};

using domain::Payment;
using domain::Sale;
using domain::SaleItem;
using domain::SaleItemAddon;
using domain::SyncEnvelope;

// What the centre stores of each record; the rows' own ids and their parents' are
// CheckSaleIds' and the receiver's, and the status is CheckReceivedSale's.
constexpr Text<Sale> kSaleTexts[] = {
    {"terminal_id", &Sale::terminal_id},
    {"terminal_name", &Sale::terminal_name},
    {"branch_id", &Sale::branch_id},
    {"branch_name", &Sale::branch_name},
    {"company_id", &Sale::company_id},
    {"local_code", &Sale::local_code},
    {"shift_id", &Sale::shift_id},
    {"cashier_id", &Sale::cashier_id},
    {"customer_id", &Sale::customer_id},
    {"customer_name", &Sale::customer_name},
    {"notes", &Sale::notes},
};
constexpr Text<SaleItem> kLineTexts[] = {
    {"product_id", &SaleItem::product_id},
    {"product_name", &SaleItem::product_name},
    {"sku", &SaleItem::sku},
    {"barcode", &SaleItem::barcode},
    {"notes", &SaleItem::notes},
};
constexpr Text<SaleItemAddon> kAddonTexts[] = {
    {"addon_id", &SaleItemAddon::addon_id},
    {"name", &SaleItemAddon::name},
};
constexpr Text<Payment> kPaymentTexts[] = {
    {"method", &Payment::method},
    {"reference", &Payment::reference},
};
// The envelope's members laid over the sale's columns of the same names, each of its own kind;
// its terminal_id is CheckReceivedSale's, in the words a till reads of itself at start.
constexpr Text<SyncEnvelope> kEnvelopeTexts[] = {
    {"company_id", &SyncEnvelope::company_id},   {"branch_id", &SyncEnvelope::branch_id},
    {"branch_name", &SyncEnvelope::branch_name}, {"terminal_name", &SyncEnvelope::terminal_name},
    {"local_code", &SyncEnvelope::local_code},
};

std::unexpected<Error> RefuseAt(std::string_view field, const std::string& why) {
  return Fail(fmt::format("venta rechazada en «{}»: {}", field, why));
}

// Each text of `record` as `table` stores it; `field` names the record in the envelope
// ("sale", "sale.items[2]").
template <class Record, size_t N>
Status Hold(Record& record, const Text<Record> (&texts)[N], std::string_view table,
            std::string_view field) {
  for (const Text<Record>& t : texts) {
    std::string& value = record.*t.member;
    auto stored = domain::StoredText(table, t.column, value);
    if (!stored) return RefuseAt(fmt::format("{}.{}", field, t.column), stored.error().Message());
    value = *std::move(stored);
  }
  return Ok();
}

}  // namespace

Status CheckEnvelopeTexts(const SyncEnvelope& envelope) {
  if (std::string why = RecordIdFault(envelope.event_id); !why.empty()) {
    return RefuseAt("event_id", why);
  }
  for (const Text<SyncEnvelope>& t : kEnvelopeTexts) {
    // A blank member lays nothing of its own: the sale's checks name what it leaves.
    if (text::TrimSpace(envelope.*t.member).empty()) continue;
    auto stored = domain::CheckedText(domain::TextMemberOf("sync", t.column), envelope.*t.member);
    if (!stored) return RefuseAt(t.column, stored.error().Message());
  }
  return Ok();
}

Status HoldSaleTexts(Sale& sale) {
  if (auto st = Hold(sale, kSaleTexts, "sales", "sale"); !st) return st;
  for (size_t i = 0; i < sale.items.size(); ++i) {
    SaleItem& line = sale.items[i];
    const std::string at = fmt::format("sale.items[{}]", i);
    if (auto st = Hold(line, kLineTexts, "sale_items", at); !st) return st;
    for (size_t j = 0; j < line.addons.size(); ++j) {
      auto st = Hold(line.addons[j], kAddonTexts, "sale_item_addons",
                     fmt::format("{}.addons[{}]", at, j));
      if (!st) return st;
    }
  }
  for (size_t i = 0; i < sale.payments.size(); ++i) {
    auto st =
        Hold(sale.payments[i], kPaymentTexts, "payments", fmt::format("sale.payments[{}]", i));
    if (!st) return st;
  }
  return Ok();
}

}  // namespace pos::sync
