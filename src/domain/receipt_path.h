#pragma once
// Where a sale's receipt page answers: "/pos/receipt/" and the sale id, every byte outside the
// unreserved URL characters percent-escaped. The checkout links to it; printed tickets carry it.
#include <string>
#include <string_view>

namespace pos::domain {

std::string ReceiptPath(std::string_view sale_id);

}  // namespace pos::domain
