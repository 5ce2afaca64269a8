#pragma once
// The fourteen example promotions the back office can restore: one or more of every promotion
// kind, all inactive, valid for one calendar year from the moment of the reset.
#include <cstdint>
#include <functional>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/promotions.h"

namespace pos::service {

// The same wall-clock moment one calendar year later, the date normalised as calendar
// arithmetic does (29 February becomes 1 March).
Time PlusOneYear(const Time& t);

// Each record gets a new id; valid from `now` to `now` plus one calendar year (29 February
// runs to 1 March); created and updated at `now`.
std::vector<domain::Promotion> DefaultPromotionCatalog(const Time& now);

// Replaces every stored promotion by the given list in one transaction and gives the number
// removed; a failure changes nothing. The promotion store provides it.
using ReplaceAllPromotions =
    std::function<pos::Result<int64_t>(const std::vector<domain::Promotion>& promotions)>;

struct PromotionResetCounts {
  int64_t deleted = 0;
  int64_t created = 0;
};

// Every stored promotion is replaced by the defaults built at `now`, all or nothing: on
// failure the previous promotions stay and the store's error comes back unchanged.
pos::Result<PromotionResetCounts> ResetPromotionsToDefaults(const ReplaceAllPromotions& replace_all,
                                                            const Time& now);

}  // namespace pos::service
