#include "service/promo/promotion_clock.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace pos::service {

Time PromotionNow() {
  static const char* const file = std::getenv("POS_TEST_CLOCK_FILE");
  if (file == nullptr || *file == '\0') return Time::Now();
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return Time::Now();
  auto set = ParsePlainLocal(line);
  return set ? *set : Time::Now();
}

}  // namespace pos::service
