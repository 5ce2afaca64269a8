#pragma once
// Which optional post-checkout hooks the configuration asks for and cannot get. Each one logs
// a single warning at start-up and sales complete without it.
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/checkout/boleta_folios.h"
#include "core/checkout/ports.h"
#include "domain/repositories.h"
#include "platform/db/pool.h"

namespace pos::sapsales {
class SalesInFlight;
}

namespace pos::appmodules {

std::vector<std::string> HookWarnings(const config::Config& cfg);

// The tax-document hook of the settings: the non-fiscal document when `dte.dnf_enabled`, else
// the electronic boleta when `dte.enabled` and a client can be made; none otherwise. It keeps
// copies of the `dte` and `company` sections of `cfg` (see live_hooks.h for how a newer record
// reaches the sales). The boleta hook puts each issued folio
// in `folios` (may be null) for the receipt.
std::shared_ptr<checkout::PostCheckoutHook> TaxDocumentHook(
    const config::Config& cfg, std::shared_ptr<domain::OutboxWriter> outbox,
    std::shared_ptr<checkout::BoletaFolios> folios = nullptr);
// Electronic-boleta mode: the service issues the boleta while the sale is checked out, and the
// receipt waits for its number.
bool ElectronicBoletaMode(const config::Config& cfg);

// The ERP invoice hook when `sap.sales.enabled` and a sales client can be made (address,
// company database and user name set); none otherwise. It keeps copies of the ERP sales and
// `company` settings of `cfg` and resolves add-on ids to SKUs through the products of `mt`.
// Each sale is marked in `in_flight` (may be null) while it is posted.
std::shared_ptr<checkout::PostCheckoutHook> ERPInvoiceHook(
    const config::Config& cfg, std::shared_ptr<domain::OutboxWriter> outbox, db::MtDB mt,
    std::shared_ptr<sapsales::SalesInFlight> in_flight = nullptr);

}  // namespace pos::appmodules
