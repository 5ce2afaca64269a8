#pragma once
// Record identifiers: 16 random bytes as lower-case hex in groups of 8-4-4-4-12.
#include <string>

namespace pos {

std::string NewID();
// Fills `out` with `n` bytes from the system's cryptographic random source.
void RandomBytes(unsigned char* out, size_t n);

}  // namespace pos
