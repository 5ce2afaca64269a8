#pragma once
// The back office's service over master data and stock: products, categories, cashiers,
// customers, shifts, payment methods, promotions, stock changes and movements, the database
// wipe and the example catalogue. One value per process, built by the administration module and
// shared by every request; it holds only the handles it is given (everything lives in the two
// databases) and never closes them.
//
// Thread-safety: the setters run during composition only; afterwards every operation may be
// called from any thread at the same time. The service keeps no lock of its own: stock changes
// are serialised by one write transaction each, the wipe by the process-wide maintenance gate.
// Errors are the repository's or the database's, unchanged, except the messages named below.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/republish.h"
#include "domain/money/amount.h"
#include "domain/records.h"
#include "domain/repositories.h"
#include "platform/db/pool.h"

namespace pos::db {
class Conn;
}  // namespace pos::db

namespace pos::service {

// The repositories the service works through: all on the master database except `shifts`
// (transaction database); `promotions` is built on both.
struct AdminRepositories {
  std::shared_ptr<domain::ProductRepository> products;
  std::shared_ptr<domain::CategoryRepository> categories;
  std::shared_ptr<domain::CashierRepository> cashiers;
  std::shared_ptr<domain::PromotionRepository> promotions;
  std::shared_ptr<domain::StockRepository> stock;
  std::shared_ptr<domain::CustomerRepository> customers;
  std::shared_ptr<domain::ShiftRepository> shifts;
  std::shared_ptr<domain::PaymentMethodRepository> payment_methods;
};

// Writes the operational seed rows into the master database (after a wipe).
using ReseedFunc = std::function<Status(const db::MtDB&)>;

// Fixed values of the service.
inline constexpr std::string_view kDefaultProductColor = "#10B981";
inline constexpr std::string_view kDefaultCategoryColor = "#3B82F6";
inline constexpr std::string_view kUncategorizedName = "Sin categoria";
inline constexpr std::string_view kImportCategoryName = "Importados";
inline constexpr int64_t kProductHistoryLimit = 200;
inline constexpr int64_t kAllHistoryLimit = 500;
// A wipe waits this long for the sales in progress before giving up.
inline constexpr int64_t kWipeGateWaitMs = 5000;
inline constexpr std::string_view kWipeBusyMessage =
    "Error: hay una venta en curso, intente de nuevo";
// The part of a safety copy's name after its database's: what the copy was taken before.
inline constexpr std::string_view kBeforeWipeLabel = "pre-wipe";
inline constexpr std::string_view kBeforeCopyRestoreLabel = "antes-de-restaurar";
// A file put back as a safety copy that is not one (not a database, or one of something else).
inline constexpr std::string_view kNotADatabaseCopyMessage =
    "El archivo no es una copia de la base de datos";

class AdminService {
 public:
  explicit AdminService(AdminRepositories repos);
  AdminService(const AdminService&) = delete;
  AdminService& operator=(const AdminService&) = delete;

  // ---- composition (store only; nothing is checked, opened or closed) ----
  void SetDB(db::MtDB mt, db::TxDB tx);
  void SetTxDBPath(std::string path);
  void SetReseedFunc(ReseedFunc reseed);
  void SetCatalogSync(std::vector<std::string> files, std::string branch_id,
                      std::string terminal_id);
  // Folder that receives the copies of both databases taken before a wipe.
  void SetBackupDir(std::string dir);
  // Called once at the end of every wipe and restore; without one only the payment catalogue
  // is read again.
  void SetRepublisher(std::shared_ptr<const Republisher> republisher);
  // Every in-memory copy of stored data read again after a bulk change.
  void Republish();

  // Read by the dump, restore and query tools built on this service.
  const db::MtDB& MasterDB() const { return db_; }
  const db::TxDB& TxDB() const { return tx_db_; }
  const std::string& TxDBPath() const { return tx_db_path_; }
  const std::vector<std::string>& SyncFiles() const { return sync_files_; }
  const std::string& MetaBranch() const { return meta_branch_; }
  const std::string& MetaTerminal() const { return meta_terminal_; }
  const std::string& BackupDir() const { return backup_dir_; }

