#pragma once
// The sales panel's summary rows: per day (and hour, branch, terminal) the completed sales, their
// lines per product, payments per method, promotions per name and the product sets of the
// sales, plus every branch and terminal name ever stored. Triggers keep them in the writing
// transaction, whoever writes; a file that lacks them gets them filled from its sales.
#include "base/error.h"
#include "platform/db/conn.h"

namespace pos::db {

// Creates the summaries a file lacks and remakes triggers of another version; a file that holds
// them as this version makes them is only read (a start with nothing to change writes nothing).
Status EnsurePanelSummaries(Conn& c);

// Drops the summaries and their triggers, in one transaction: a bulk load then runs at the pace
// of plain inserts, and the next upgrade (EnsurePanelSummaries) fills them from the stored sales.
Status DropPanelSummaries(Conn& c);

}  // namespace pos::db
