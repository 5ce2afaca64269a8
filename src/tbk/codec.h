#pragma once
// JSON forms of the bridge records. Requests are written with every key (a zero commerce code
// left out); answers are read as the bridge writes them (keys matched exactly, then without
// regard to case; unknown keys ignored; null or missing read as empty) and written back with
// the keys marked "when not empty" left out.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tbk/records.h"

namespace pos::tbk {

std::string Encode(const SaleRequest& r);
std::string Encode(const MulticodeSaleRequest& r);
std::string Encode(const RefundRequest& r);
std::string Encode(const DetailsRequest& r);

// A value of the wrong type or a body that is not one JSON document fails; a date-time that is
// not RFC 3339 text reads as absent.
Status Decode(std::string_view body, SaleResponse& out);
Status Decode(std::string_view body, RefundResponse& out);
Status Decode(std::string_view body, CloseResponse& out);
Status Decode(std::string_view body, TotalsResponse& out);
Status Decode(std::string_view body, std::vector<DetailResponse>& out);
Status Decode(std::string_view body, HealthResponse& out);
Status Decode(std::string_view body, PollResponse& out);
Status Decode(std::string_view body, ErrorResponse& out);
Status Decode(std::string_view body, IntermediateEvent& out);

std::string ToJSON(const SaleResponse& r);
std::string ToJSON(const RefundResponse& r);
std::string ToJSON(const CloseResponse& r);
std::string ToJSON(const TotalsResponse& r);
std::string ToJSON(const std::vector<DetailResponse>& r);
std::string ToJSON(const HealthResponse& r);
std::string ToJSON(const PollResponse& r);
// {"time": RFC 3339 text, "response_code": n, "response_message": text}.
std::string ToJSON(const IntermediateEvent& e);

}  // namespace pos::tbk
