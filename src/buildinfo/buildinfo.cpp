/*
 * Turns four compile-time macros into a build record and its JSON text; a macro the build leaves
 * undefined gets a default, so no build flags are required.
 */
#include "buildinfo/buildinfo.h"

#include "base/json.h"

#ifndef POS_BUILD_VERSION
#define POS_BUILD_VERSION "dev"
#endif
#ifndef POS_BUILD_COMMIT
#define POS_BUILD_COMMIT ""
#endif
#ifndef POS_BUILD_DATE
#define POS_BUILD_DATE ""
#endif
#ifndef POS_BUILD_CHANNEL
#define POS_BUILD_CHANNEL ""
#endif

namespace pos::buildinfo {

Info Get() {
  Info i{POS_BUILD_VERSION, POS_BUILD_COMMIT, POS_BUILD_DATE, POS_BUILD_CHANNEL};
  // Covers a version macro defined as an empty string, which the #ifndef default misses.
  if (i.version.empty()) i.version = "dev";
  return i;
}

std::string ToJSON(const Info& info) {
  json::Value v = json::Value::object();
  v["version"] = info.version;
  if (!info.commit.empty()) v["commit"] = info.commit;
  if (!info.build_date.empty()) v["build_date"] = info.build_date;
  if (!info.channel.empty()) v["channel"] = info.channel;
  return json::Write(v);
}

}  // namespace pos::buildinfo
