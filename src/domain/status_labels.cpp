/*
 * Maps stored status codes to Spanish words by exact comparison, so a code in another letter case
 * is shown as stored.
 */
#include "domain/status_labels.h"

#include "domain/enums.h"

namespace pos::domain {

std::string SaleStatusLabel(std::string_view status) {
  if (status == kSaleStatusCompleted) return "Completada";
  if (status == kSaleStatusOpen) return "Abierta";
  if (status == kSaleStatusVoided) return "Anulada";
  return std::string(status);
}

std::string CountStatusLabel(std::string_view status) {
  if (status == kCountStatusCompleted) return "Completado";
  if (status == kCountStatusDraft) return "Borrador";
  return std::string(status);
}

// The id is copied into the result, which does not depend on the caller's buffer.
std::string RemovedCashierLabel(std::string_view cashier_id) {
  return std::string(cashier_id) + " (cajero eliminado)";
}

}  // namespace pos::domain
