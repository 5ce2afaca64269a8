#pragma once
// The number the tax-document service gave a sale's boleta, handed from the hook that asks for
// it to the receipt printed after it in the same checkout, so that the paper names the
// document's number and not the till's. Thread-safe: checkouts run their hooks side by side.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace pos::checkout {

// The folio the tax-document service issued for a stored sale, as its hook recorded it; 0 while
// the sale has none (the service did not answer, refused, or was never asked).
using IssuedBoletaFolio = std::function<int64_t(const std::string& sale_id)>;

class BoletaFolios {
 public:
  // The service's folio for the sale; 0 when it did not answer or refused.
  void Put(const std::string& sale_id, int64_t folio) {
    std::lock_guard lock(mu_);
    folios_[sale_id] = folio;
  }
  // The folio put for the sale, forgotten once taken; 0 when none was put.
  int64_t Take(const std::string& sale_id) {
    std::lock_guard lock(mu_);
    auto it = folios_.find(sale_id);
    if (it == folios_.end()) return 0;
    const int64_t folio = it->second;
    folios_.erase(it);
    return folio;
  }

 private:
  std::mutex mu_;
  std::map<std::string, int64_t> folios_;
};

}  // namespace pos::checkout
