#pragma once
// Which tax documents a till issues.
#include <cstdint>

namespace pos::config {

// The document types a till issues, the only ones a centre takes: 39 (boleta electrónica) and
// 41 (boleta no afecta o exenta electrónica). The settings form takes no other; one in
// setup.json is taken as 39 at load.
bool IsTillDocumentType(int64_t type);

}  // namespace pos::config
