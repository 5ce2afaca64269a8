/*
 * Reads configuration files so that an unusable one is renamed and logged instead of lost, and
 * supplies the path cleaning and the write lock that their savers share. ReadSideFile reports
 * through its state whether the path is free to write again.
 */
#include "config/side_files.h"

#include <cerrno>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "base/time.h"

namespace pos::config {

std::mutex& FileWriteMutex() {
  // A function-local static is built on first use, thread-safely, so it is ready even for callers
  // in other static initialisers.
  static std::mutex m;
  return m;
}

std::string CleanPath(const std::string& p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string seg = p.substr(i, j - i);
    i = j + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // "a/../../b" drops a, keeps the second ".." and gives "../b"; in a rooted path a surplus
      // ".." vanishes, so "/../b" gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(seg);
      }
      continue;
    }
    parts.push_back(std::move(seg));
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

SideFile ReadSideFile(const std::string& path) {
  if (!files::Exists(path)) return {};
  auto text = files::Read(path);
  if (!text) return {MoveAsideBad(path, text.error()) ? SideFile::kSetAside : SideFile::kStuck, ""};
  return {SideFile::kRead, std::move(*text)};
}

bool MoveAsideBad(const std::string& path, const Error& why) {
  auto moved = files::MoveAside(path, Time::Now());
  if (!moved) {
    log::Printf("[config] {} no se pudo leer ({}) ni apartar: {}", path, why.Message(),
                moved.error().Message());
    return false;
  }
  log::Printf("[config] {} no se pudo leer ({}); se guardó aparte como {}", path, why.Message(),
              *moved);
  return true;
}

}  // namespace pos::config
