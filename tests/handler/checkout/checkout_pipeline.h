#pragma once
// The checkout as the program wires it, over a till's databases: pricing steps, the manual
// payment processor and the sale service storing into SQLite with folios from caf.json.
#include <memory>
#include <string>

#include "base/error.h"
#include "core/checkout/ports.h"
#include "handler/checkout/pricing_preview.h"
#include "handler/pos/till.h"

namespace pos::handler::testing {

struct CheckoutPipeline {
  std::shared_ptr<checkout::Service> service;
  PricingSteps pricing;  // the steps the service runs
};

// `caf_path` is the till's folio file.
Result<CheckoutPipeline> BuildCheckoutPipeline(const Till& till, const std::string& caf_path);

}  // namespace pos::handler::testing
