#pragma once
// The server's own sources, for tests that hold a rule over every place that does one kind of
// thing (every file that writes a workbook, every file that lays out paper).
#include <string>
#include <vector>

namespace pos::testing {

// The files under src/ (paths relative to the repository, "src/service/report/workbook.cpp")
// whose text holds any of `words`, sorted.
std::vector<std::string> SourcesMentioning(const std::vector<std::string>& words);

}  // namespace pos::testing
