#include "base/error.h"

#include <gtest/gtest.h>

namespace pos {
namespace {

const Error& Sentinel() {
  static const Error e("sql: no rows in result set");
  return e;
}

TEST(Error, WrapPutsContextInFrontAndKeepsIdentity) {
  Error wrapped = Error::Wrap("querying products", Sentinel());
  EXPECT_EQ(wrapped.Message(), "querying products: sql: no rows in result set");
  EXPECT_TRUE(wrapped.Is(Sentinel()));
  Error twice = Error::Wrap("loading", wrapped);
  EXPECT_TRUE(twice.Is(Sentinel()));
  // Same text is not the same error.
  Error lookalike("sql: no rows in result set");
  EXPECT_FALSE(lookalike.Is(Sentinel()));
  EXPECT_FALSE(Error::Wrap("x", lookalike).Is(Sentinel()));
}

TEST(Error, ResultCarriesValueOrError) {
  auto f = [](bool ok) -> Result<int> {
    if (!ok) return Fail("creando cipher", Error("bad key"));
    return 7;
  };
  EXPECT_EQ(*f(true), 7);
  ASSERT_FALSE(f(false));
  EXPECT_EQ(f(false).error().Message(), "creando cipher: bad key");
}

}  // namespace
}  // namespace pos

#include <regex>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "base/id.h"

namespace pos {
namespace {

TEST(NewID, FormatAndUniqueness) {
  std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = NewID();
    ASSERT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// Ids come from a block of random bytes kept per thread: a forked child must not hand out the
// ids its parent hands out next.
TEST(NewID, ForkedChildDoesNotRepeatTheParentsIds) {
  (void)NewID();  // the block is filled before the fork
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = NewID();
    (void)!::write(fds[1], id.data(), id.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  const std::string mine = NewID();
  std::string theirs(36, '\0');
  ASSERT_EQ(::read(fds[0], theirs.data(), theirs.size()), 36);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_NE(theirs, mine);
}

}  // namespace
}  // namespace pos
