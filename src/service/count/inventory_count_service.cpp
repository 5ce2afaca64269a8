/*
 * Keeps count templates and takes stock counts from them through two repositories, one for counts
 * and one for products. Counting starts from a template that is still active: its items become the
 * sheet, and the typed quantities are matched to that sheet by product id and stored as a draft.
 * Completing a count takes the same path as saving a draft and then promotes the stored draft.
 * Checks on names, products and quantities run before the write they guard, and a repository error
 * ends the operation at the step where it arose.
 */
#include "service/count/inventory_count_service.h"

#include <algorithm>

#include "base/id.h"
#include "core/checkout/held_figures.h"
#include "domain/errors.h"
#include "domain/record_texts.h"

namespace pos::service {

using domain::CountTemplate;
using domain::CountTemplateItem;
using domain::InventoryCount;
using domain::InventoryCountItem;

InventoryCountService::InventoryCountService(InventoryCountServiceDeps deps)
    : deps_(std::move(deps)) {}

Time InventoryCountService::Now() const {
  return deps_.now ? deps_.now() : Time::Now();
}

std::string InventoryCountService::NewId() const {
  return deps_.new_id ? deps_.new_id() : NewID();
}

// ---- templates ----

Result<std::vector<CountTemplate>> InventoryCountService::ListTemplates(bool only_active) {
  return deps_.counts->ListTemplates(only_active);
}

Result<std::optional<CountTemplate>> InventoryCountService::GetTemplate(const std::string& id) {
  return deps_.counts->GetTemplate(id);
}

Result<std::vector<CountTemplateItem>> InventoryCountService::ListTemplateItems(
    const std::string& id) {
  return deps_.counts->ListTemplateItems(id);
}

Result<std::vector<domain::Product>> InventoryCountService::ListActiveProducts() {
  return deps_.products->GetAll();
}

namespace {

// A template's name and description as its table stores them; an empty name keeps its own words.
Status TemplateTexts(CountTemplate& t, const std::string& name, const std::string& description) {
  if (name.empty()) return Fail(kTemplateNameRequired);
  auto stored_name = domain::StoredText("count_templates", "name", name);
  if (!stored_name) return std::unexpected(stored_name.error());
  auto stored_description = domain::StoredText("count_templates", "description", description);
  if (!stored_description) return std::unexpected(stored_description.error());
  // Both texts are assigned only after both have passed, so a refused description leaves the
  // template's old name in place too.
  t.name = *std::move(stored_name);
  t.description = *std::move(stored_description);
  return Ok();
}

}  // namespace

Result<CountTemplate> InventoryCountService::CreateTemplate(const std::string& name,
                                                            const std::string& description) {
  CountTemplate t;
  if (auto st = TemplateTexts(t, name, description); !st) return std::unexpected(st.error());
  t.id = NewId();
  t.is_active = true;
  t.created_at = Now();
  // Copied from created_at, not read from the clock again, so a new template carries two identical
  // times.
  t.updated_at = t.created_at;
  if (auto st = deps_.counts->CreateTemplate(t); !st) return std::unexpected(st.error());
  return t;
}

Status InventoryCountService::UpdateTemplate(const std::string& id, const std::string& name,
                                             const std::string& description, bool active) {
  auto found = deps_.counts->GetTemplate(id);
  if (!found) return std::unexpected(found.error());
  // Two layers are told apart here: an error means the read failed, while an empty optional means
  // the read worked and no such template exists.
  if (!found->has_value()) return Fail(kTemplateNotFound);
  // Starting from the stored row carries over the fields this call does not set, such as the id
  // and the creation time.
  CountTemplate t = **found;
  if (auto st = TemplateTexts(t, name, description); !st) return st;
  t.is_active = active;
  t.updated_at = Now();
  return deps_.counts->UpdateTemplate(t);
}

Status InventoryCountService::DeleteTemplate(const std::string& id) {
  return deps_.counts->DeleteTemplate(id);
}

Status InventoryCountService::AddTemplateItem(const std::string& template_id,
                                              const std::string& product_id) {
  if (product_id.empty()) return Fail(kProductRequired);
  // Both rows must exist before the item names them; the form only offers existing products,
  // so a missing one is a stale page or a hand-made request.
  auto tpl = deps_.counts->GetTemplate(template_id);
  if (!tpl) return std::unexpected(tpl.error());
  if (!tpl->has_value()) return Fail(kTemplateNotFound);
  auto product = deps_.products->GetByID(product_id);
  // The product repository reports a missing row as an error, unlike the empty optional used for
  // templates. This test has to come before the general one below, or a missing product would
  // surface with the repository's wording.
  if (!product && product.error().Is(domain::ErrNoRows())) {
    return Fail("El producto \"" + product_id + "\" no existe");
  }
  if (!product) return std::unexpected(product.error());
  auto items = deps_.counts->ListTemplateItems(template_id);
  if (!items) return std::unexpected(items.error());
  // One pass both refuses a duplicate product and finds the next position. With items at 0, 1 and
  // 5 the new one gets 6: gaps are not filled, and the order of the list does not matter.
  int64_t next = 0;
  for (const auto& it : *items) {
    if (it.product_id == product_id) return Fail(kProductAlreadyInTemplate);
    next = std::max(next, it.position + 1);
  }
  CountTemplateItem item;
  item.id = NewId();
  item.template_id = template_id;
  item.product_id = product_id;
  item.position = next;
  return deps_.counts->AddTemplateItem(item);
}

Status InventoryCountService::RemoveTemplateItem(const std::string& template_id,
                                                 const std::string& item_id) {
  return deps_.counts->RemoveTemplateItem(template_id, item_id);
}

Status InventoryCountService::UpdateTemplateItemPosition(const std::string& template_id,
                                                         const std::string& item_id,
                                                         int64_t position) {
  // The template argument is spelled out because the literal 0 is an int, and std::max cannot
  // deduce one type from int and int64_t.
  return deps_.counts->UpdateTemplateItemPosition(template_id, item_id,
                                                  std::max<int64_t>(0, position));
}

// ---- counting ----

Result<CountSheet> InventoryCountService::LoadForCounting(const std::string& template_id) {
  auto found = deps_.counts->GetTemplate(template_id);
  if (!found) return std::unexpected(found.error());
  // Switched off or deleted while someone counts: the counter's to know, no failure of ours.
  if (!found->has_value() || !(*found)->is_active) {
    return Fail(Error(kTemplateUnavailable, domain::ErrRefused()));
  }
  auto items = deps_.counts->ListTemplateItems(template_id);
  if (!items) return std::unexpected(items.error());
  return CountSheet{std::move(**found), std::move(*items)};
}

Result<DraftInfo> InventoryCountService::GetDraftInfo(const std::string& template_id,
                                                      const std::string& terminal_id) {
  auto draft = deps_.counts->GetDraft(template_id, terminal_id);
  if (!draft) return std::unexpected(draft.error());
  DraftInfo info;
  if (!draft->has_value()) return info;
  auto lines = deps_.counts->GetCountItems((*draft)->id);
  if (!lines) return std::unexpected(lines.error());
  info.exists = true;
  info.updated_at = (*draft)->updated_at;
  info.user_name = (*draft)->user_name;
  // Keyed by product id, the same key StoreDraft looks up, so a loaded draft can be handed back as
  // the quantities of the next save.
  for (const auto& l : *lines) info.quantities[l.product_id] = l.counted_qty;
  return info;
}

// Shared by SaveDraft and SaveCount. The time comes in as a parameter so that SaveCount can use a
// single instant for the draft and its completion.
Result<InventoryCount> InventoryCountService::StoreDraft(const std::string& template_id,
                                                         const std::string& user_name,
                                                         const CountLocation& where,
                                                         const CountQuantities& quantities,
                                                         const Time& now) {
  // The template is read again at each save, so one switched off since the sheet was opened is
  // refused here and nothing is written.
  auto sheet = LoadForCounting(template_id);
  if (!sheet) return std::unexpected(sheet.error());
  // LoadForCounting lets an empty template through, so the refusal to store a count without lines
  // lives here.
  if (sheet->items.empty()) return Fail(Error(kTemplateWithoutItems, domain::ErrRefused()));

  InventoryCount header;
  // This id lasts only when there is no earlier draft, as a replaced draft keeps its own. Later
  // steps must use the id of the header that UpsertDraft returns.
  header.id = NewId();
  header.template_id = template_id;
  header.template_name = sheet->tpl.name;
  header.local_code = where.local_code;
  header.branch_id = where.branch_id;
  header.terminal_id = where.terminal_id;
  header.user_name = user_name;
  header.status = std::string(domain::kCountStatusDraft);
  header.counted_at = now;
  header.created_at = now;
  header.updated_at = now;

  // One line per template item in sheet order; quantities of other products are dropped.
  std::vector<InventoryCountItem> lines;
  lines.reserve(sheet->items.size());
  for (const auto& it : sheet->items) {
    InventoryCountItem l;
    l.id = NewId();
    l.count_id = header.id;
    l.product_id = it.product_id;
    // Product texts are copied into the line, so a stored count does not depend on the template
    // item staying as it was.
    l.sku = it.sku;
    l.product_name = it.product_name;
    l.uom = it.uom;
    l.position = it.position;
    // With products A and B on the sheet and quantities A = 3 and C = 5, the lines are A with 3
    // and B with its default quantity; C is never looked up.
    if (auto q = quantities.find(it.product_id); q != quantities.end()) l.counted_qty = q->second;
    // A count as every restore bounds it, so the count stored always comes back.
    if (auto st = checkout::CheckHeldUnits(static_cast<long double>(l.counted_qty)); !st) {
      return Fail(Error("«" + l.product_name + "»: " + st.error().Message(), domain::ErrRefused()));
    }
    lines.push_back(std::move(l));
  }
  return deps_.counts->UpsertDraft(header, lines);
}

Result<InventoryCount> InventoryCountService::SaveDraft(const std::string& template_id,
                                                        const std::string& user_name,
                                                        const CountLocation& where,
                                                        const CountQuantities& quantities) {
  return StoreDraft(template_id, user_name, where, quantities, Now());
}

Result<InventoryCount> InventoryCountService::SaveCount(const std::string& template_id,
                                                        const std::string& user_name,
                                                        const CountLocation& where,
                                                        const CountQuantities& quantities) {
  const Time now = Now();
  auto draft = StoreDraft(template_id, user_name, where, quantities, now);
  if (!draft) return draft;
  // Promotion goes by the id in the stored header, which may be that of an earlier draft.
  if (auto st = deps_.counts->PromoteDraft(draft->id, now); !st) return std::unexpected(st.error());
  // PromoteDraft hands back only a status, so the header in memory is brought up to date by hand;
  // otherwise the caller would receive a completed count still marked as a draft.
  draft->status = std::string(domain::kCountStatusCompleted);
  draft->counted_at = now;
  draft->updated_at = now;
  return draft;
}

Status InventoryCountService::DiscardDraft(const std::string& template_id,
                                           const std::string& terminal_id) {
  auto draft = deps_.counts->GetDraft(template_id, terminal_id);
  if (!draft) return std::unexpected(draft.error());
  if (!draft->has_value()) return Ok();
  return deps_.counts->DeleteCount((*draft)->id);
}

Result<std::vector<InventoryCount>> InventoryCountService::ListCounts(int64_t limit) {
  // There is no upper cap: -1 and 0 become 100, while 5000 is passed on as it is.
  return deps_.counts->ListCounts(limit <= 0 ? 100 : limit);
}

Result<CountWithItems> InventoryCountService::GetCountWithItems(const std::string& id) {
  // The header is looked up first, so an unknown id ends as kCountNotFound and not as a count
  // without lines.
  auto count = deps_.counts->GetCount(id);
  if (!count) return std::unexpected(count.error());
  if (!count->has_value()) return Fail(kCountNotFound);
  auto lines = deps_.counts->GetCountItems(id);
  if (!lines) return std::unexpected(lines.error());
  return CountWithItems{std::move(**count), std::move(*lines)};
}

}  // namespace pos::service
