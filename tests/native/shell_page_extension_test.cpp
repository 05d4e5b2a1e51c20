// The web process module the program carries: written once per build into a folder named by its
// bytes, rewritten when damaged, and the folders of other builds removed, so that the web view
// never loads a module that does not match the program, nor one beside it; links and folders of
// other users in the cache are never followed into.
#include "shell/host/page_extension.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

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

// What the web process would load: the folder's entries, each a regular file of this user.
void expect_only_the_module(const fs::path& folder) {
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode)) << "the folder is a link or no folder";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"libcorvane-page.so"});
  const fs::path file = folder / "libcorvane-page.so";
  ASSERT_EQ(::lstat(file.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode)) << "the module is a link or no file";
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(read_file(file), module_bytes());
}

// A folder outside the cache, standing for whatever a planted link points at.
struct Elsewhere {
  explicit Elsewhere(const fs::path& path) : path(path) {
    fs::create_directories(path / "0123456789abcdef");
    write_file(path / "keep.txt", "the user's own");
    write_file(path / "0123456789abcdef" / "libcorvane-page.so", "an older build");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  void expect_untouched() const {
    EXPECT_EQ(read_file(path / "keep.txt"), "the user's own");
    EXPECT_EQ(read_file(path / "0123456789abcdef" / "libcorvane-page.so"), "an older build");
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  fs::path path;
};

TEST(PageExtension, RefusesAFolderOfAllBuildsThatIsALink) {
  TempDir temp;
  const Elsewhere victim(temp.path() / "victim");
  const fs::path cache = temp.path() / "cache";
  fs::create_directories(cache);
  fs::create_directory_symlink(victim.path, cache / "page-extension");

  auto refused = install_page_extension(cache);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("symbolic link"), std::string::npos) << refused.error();
  victim.expect_untouched();
  EXPECT_TRUE(fs::is_symlink(cache / "page-extension"));
}

TEST(PageExtension, RefusesAFolderOfAllBuildsOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  TempDir cache;
  const fs::path root = cache.path() / "page-extension";
  fs::create_directories(root / "0123456789abcdef");
  ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);

  auto refused = install_page_extension(cache.path());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("another user"), std::string::npos) << refused.error();
  EXPECT_TRUE(fs::exists(root / "0123456789abcdef"));
}

// Whatever was planted in or for the module's folder, the web process gets the one module, and
// what a planted link points at is left as it was.
TEST(PageExtension, TheModulesFolderEndsWithTheModuleAlone) {
  struct Case {
    const char* label;
    std::function<void(const fs::path& folder, const fs::path& elsewhere)> plant;
  };
  const Case cases[] = {
      {"a foreign module beside the genuine one",
       [](const fs::path& folder, const fs::path&) { write_file(folder / "evil.so", "ELF"); }},
      {"a foreign folder beside the genuine one",
       [](const fs::path& folder, const fs::path&) {
         write_file(folder / "more" / "evil.so", "ELF");
       }},
      {"the genuine bytes through a link",
       [](const fs::path& folder, const fs::path& elsewhere) {
         write_file(elsewhere / "libcorvane-page.so", module_bytes());
         fs::remove(folder / "libcorvane-page.so");
         fs::create_symlink(elsewhere / "libcorvane-page.so", folder / "libcorvane-page.so");
       }},
      {"the folder a link to one holding the module and more",
       [](const fs::path& folder, const fs::path& elsewhere) {
         write_file(elsewhere / "libcorvane-page.so", module_bytes());
         write_file(elsewhere / "evil.so", "ELF");
         fs::remove_all(folder);
         fs::create_directory_symlink(elsewhere, folder);
       }},
      {"a file in the folder's place",
       [](const fs::path& folder, const fs::path&) {
         fs::remove_all(folder);
         write_file(folder, "in the way");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir temp;
    const Elsewhere victim(temp.path() / "victim");
    auto folder = install_page_extension(temp.path() / "cache");
    ASSERT_TRUE(folder.ok()) << folder.error();
    c.plant(*folder, victim.path);

    auto again = install_page_extension(temp.path() / "cache");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, *folder);
    expect_only_the_module(*folder);
    victim.expect_untouched();
  }
}

TEST(PageExtension, RemovesOnlyWhatIsNamedLikeAnotherBuild) {
  TempDir temp;
  const Elsewhere victim(temp.path() / "victim");
  const fs::path root = temp.path() / "cache" / "page-extension";
  write_file(root / "fedcba9876543210" / "libcorvane-page.so", "an older build");
  fs::create_directory_symlink(victim.path, root / "00112233445566ff");
  write_file(root / "notes.txt", "kept");
  write_file(root / "0123456789ABCDEF" / "x", "not a name this program gives");
  write_file(root / "0123456789abcde" / "x", "one digit short");
  fs::permissions(root, fs::perms::all);

  auto folder = install_page_extension(temp.path() / "cache");
  ASSERT_TRUE(folder.ok()) << folder.error();
  expect_only_the_module(*folder);
  EXPECT_FALSE(fs::exists(root / "fedcba9876543210"));
  EXPECT_FALSE(fs::is_symlink(root / "00112233445566ff"));
  victim.expect_untouched();
  EXPECT_EQ(read_file(root / "notes.txt"), "kept");
  EXPECT_TRUE(fs::exists(root / "0123456789ABCDEF" / "x"));
  EXPECT_TRUE(fs::exists(root / "0123456789abcde" / "x"));
  EXPECT_EQ(fs::status(root).permissions(), fs::perms::owner_all);
}

}  // namespace
}  // namespace corvane::shell
