#include "base/id.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fmt/core.h>

#include "base/names.h"
#include "base/text.h"
#include "base/text_kinds.h"

namespace pos {

void RandomBytes(unsigned char* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = getrandom(out + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no randomness means no safe identifiers or secrets: stop
    }
    done += static_cast<size_t>(got);
  }
}

namespace {

// A large sale asks for an id per line, per add-on and per stock movement: the random source is
// read a block at a time instead of once per id. A forked child starts a fresh block, so that it
// never hands out the ids its parent will.
std::atomic<unsigned> fork_generation{0};
void OnFork() {
  fork_generation.fetch_add(1, std::memory_order_relaxed);
}

struct IdBytes {
  unsigned char block[4096];
  size_t used = sizeof block;
  unsigned generation = 0;
};

}  // namespace

std::string NewID() {
  static const bool watching_forks = pthread_atfork(nullptr, nullptr, &OnFork) == 0;
  thread_local IdBytes bytes;
  const unsigned generation = fork_generation.load(std::memory_order_relaxed);
  unsigned char own[16];
  const unsigned char* b = own;
  if (!watching_forks) {
    RandomBytes(own, sizeof own);
  } else {
    if (bytes.used + 16 > sizeof bytes.block || bytes.generation != generation) {
      RandomBytes(bytes.block, sizeof bytes.block);
      bytes.used = 0;
      bytes.generation = generation;
    }
    b = bytes.block + bytes.used;
    bytes.used += 16;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[b[i] >> 4];
    s += kHex[b[i] & 0xF];
  }
  return s;
}

namespace {

// What a refusal quotes of an id: enough to find it, never a whole 10 KB of it.
constexpr size_t kQuotedIdRunes = 40;

std::string Quoted(std::string_view id) {
  std::string_view start = text::TruncateRunes(id, kQuotedIdRunes);
  return start.size() < id.size() ? text::Quote(start) + "…" : text::Quote(id);
}

}  // namespace

std::string RecordIdFault(std::string_view id) {
  if (id.empty()) return "falta el id";
  // The id kind's own rule and words, with the id shown: every door words it the same.
  auto checked = text::CheckKind(text::TextKind::kId, id);
  if (checked && *checked == id) return "";
  const text::KindFault fault = checked ? text::KindFault::kCharacters : checked.error();
  return text::KindRefusal(text::TextKind::kId, fault, "el id " + Quoted(id));
}

std::string TerminalIdFault(std::string_view id) {
  // The one name rule, at an id's length.
  auto name = text::CheckName(id, kMaxIdLength);
  if (name) return "";
  switch (name.error()) {
    case text::NameFault::kCharacters:
      return "tiene caracteres no permitidos en su nombre";
    case text::NameFault::kBlank:
      return "está en blanco";
    case text::NameFault::kTooLong:
      break;
  }
  auto normal = text::NormalName(id);
  return fmt::format("tiene {} caracteres (máximo {})",
                     normal ? text::RuneCount(*normal) : id.size(), kMaxIdLength);
}

}  // namespace pos
