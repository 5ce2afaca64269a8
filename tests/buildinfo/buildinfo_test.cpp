/*
 * Checks that build details become JSON with the keys of empty fields left out, and that the
 * running build reports a version.
 */
#include "buildinfo/buildinfo.h"

#include <gtest/gtest.h>

namespace pos::buildinfo {
namespace {

TEST(BuildInfo, JSONLeavesEmptyFieldsOut) {
  EXPECT_EQ(ToJSON({"202607v1.10", "", "2026-07-03T01:32:18-04:00", "production"}),
            R"({"version":"202607v1.10","build_date":"2026-07-03T01:32:18-04:00","channel":"production"})");
  EXPECT_EQ(ToJSON({"dev", "", "", ""}), R"({"version":"dev"})");
  EXPECT_FALSE(Get().version.empty());
}

}  // namespace
}  // namespace pos::buildinfo
