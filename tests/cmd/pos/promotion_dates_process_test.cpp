// A promotion's dates through the real executable on a till in America/Santiago: a promotion of
// one day that is a clock-change day (the 25-hour 3 April 2027, the 23-hour 5 September 2027)
// runs that whole local day, the console's list and editor show the dates as typed, and saving
// the editor unchanged changes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

class PromotionDatesProcess : public ConsoleFolder {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    ::setenv("TZ", "America/Santiago", 1);  // the executable inherits it
    ConsoleFolder::SetUp();
  }
  void TearDown() override {
    ConsoleFolder::TearDown();
    if (old_tz_)
      ::setenv("TZ", old_tz_->c_str(), 1);
    else
      ::unsetenv("TZ");
  }
  std::vector<std::string> Bounds(const std::string& id) {
    return {Texts("pos-mt.db", "SELECT valid_from FROM promotions WHERE id = '" + id + "'").at(0),
            Texts("pos-mt.db", "SELECT valid_until FROM promotions WHERE id = '" + id + "'").at(0)};
  }

 private:
  std::optional<std::string> old_tz_;
};

TEST_F(PromotionDatesProcess, ClockChangeDaysRunWholeAndSurviveTheEditor) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);
  struct Case {
    std::string day;
    std::string stored_from;
    std::string stored_until;
  } cases[] = {
      // 25 hours: the repeated hour 23:00-23:59:59 -04 is part of the day.
      {"2027-04-03", "2027-04-03 00:00:00 -0300 -03", "2027-04-03 23:59:59 -0400 -04"},
      // 23 hours: midnight never shows; the day ends at its own 23:59:59.
      {"2027-09-05", "2027-09-05 01:00:00 -0300 -03", "2027-09-05 23:59:59 -0300 -03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    const std::string name = "Cambio " + c.day;
    const std::string form = "name=Cambio+" + c.day +
                             "&type=percentage&value=10&valid_from=" + c.day +
                             "&valid_until=" + c.day + "&is_active=on";
    Answer made = Send(port_, "POST", "/admin/promotions/create", form, root);
    ASSERT_EQ(made.status, 303) << made.body;
    const std::string id =
        Texts("pos-mt.db", "SELECT id FROM promotions WHERE name = '" + name + "'").at(0);
    const std::vector<std::string> stored = Bounds(id);
    EXPECT_EQ(stored[0], c.stored_from);
    EXPECT_EQ(stored[1], c.stored_until);

    // The list shows the day typed, from and until.
    const std::string list = Send(port_, "GET", "/admin?section=promotions", "", root).body;
    EXPECT_NE(list.find(c.day + " — " + c.day), std::string::npos) << list;

    // The editor's form takes the first ten characters of each date in the page's data, as its
    // script does, and sends them back unchanged.
    const std::string page = Send(port_, "GET", "/admin/promotions/edit/" + id, "", root).body;
    const std::string from = Find(page, "\"valid_from\":\"([0-9-]{10})");
    const std::string until = Find(page, "\"valid_until\":\"([0-9-]{10})");
    EXPECT_EQ(from, c.day) << page;
    EXPECT_EQ(until, c.day) << page;
    Answer saved = Send(port_, "POST", "/admin/promotions/edit/" + id,
                        "name=Cambio+" + c.day + "&type=percentage&value=10&valid_from=" + from +
                            "&valid_until=" + until + "&is_active=on",
                        root);
    ASSERT_EQ(saved.status, 303) << saved.body;
    EXPECT_EQ(Bounds(id), stored);
  }

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

}  // namespace
}  // namespace pos::process
