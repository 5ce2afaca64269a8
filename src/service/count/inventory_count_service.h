#pragma once
// Physical stock counts: count templates (named, ordered lists of products), one draft per
// template and terminal while a count is being typed, and completed counts. Everything is
// stored through the count repository; products are read through the product repository.
//
// Errors carry the Spanish texts the screens show (see the k* constants below); repository
// errors are returned with their own wording. The service holds no state of its own and no
// lock: each repository write is its own transaction, so it is safe to call from any number of
// request threads at once.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/inventory.h"
#include "domain/records.h"
#include "domain/repositories.h"

namespace pos::service {

inline constexpr char kTemplateNameRequired[] = "el nombre de la plantilla es obligatorio";
inline constexpr char kTemplateNotFound[] = "plantilla no encontrada";
inline constexpr char kProductRequired[] = "debe seleccionar un producto";
inline constexpr char kProductAlreadyInTemplate[] = "el producto ya está en la plantilla";
inline constexpr char kTemplateUnavailable[] = "plantilla no disponible";
inline constexpr char kTemplateWithoutItems[] = "la plantilla no tiene productos para contar";
inline constexpr char kCountNotFound[] = "conteo no encontrado";

// Where a count is taken; the screens fill it from the configuration.
struct CountLocation {
  std::string local_code;
  std::string branch_id;
  std::string terminal_id;
};

// The stored draft of a template on a terminal, or none (exists false, no quantities).
struct DraftInfo {
  bool exists = false;
  Time updated_at;
  std::string user_name;
  std::map<std::string, double> quantities;  // every line, zeros included
};

// Quantities typed on the sheet, by product id; a template product without one counts 0.
using CountQuantities = std::map<std::string, double>;

struct CountSheet {
  domain::CountTemplate tpl;
  std::vector<domain::CountTemplateItem> items;
};

struct CountWithItems {
  domain::InventoryCount count;
  std::vector<domain::InventoryCountItem> items;
};

struct InventoryCountServiceDeps {
  std::shared_ptr<domain::InventoryCountRepository> counts;
  std::shared_ptr<domain::ProductRepository> products;
  std::function<Time()> now;            // Time::Now when empty
  std::function<std::string()> new_id;  // NewID when empty
};

class InventoryCountService {
 public:
  explicit InventoryCountService(InventoryCountServiceDeps deps);

  // Ordered by name.
  Result<std::vector<domain::CountTemplate>> ListTemplates(bool only_active);
  // None (and no error) when the template does not exist.
  Result<std::optional<domain::CountTemplate>> GetTemplate(const std::string& id);
  // By position, then product name, with the product's name, SKU and unit.
  Result<std::vector<domain::CountTemplateItem>> ListTemplateItems(const std::string& id);
  // The active products, for the template's product picker.
  Result<std::vector<domain::Product>> ListActiveProducts();

  // The name is required but not trimmed: a name of blanks passes.
  Result<domain::CountTemplate> CreateTemplate(const std::string& name,
                                               const std::string& description);
  Status UpdateTemplate(const std::string& id, const std::string& name,
                        const std::string& description, bool active);
  // Leaves the template inactive and empty; stored counts keep their copies.
  Status DeleteTemplate(const std::string& id);
  // The new item goes after the last one (highest position + 1, or 0 for the first).
  Status AddTemplateItem(const std::string& template_id, const std::string& product_id);
  // No matching item is no error.
  Status RemoveTemplateItem(const std::string& template_id, const std::string& item_id);
  // A negative position is stored as 0.
  Status UpdateTemplateItemPosition(const std::string& template_id, const std::string& item_id,
                                    int64_t position);

  // A missing or inactive template: kTemplateUnavailable. A template without items loads.
  Result<CountSheet> LoadForCounting(const std::string& template_id);
  Result<DraftInfo> GetDraftInfo(const std::string& template_id, const std::string& terminal_id);
  // Stores the sheet as the terminal's draft of the template (replacing the earlier one, whose
  // id, template name, counted and creation times stay); returns the stored header.
  Result<domain::InventoryCount> SaveDraft(const std::string& template_id,
                                           const std::string& user_name, const CountLocation& where,
                                           const CountQuantities& quantities);
  // The draft save, then that draft completed. When completing fails the draft stays stored
  // with the new quantities.
  Result<domain::InventoryCount> SaveCount(const std::string& template_id,
                                           const std::string& user_name, const CountLocation& where,
                                           const CountQuantities& quantities);
  // Without a draft nothing happens and no error results.
  Status DiscardDraft(const std::string& template_id, const std::string& terminal_id);
  // Drafts and completed counts, newest counted time first; a limit of 0 or less is 100.
  Result<std::vector<domain::InventoryCount>> ListCounts(int64_t limit);
  // A missing count: kCountNotFound.
  Result<CountWithItems> GetCountWithItems(const std::string& id);

 private:
  Result<domain::InventoryCount> StoreDraft(const std::string& template_id,
                                            const std::string& user_name,
                                            const CountLocation& where,
                                            const CountQuantities& quantities, const Time& now);
  Time Now() const;
  std::string NewId() const;

  InventoryCountServiceDeps deps_;
};

}  // namespace pos::service
