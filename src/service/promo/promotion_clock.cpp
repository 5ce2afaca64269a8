/*
 * Gives the promotions' time from a swappable atomic function pointer, or from Time::Now() while
 * that is null.
 */
#include "service/promo/promotion_clock.h"

#include <atomic>

namespace pos::service {

namespace {
std::atomic<PromotionClockSource> g_source{nullptr};
}  // namespace

Time PromotionNow() {
  // Loaded once, so a change between the test and the call cannot lead to calling null.
  const PromotionClockSource source = g_source.load(std::memory_order_acquire);
  return source != nullptr ? source() : Time::Now();
}

void SetPromotionClockSource(PromotionClockSource source) {
  g_source.store(source, std::memory_order_release);
}

}  // namespace pos::service
