// The till with the promotions' clock read from a file, for process tests that move a
// promotion's date or hour without waiting for the wall clock: the same code as `pos`, started
// the same way, with one other source of time set before it starts. The file named by
// POS_CLOCKED_FILE holds a local time "2006-01-02 15:04:05", read anew at each call; while it
// is missing or does not read, the system's clock. Only this test program reads it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/time.h"
#include "cmd/pos/entry.h"
#include "service/promo/promotion_clock.h"

namespace {

const char* g_clock_file = nullptr;

pos::Time FileClock() {
  std::ifstream in(g_clock_file);
  std::string line;
  if (!std::getline(in, line)) return pos::Time::Now();
  auto set = pos::ParsePlainLocal(line);
  return set ? *set : pos::Time::Now();
}

}  // namespace

int main(int argc, char** argv) {
  g_clock_file = std::getenv("POS_CLOCKED_FILE");
  if (g_clock_file != nullptr && *g_clock_file != '\0') {
    pos::service::SetPromotionClockSource(&FileClock);
    std::fprintf(stderr, "reloj de promociones de prueba: %s\n", g_clock_file);
  }
  return pos::app::Main(argc, argv);
}
