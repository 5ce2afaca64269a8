#pragma once
// Count templates with their items, and inventory counts (drafts and completed) with their
// lines, in the master-data database.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/pool.h"

namespace pos::sqlite {

// What PromoteDraft answers when the id names no draft.
inline constexpr std::string_view kDraftNotFound = "borrador no encontrado o ya finalizado";

class InventoryCountRepository final : public domain::InventoryCountRepository {
 public:
  explicit InventoryCountRepository(db::MtDB db) : db_(std::move(db)) {}

  // A product already listed in the template fails with the unique-constraint error.
  Status AddTemplateItem(const domain::CountTemplateItem& item) override;
  // Header and lines in one transaction: all or nothing. The lines' own count id is ignored.
  Status CreateCount(const domain::InventoryCount& count,
                     const std::vector<domain::InventoryCountItem>& items) override;
  Status CreateTemplate(const domain::CountTemplate& t) override;
  // Lines and header in one transaction; a missing count is no error.
  Status DeleteCount(const std::string& id) override;
  // Deactivates the template and removes its items, in one transaction; its counts stay.
  Status DeleteTemplate(const std::string& id) override;
  Result<std::optional<domain::InventoryCount>> GetCount(const std::string& id) override;
  // By position; ties in no defined order.
  Result<std::vector<domain::InventoryCountItem>> GetCountItems(
      const std::string& count_id) override;
  Result<std::optional<domain::InventoryCount>> GetDraft(const std::string& template_id,
                                                         const std::string& terminal_id) override;
  Result<std::optional<domain::CountTemplate>> GetTemplate(const std::string& id) override;
  // Newest counted_at first; the limit goes to the database unchanged.
  Result<std::vector<domain::InventoryCount>> ListCounts(int64_t limit) override;
  // By position, then product name; items whose product row is missing are left out.
  Result<std::vector<domain::CountTemplateItem>> ListTemplateItems(
      const std::string& template_id) override;
  Result<std::vector<domain::CountTemplate>> ListTemplates(bool active_only) override;
  // Fails with kDraftNotFound when the id names no count or a count no longer a draft.
  Status PromoteDraft(const std::string& id, const Time& counted_at) override;
  Status RemoveTemplateItem(const std::string& template_id, const std::string& item_id) override;
  Status UpdateTemplate(const domain::CountTemplate& t) override;
  Status UpdateTemplateItemPosition(const std::string& template_id, const std::string& item_id,
                                    int64_t position) override;
  // One transaction: inserts the terminal's draft of the template, or replaces the stored
  // draft's user, local code, branch, update time and every line. A failure leaves the
  // previous draft and its lines untouched. Returns the record with the draft's id (and status
  // "draft" when it was inserted).
  Result<domain::InventoryCount> UpsertDraft(
      const domain::InventoryCount& count,
      const std::vector<domain::InventoryCountItem>& items) override;

 private:
  db::MtDB db_;
};

}  // namespace pos::sqlite
