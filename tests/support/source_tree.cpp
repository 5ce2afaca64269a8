/*
 * Walks src/ recursively, loads each .cpp and .h file whole and looks for the words as plain,
 * case-sensitive text, so a match inside a comment or a longer identifier counts too.
 */
#include "support/source_tree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pos::testing {

std::vector<std::string> SourcesMentioning(const std::vector<std::string>& words) {
  namespace fs = std::filesystem;
  const fs::path root = POS_SOURCE_ROOT;
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    for (const std::string& word : words) {
      if (body.find(word) == std::string::npos) continue;
      found.push_back(fs::relative(entry.path(), root).generic_string());
      // One hit is enough; going on could list the file twice.
      break;
    }
  }
  // Directory order is unspecified, so sorting keeps results comparable.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace pos::testing