  // ---- products ----
  // Fills id, times and the colour/type defaults in place; writes the stock row with
  // `initial_quantity` (negative stored as is) and, when above 0, an "initial" movement.
  Status CreateProduct(domain::Product& product, int64_t initial_quantity);
  // Only for a product never sold and without stock movements; every row of it in one
  // transaction. "database not configured", "producto requerido",
  // "no se puede eliminar: el producto tiene ventas registradas",
  // "no se puede eliminar: el producto tiene historial de stock", "producto no encontrado".
  Status HardDeleteProduct(const std::string& id);
  // Copies an ERP item: updates the product whose SKU or barcode is the code, or creates one in
  // the import category. "codigo y nombre son obligatorios", "database not configured".
  Result<domain::Product> CreateSAPProduct(const std::string& code, const std::string& name,
                                           money::Amount price);
  // "producto requerido", "el producto no pertenece a la categoria seleccionada".
  Status RemoveProductFromCategory(const std::string& product_id, const std::string& category_id);
  // "producto requerido", "categoria requerida", "la categoria no esta activa".
  Status AssignProductToCategory(const std::string& product_id, const std::string& category_id);
  Status UpdateProductCategorySortOrder(const std::string& product_id,
                                        const std::string& category_id, int64_t order);
  Status UpdatePrice(const std::string& product_id, money::Amount price, money::Amount cost);

  Result<std::vector<domain::Product>> ListProducts();  // inactive ones included
  Result<domain::Product> GetProduct(const std::string& id);
  Status UpdateProduct(const domain::Product& product);
  Status DeleteProduct(const std::string& id);  // deactivates

  // ---- categories ----
  Status CreateCategory(domain::Category& category);
  Result<std::vector<domain::Category>> ListCategories();  // active only
  Result<domain::Category> GetCategory(const std::string& id);
  Status UpdateCategory(const domain::Category& category);
  Status DeleteCategory(const std::string& id);  // deactivates

  // ---- cashiers: role "admin" or "cajero", PIN stored as a bcrypt hash ----
  // The name is stored trimmed and is refused (ErrRefused) when blank or when another user,
  // active or not, has the same name (domain/user_names.h); a blank PIN is refused too.
  Status CreateCashier(domain::Cashier& cashier);
  Status UpdateCashier(domain::Cashier& cashier);
  Result<std::vector<domain::Cashier>> ListCashiers();  // inactive ones included
  Result<domain::Cashier> GetCashier(const std::string& id);
  Status DeleteCashier(const std::string& id);  // deactivates

  // ---- customers and shifts ----
  Status CreateCustomer(domain::Customer& customer);
  Result<std::vector<domain::Customer>> ListCustomers();
  Result<domain::Customer> GetCustomer(const std::string& id);
  Status UpdateCustomer(const domain::Customer& customer);
  Status DeleteCustomer(const std::string& id);     // removes the row
  Result<std::vector<domain::Shift>> ListShifts();  // latest opened first

  // ---- payment methods: every successful write reloads the process-wide catalogue ----
  Status CreatePaymentMethod(domain::PaymentMethodInfo& method);
  Status UpdatePaymentMethod(const domain::PaymentMethodInfo& method);
  Status DeletePaymentMethod(const std::string& id);
  // Replaces the catalogue with every stored method; a failed read leaves it as it was.
  Status ReloadPaymentCatalog();
  Result<std::vector<domain::PaymentMethodInfo>> ListPaymentMethods();
  Result<domain::PaymentMethodInfo> GetPaymentMethod(const std::string& id);

  // ---- promotions ----
  // Create and Update first ask checkout::CheckPromotion; a promotion out of bounds is refused
  // with its message and nothing is stored.
  Status CreatePromotion(domain::Promotion& promotion);
  // Every one checked as CreatePromotion checks it, then all stored in one transaction or none.
  Status CreatePromotions(std::vector<domain::Promotion>& promotions);
  // Number of promotions switched off. "base de datos no disponible" without a master handle.
  Result<int64_t> DeactivateAllPromotions();
  Result<std::vector<domain::Promotion>> ListPromotions();
  Result<domain::Promotion> GetPromotion(const std::string& id);
  Status UpdatePromotion(const domain::Promotion& promotion);
  Status DeletePromotion(const std::string& id);

