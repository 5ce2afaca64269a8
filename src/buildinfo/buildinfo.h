#pragma once
// The build record, fixed when the executable is built.
#include <string>

namespace pos::buildinfo {

struct Info {
  std::string version;
  std::string commit;
  std::string build_date;
  std::string channel;
};

// Assembled from the values compiled in; "dev" when the build set no version.
Info Get();
// {"version":..., "commit":..., "build_date":..., "channel":...}, the last three left out when
// empty.
std::string ToJSON(const Info& info);

}  // namespace pos::buildinfo
