/*
 * Writes one file twice in a temporary folder named after the process id, then checks its content,
 * its mode and the name it gets when moved aside.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace pos::files {
namespace {

TEST(Files, AtomicWriteSetsModeAndReplaces) {
  auto dir = std::filesystem::temp_directory_path() / ("pos-files-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "setup.json").string();
  ASSERT_TRUE(WriteAtomic(path, "one", 0600));
  ASSERT_TRUE(WriteAtomic(path, "two", 0600));
  EXPECT_EQ(*Read(path), "two");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that stat returns together with the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  auto moved = MoveAside(path, Time::FromCivil({2025, 3, 1, 14, 3, 27, 0}, 0, "UTC"));
  ASSERT_TRUE(moved);
  // The suffix comes from the given time: 14:03:27 becomes 140327.
  EXPECT_EQ(*moved, path + ".bad-20250301-140327");
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(Read(path));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pos::files
