#pragma once
// One storage interface per record family. Services, hooks and screens hold these and never the
// storage types. A single-row read that finds no row fails with ErrNoRows() unless it returns
// std::optional, where a missing row is std::nullopt and no error. List reads that match nothing
// return an empty list.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/records.h"

namespace pos::domain {

class CashierRepository {
 public:
  virtual ~CashierRepository() = default;
  virtual Status Create(const Cashier& c) = 0;
  virtual Status Delete(const std::string& id) = 0;   // deactivates; the row stays
  virtual Result<std::vector<Cashier>> GetAll() = 0;  // active only
  virtual Result<std::vector<Cashier>> GetAllIncludingInactive() = 0;
  virtual Result<Cashier> GetByID(const std::string& id) = 0;
  // The active cashier with that name (SameUserName: case and blanks at the ends ignored); the
  // no-row error when none, another error when two active users share it.
  virtual Result<Cashier> GetByName(const std::string& name) = 0;
  virtual Status Update(const Cashier& c) = 0;  // name, PIN, role and active flag
  // The active cashier with that id whose PIN matches; ErrNoRows() otherwise.
  virtual Result<Cashier> ValidatePIN(const std::string& id, const std::string& pin) = 0;
};

class CategoryRepository {
 public:
  virtual ~CategoryRepository() = default;
  virtual Status Create(const Category& c) = 0;
  virtual Status Delete(const std::string& id) = 0;    // deactivates
  virtual Result<std::vector<Category>> GetAll() = 0;  // active only
  virtual Result<Category> GetByID(const std::string& id) = 0;
  virtual Status Update(const Category& c) = 0;
};

class CustomerRepository {
 public:
  virtual ~CustomerRepository() = default;
  virtual Status Create(const Customer& c) = 0;
  virtual Status Delete(const std::string& id) = 0;  // deletes the row
  virtual Result<std::vector<Customer>> GetAll() = 0;
  virtual Result<Customer> GetByID(const std::string& id) = 0;
  // Name, tax number, e-mail or phone containing the text; at most 50.
  virtual Result<std::vector<Customer>> Search(const std::string& text) = 0;
  virtual Status Update(const Customer& c) = 0;
};

// A consistent copy of one whole database, taken while the system keeps running.
class DatabaseBackup {
 public:
  virtual ~DatabaseBackup() = default;
  // Writes the copy to `destination` (relative paths from the working folder; missing folders
  // are created). The file appears whole or not at all; an existing one is never overwritten.
  virtual Status BackupTo(const std::string& destination) const = 0;
};

// Ice-cream prices by product SKU and size: the per-size prices of preparation bases and the
// base price of products sold by a factor. SKUs and sizes are compared exactly; callers trim
// and lower-case what users type.
class IceCreamSurchargeRepository {
 public:
  virtual ~IceCreamSurchargeRepository() = default;
  // By SKU, then simple, doble, triple, then every other size (factor among them) by name.
  virtual Result<std::vector<IceCreamSurcharge>> List() = 0;
  // Every SKU with at least one row, in no particular order.
  virtual Result<std::vector<std::string>> ListSKUs() = 0;
  // The row's price for any size, "factor" included; 0 when there is no row.
  virtual Result<money::Amount> Get(const std::string& sku, const std::string& size) = 0;
  // A size price: empty SKU or size, or "factor", is not found without a read. A row counts as
  // found whatever its price.
  virtual Result<SurchargePrice> GetSize(const std::string& sku, const std::string& size) = 0;
  // SKUs with at least one row of a size other than "factor", whatever its price.
  virtual Result<std::set<std::string>> SizePricedSKUs() = 0;
  // The "factor" base price; found only when it is greater than 0.
  virtual Result<SurchargePrice> FactorBase(const std::string& sku) = 0;
  // SKUs with a "factor" row priced above 0, with that price.
  virtual Result<std::map<std::string, money::Amount>> FactorSKUs() = 0;
  // Inserts the row or changes its price; a size the table does not know fails and writes
  // nothing.
  virtual Status Upsert(const std::string& sku, const std::string& size, money::Amount price) = 0;
  virtual Status Delete(const std::string& sku, const std::string& size) = 0;
};

class InventoryCountRepository {
 public:
  virtual ~InventoryCountRepository() = default;
  virtual Status AddTemplateItem(const CountTemplateItem& item) = 0;
  // Header and items in one transaction.
  virtual Status CreateCount(const InventoryCount& count,
                             const std::vector<InventoryCountItem>& items) = 0;
  virtual Status CreateTemplate(const CountTemplate& t) = 0;
  virtual Status DeleteCount(const std::string& id) = 0;     // with its items
  virtual Status DeleteTemplate(const std::string& id) = 0;  // deactivates, removes its items
  virtual Result<std::optional<InventoryCount>> GetCount(const std::string& id) = 0;
  virtual Result<std::vector<InventoryCountItem>> GetCountItems(const std::string& count_id) = 0;
  virtual Result<std::optional<InventoryCount>> GetDraft(const std::string& template_id,
                                                         const std::string& terminal_id) = 0;
  virtual Result<std::optional<CountTemplate>> GetTemplate(const std::string& id) = 0;
  virtual Result<std::vector<InventoryCount>> ListCounts(int64_t limit) = 0;
  // With the products' names, SKUs and units joined.
  virtual Result<std::vector<CountTemplateItem>> ListTemplateItems(
      const std::string& template_id) = 0;
  virtual Result<std::vector<CountTemplate>> ListTemplates(bool active_only) = 0;
  virtual Status PromoteDraft(const std::string& id, const Time& counted_at) = 0;
  virtual Status RemoveTemplateItem(const std::string& template_id, const std::string& item_id) = 0;
  virtual Status UpdateTemplate(const CountTemplate& t) = 0;
  virtual Status UpdateTemplateItemPosition(const std::string& template_id,
                                            const std::string& item_id, int64_t position) = 0;
  // Creates or replaces the draft of the count's template and terminal; returns it as stored.
  virtual Result<InventoryCount> UpsertDraft(const InventoryCount& count,
                                             const std::vector<InventoryCountItem>& items) = 0;
};

class ModifierRepository {
 public:
  virtual ~ModifierRepository() = default;
  virtual Result<std::vector<Addon>> GetAddonsByProduct(const std::string& product_id) = 0;
  virtual Result<std::vector<ModifierGroup>> GetGroupsByProduct(const std::string& product_id) = 0;
  virtual Result<std::vector<ModifierOption>> GetOptionsByGroup(const std::string& group_id) = 0;
};

// The narrower interface of the hooks that only store events.
class OutboxWriter {
 public:
  virtual ~OutboxWriter() = default;
  virtual Status Create(const OutboxEvent& e) = 0;
};

class OutboxRepository : public OutboxWriter {
 public:
  // Unsent events, oldest first, at most `limit`.
  virtual Result<std::vector<OutboxEvent>> GetPending(int64_t limit) = 0;
  virtual Status MarkFailed(const std::string& id, const std::string& error_text) = 0;
  virtual Status MarkSent(const std::string& id) = 0;
};

class PaymentMethodRepository {
 public:
  virtual ~PaymentMethodRepository() = default;
  virtual Status Create(const PaymentMethodInfo& m) = 0;
  virtual Status Delete(const std::string& id) = 0;
  virtual Result<std::vector<PaymentMethodInfo>> GetActive() = 0;
  virtual Result<std::vector<PaymentMethodInfo>> GetAll() = 0;  // inactive ones included
  virtual Result<PaymentMethodInfo> GetByCode(const std::string& code) = 0;
  virtual Result<PaymentMethodInfo> GetByID(const std::string& id) = 0;
  virtual Status Update(const PaymentMethodInfo& m) = 0;
};

class PaymentRepository {
 public:
  virtual ~PaymentRepository() = default;
  virtual Status Create(const Payment& p) = 0;
  virtual Result<std::vector<Payment>> GetBySale(const std::string& sale_id) = 0;
};

class ProductRepository {
 public:
  virtual ~ProductRepository() = default;
  virtual Status Create(const Product& p) = 0;
  virtual Status Delete(const std::string& id) = 0;   // deactivates
  virtual Result<std::vector<Product>> GetAll() = 0;  // active only
  virtual Result<std::vector<Product>> GetAllIncludingInactive() = 0;
  virtual Result<Product> GetByBarcode(const std::string& barcode) = 0;  // active only
  // The product with that barcode, switched off or not (an active one first). A store that
  // keeps no switched-off products answers as GetByBarcode.
  virtual Result<Product> GetByBarcodeIncludingInactive(const std::string& barcode) {
    return GetByBarcode(barcode);
  }
  virtual Result<std::vector<Product>> GetByCategory(const std::string& category_id) = 0;
  // One page of GetAll / GetByCategory: at most `limit` products from position `offset` on,
  // in the same order. A store that cannot page slices the whole list.
  virtual Result<std::vector<Product>> GetAllPage(int64_t offset, int64_t limit) {
    return Slice(GetAll(), offset, limit);
  }
  virtual Result<std::vector<Product>> GetByCategoryPage(const std::string& category_id,
                                                         int64_t offset, int64_t limit) {
    return Slice(GetByCategory(category_id), offset, limit);
  }
  virtual Result<Product> GetByID(const std::string& id) = 0;  // active or not
  // Active products whose name, SKU or barcode contains the text; at most 50.
  virtual Result<std::vector<Product>> Search(const std::string& text) = 0;
  virtual Status Update(const Product& p) = 0;

