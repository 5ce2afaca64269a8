#pragma once
// Helpers shared by the writers and readers of the configuration files.
#include <mutex>
#include <string>

#include "base/error.h"

namespace pos::config {

// Held around every write of setup.json, sap.json and asistente.json, so overlapping saves
// reach the disk one after the other.
std::mutex& FileWriteMutex();

// Lexical path cleaning: duplicate slashes, "." and resolvable ".." removed; "" becomes ".".
std::string CleanPath(const std::string& p);

struct SideFile {
  enum State {
    kMissing,   // no such file
    kRead,      // `text` holds its content
    kSetAside,  // it could not be read and was moved aside
    kStuck,     // it could not be read and could not be moved aside either: do not overwrite it
  } state = kMissing;
  std::string text;
};
// Reads a side file; an existing file that cannot be read is moved aside (MoveAsideBad).
SideFile ReadSideFile(const std::string& path);
// Keeps an unusable file as NAME.bad-YYYYMMDD-HHMMSS and logs it; a later write then never
// overwrites what the operator may still need. Returns false when the move failed.
bool MoveAsideBad(const std::string& path, const Error& why);

}  // namespace pos::config
