// The web process module the program carries: written once per build into a folder named by its
// bytes, rewritten when damaged, and the folders of other builds removed, so that the web view
// never loads a module that does not match the program.
#include "shell/host/page_extension.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.hpp"

namespace corvane::shell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::string module_bytes() {
  auto bytes = decompress(page_extension_files().front());
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : std::string();
}

ino_t inode_of(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(PageExtension, IsWrittenOnceIntoAFolderOfItsOwn) {
  ASSERT_EQ(page_extension_files().size(), 1u);
  TempDir cache;
  const std::string bytes = module_bytes();
  ASSERT_GT(bytes.size(), 1000u);
  // An ELF shared object: what the web process can load.
  EXPECT_EQ(bytes.substr(0, 4),
            "\x7F"
            "ELF");

  auto folder = install_page_extension(cache.path());
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder->parent_path(), cache.path() / "page-extension");
  const fs::path file = *folder / "libcorvane-page.so";
  EXPECT_EQ(read_file(file), bytes);
  // Nothing else in the folder: the web view loads every module it finds there.
  EXPECT_EQ(std::distance(fs::directory_iterator(*folder), fs::directory_iterator()), 1);

  // A second start finds the same bytes and leaves the file alone.
  const auto written = inode_of(file);
  auto again = install_page_extension(cache.path());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *folder);
  EXPECT_EQ(inode_of(file), written);
}

TEST(PageExtension, ReplacesADamagedModuleAndRemovesOtherBuilds) {
  TempDir cache;
  const fs::path root = cache.path() / "page-extension";
  auto folder = install_page_extension(cache.path());
  ASSERT_TRUE(folder.ok()) << folder.error();
  const fs::path file = *folder / "libcorvane-page.so";
  std::string damaged = module_bytes();
  damaged[damaged.size() / 2] ^= 0x5A;
  write_file(file, damaged);
  write_file(root / "0123456789abcdef" / "libcorvane-page.so", "an older build");

  auto repaired = install_page_extension(cache.path());
  ASSERT_TRUE(repaired.ok()) << repaired.error();
  EXPECT_EQ(*repaired, *folder);
  EXPECT_EQ(read_file(file), module_bytes());
  EXPECT_FALSE(fs::exists(root / "0123456789abcdef"));
}

TEST(PageExtension, SaysWhyItCouldNotBeWritten) {
  TempDir cache;
  // A file where the folder would go.
  write_file(cache.path() / "page-extension", "in the way");
  auto refused = install_page_extension(cache.path());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("Could not create"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace corvane::shell