 private:
  static Result<std::vector<Product>> Slice(Result<std::vector<Product>> all, int64_t offset,
                                            int64_t limit) {
    if (!all) return all;
    const auto size = static_cast<int64_t>(all->size());
    const int64_t from = offset < 0 ? 0 : (offset > size ? size : offset);
    const int64_t to = limit < 0 || limit > size - from ? size : from + limit;
    return std::vector<Product>(all->begin() + from, all->begin() + to);
  }
};

class PromotionRepository {
 public:
  virtual ~PromotionRepository() = default;
  // 0 for an empty customer id.
  virtual Result<int64_t> CountCustomerUsage(const std::string& promotion_id,
                                             const std::string& customer_id) = 0;
  virtual Status Create(const Promotion& p) = 0;
  // All of them or none.
  virtual Status CreateAll(const std::vector<Promotion>& promotions) = 0;
  virtual Status Delete(const std::string& id) = 0;
  virtual Result<std::vector<Promotion>> GetActive() = 0;
  virtual Result<std::vector<Promotion>> GetAll() = 0;
  // Active only; the code compared by PromoCodeKey.
  virtual Result<Promotion> GetByCode(const std::string& code) = 0;
  virtual Result<Promotion> GetByID(const std::string& id) = 0;
  virtual Status IncrementUsage(const std::string& id) = 0;
  // One use by a customer; also adds one to the usage count.
  virtual Status RecordCustomerUsage(const std::string& promotion_id,
                                     const std::string& customer_id,
                                     const std::string& sale_id) = 0;
  virtual Status SaveApplied(const std::vector<AppliedPromotion>& applied) = 0;
  virtual Status Update(const Promotion& p) = 0;
};

class SaleItemRepository {
 public:
  virtual ~SaleItemRepository() = default;
  // The lines of one sale with their add-ons, all or none.
  virtual Status CreateBatch(const std::vector<SaleItem>& items) = 0;
  virtual Result<std::vector<SaleItem>> GetBySale(const std::string& sale_id) = 0;
  // Lines of every sale of the shift, without their add-ons.
  virtual Result<std::vector<SaleItem>> GetByShift(const std::string& shift_id) = 0;
};

class SaleRepository {
 public:
  virtual ~SaleRepository() = default;
  virtual Status Create(const Sale& s) = 0;
  virtual Result<Sale> GetByID(const std::string& id) = 0;
  virtual Result<std::vector<Sale>> GetByShift(const std::string& shift_id) = 0;
  virtual Result<std::vector<Sale>> GetRecent(int64_t limit) = 0;
  virtual Result<std::vector<Sale>> List(const SaleFilter& filter) = 0;
  virtual Status MarkSynced(const std::string& id, const Time& synced_at) = 0;
  virtual Status Update(const Sale& s) = 0;  // totals, status and notes
};

class ShiftPaymentDeclarationRepository {
 public:
  virtual ~ShiftPaymentDeclarationRepository() = default;
  virtual Result<std::vector<ShiftPaymentDeclaration>> GetByShift(const std::string& shift_id) = 0;
  // Inserts each declaration or replaces the amounts of the one for the same shift and method.
  virtual Status UpsertBatch(const std::string& shift_id,
                             const std::vector<ShiftPaymentDeclaration>& declarations) = 0;
};

// Whether any shift of the till is open, on whatever terminal.
class OpenShiftQuery {
 public:
  virtual ~OpenShiftQuery() = default;
  virtual Result<bool> AnyOpen() const = 0;
};

class ShiftRepository {
 public:
  virtual ~ShiftRepository() = default;
  virtual Status Close(const Shift& s) = 0;
  virtual Status Create(const Shift& s) = 0;
  virtual Result<std::vector<Shift>> GetAll() = 0;
  virtual Result<Shift> GetByID(const std::string& id) = 0;
  // The latest open shift of the terminal.
  virtual Result<Shift> GetOpen(const std::string& terminal_id) = 0;
};

class StockRepository {
 public:
  virtual ~StockRepository() = default;
  virtual Status CreateHistory(const StockHistory& h) = 0;
  virtual Result<std::vector<StockHistory>> GetAllHistory(int64_t limit) = 0;
  // std::nullopt when the product has no stock row.
  virtual Result<std::optional<Stock>> GetByProductID(const std::string& product_id) = 0;
  virtual Result<std::vector<StockHistory>> GetHistoryByProduct(const std::string& product_id,
                                                                int64_t limit) = 0;
  virtual Status Upsert(const Stock& s) = 0;
};

}  // namespace pos::domain