  // ---- stock ----
  // A product without a row reads as figures 0 with only the product id set.
  Result<domain::Stock> GetStock(const std::string& product_id);
  // Every product, inactive ones included; a product whose look-up fails is left out.
  Result<std::map<std::string, domain::Stock>> GetAllStock();
  // Adds `quantity` (stopping at 0) and records the movement, read, computed and written in
  // one write transaction so concurrent changes are never lost. "database not configured".
  Status AdjustStock(const std::string& product_id, int64_t quantity,
                     const domain::StockMovementType& type, const std::string& notes);
  Result<std::vector<domain::StockHistory>> GetStockHistory(const std::string& product_id);
  Result<std::vector<domain::StockHistory>> GetAllStockHistory();

  // ---- database tools ----
  // Takes the maintenance gate (kWipeBusyMessage after 5 s), copies both databases into the
  // backup folder (a failed copy stops everything), empties both, reseeds the master database
  // and republishes. The message names the two copies.
  Result<std::string> WipeDatabase();
  // Whether this till has an open shift (its sales would go with a wipe).
  Result<bool> HasOpenShift();
  // Puts both databases back as their copies at the two paths hold (files BackupSQLite wrote,
  // a safety copy pair): under the maintenance gate (kWipeBusyMessage after 5 s), both copied
  // first into the backup folder, both refilled in open transactions committed only when both
  // are complete (otherwise neither changes), then republished. Sales no till writes refuse
  // the whole pair (dump::CheckStoredSales: "restaurando sales: fila N, columna C: ..."), and
  // so do two users of one name (db::CheckUserNames); a file that is no copy of the database
  // gives kNotADatabaseCopyMessage. The message counts the rows and names the copies taken first.
  Result<std::string> RestoreSafetyCopies(const std::string& mt_copy, const std::string& tx_copy);
  // "simple", "configurable" or "composite" (trimmed, any case): the example catalogue of that
  // scenario; "escenario desconocido: %s" otherwise.
  Result<std::string> SeedExampleProducts(const std::string& scenario);

 private:
  Status RecordHistory(const std::string& stock_id, const std::string& product_id,
                       const domain::StockMovementType& type, int64_t quantity, int64_t before,
                       int64_t current, int64_t after, const std::string& reference_type,
                       const std::string& reference_id, const std::string& notes);
  std::string ProductIDByCode(const std::string& code);
  Status RefuseTakenName(const domain::Cashier& cashier);
  Result<std::string> EnsureImportCategory();
  Result<std::string> EnsureUncategorizedCategory();

  // Both databases copied into the backup folder as "<database>-<label>-<time>.sqlite3" (one
  // time for both); a failed copy stops it.
  Result<std::vector<std::string>> BackupBoth(std::string_view label);
  Result<std::string> SeedExampleSimple();
  Result<std::string> SeedExampleConfigurable();
  Result<std::string> SeedExampleComposite();
  Result<std::string> EnsureCategoryByName(const std::string& name, const std::string& color,
                                           const std::string& icon,
                                           const domain::CategoryRole& role);
  Result<std::string> EnsureExampleCategory(size_t index);  // of the example table
  bool ProductExistsBySKU(const std::string& sku);
  Result<std::string> CreateSimpleProduct(const std::string& category_id, const std::string& sku,
                                          const std::string& name, money::Amount price,
                                          const std::string& color);

  AdminRepositories repos_;
  db::MtDB db_;
  db::TxDB tx_db_;
  std::string tx_db_path_;
  ReseedFunc reseed_;
  std::vector<std::string> sync_files_;
  std::string meta_branch_;
  std::string meta_terminal_;
  std::string backup_dir_;
  std::shared_ptr<const Republisher> republisher_;
  // The test for a name in use and the write that takes it run as one, so two users created at
  // once cannot both take a name.
  std::mutex cashier_names_mu_;
};

// The PIN to store: trimmed; a well-formed bcrypt hash is kept, anything else is hashed at
// cost 10. "la clave es obligatoria" (ErrRefused) for an empty PIN.
Result<std::string> EnsureHashedPIN(const std::string& pin);
// 60 characters: "$2a$", "$2b$" or "$2y$", two cost digits, "$", 53 of "./A-Za-z0-9".
bool IsWellFormedBcryptHash(std::string_view s);
// Empties every table of one database in one transaction on one reserved connection with
// foreign keys off, switched back on before the connection goes back.
Status WipeOneDatabase(const db::Database& database);

}  // namespace pos::service
