#pragma once
// The server's whole route table, in registration order: the module that registers each
// pattern, its method ("" for any: the operation checks methods itself), the access guard the
// path falls under and the operation behind it. Routes whose screens are not part of the build
// yet are listed all the same: the table is what the finished server answers.
#include <string>
#include <vector>

namespace pos::testing {

enum class Guard { kNone, kAdmin, kPanel, kBackup, kWipe };

struct RouteRow {
  const char* module;
  const char* method;
  const char* pattern;
  Guard guard;
  const char* operation;
};

const std::vector<RouteRow>& RouteTable();

}  // namespace pos::testing
