#pragma once
// What people read for a stored status: a sale's ("Completada", "Abierta", "Anulada") and an
// inventory count's ("Completado", "Borrador"); any other value unchanged.
#include <string>
#include <string_view>

namespace pos::domain {

std::string SaleStatusLabel(std::string_view status);
std::string CountStatusLabel(std::string_view status);

}  // namespace pos::domain
