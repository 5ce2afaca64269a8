#pragma once
// JSON forms of the tax-document records, in the exact bytes the service reads: keys in the
// order of the records, members marked "omitted when empty" left out when zero, false or empty,
// `Items` always written (an empty list as []), `Exento` only when true. Answers are read as the
// service writes them: keys matched exactly, then without regard to case; unknown keys
// ignored; null or missing read as empty. Used by the dte library and its tests only.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "dte/records.h"

namespace pos::dte {

json::Value ToValue(const EmitirRequest& r);
std::string Encode(const EmitirRequest& r);
std::string Encode(const ReenviarRequest& r);

// A body that is not one JSON object (or null), or a member of the wrong type, fails with the
// decoder's message.
Status Decode(std::string_view body, EmitirResponse& out);
Status Decode(std::string_view body, PingResponse& out);
Status Decode(std::string_view body, ReenviarResponse& out);

}  // namespace pos::dte
