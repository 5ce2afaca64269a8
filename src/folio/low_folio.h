#pragma once
// Who is told that the folio range is running low. The e-mail notifications implement it; the
// sale service decides when to call it.
#include "folio/caf.h"

namespace pos::folio {

class LowFolioNotifier {
 public:
  virtual ~LowFolioNotifier() = default;
  // Must return at once (sending happens elsewhere); `range` is a copy of the record.
  virtual void NotifyLowFolios(const CAF& range) = 0;
};

}  // namespace pos::folio
