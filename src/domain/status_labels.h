#pragma once
// What people read for a stored status: a sale's ("Completada", "Abierta", "Anulada") and an
// inventory count's ("Completado", "Borrador"); any other value unchanged. A cashier no longer
// stored, named by the id a shift or a sale keeps: "<id> (cajero eliminado)".
#include <string>
#include <string_view>

namespace pos::domain {

std::string SaleStatusLabel(std::string_view status);
std::string CountStatusLabel(std::string_view status);
std::string RemovedCashierLabel(std::string_view cashier_id);

}  // namespace pos::domain
