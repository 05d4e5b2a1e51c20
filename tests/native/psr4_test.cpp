// PSR-4 prefixes from composer.json and class names to files, longest prefix first; only
// qualified class names can name a file.
#include <gtest/gtest.h>

#include "commands/scanner/psr4.hpp"
#include "test_support.hpp"

namespace corvane::scanner {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(ReadPsr4Map, FoldersAndListsOfFolders) {
  // A list of folders is as valid as one folder; items that are not texts are left out, and a
  // list without any folder gives no entry.
  EXPECT_EQ(read_psr4_map(R"({"autoload": {"psr-4": {"App\\": "app/", "Lib\\": ["a/", 7, "b/"],
            "Db\\": "database/", "None\\": [], "Odd\\": 3}},
            "autoload-dev": {"psr-4": {"Tests\\": "tests/"}}})"),
            (Psr4Map{{"App\\", {"app/"}}, {"Db\\", {"database/"}}, {"Lib\\", {"a/", "b/"}}}));
  EXPECT_EQ(read_psr4_map("not json"), Psr4Map{});
  EXPECT_EQ(read_psr4_map(R"({"autoload": {"psr-4": ["app/"]}})"), Psr4Map{});
  EXPECT_EQ(read_psr4_map(R"({"autoload": []})"), Psr4Map{});
}

TEST(ReadAutoloadFiles, RelativeFilesInsideTheProject) {
  using Files = std::vector<std::string>;
  EXPECT_EQ(read_autoload_files(R"({"autoload": {"files": ["app/helpers.php", 3,
            "/etc/passwd", "../outside.php", "app/../../up.php", "", "bootstrap/helpers.php"]},
            "autoload-dev": {"files": ["tests/helpers.php"]}})"),
            (Files{"app/helpers.php", "bootstrap/helpers.php"}));
  EXPECT_EQ(read_autoload_files(R"({"autoload": {"files": "app/helpers.php"}})"), Files{});
  EXPECT_EQ(read_autoload_files("not json"), Files{});
}

TEST(ClassToPhpPath, LongestPrefixFirstAndCanonical) {
  TempDir project;
  const auto root = std::filesystem::canonical(project.path());
  write_file(root / "app/Http/Controllers/UserController.php", "<?php");
  write_file(root / "app/Admin/Http/OnlyInApp.php", "<?php");
  write_file(root / "modules/admin/Http/PageController.php", "<?php");
  write_file(root / "app/lication/Boot.php", "<?php");
  write_file(root / "src/Closure.php", "<?php");
  const Psr4Map map{{"App\\", {"app/"}}, {"App\\Admin\\", {"modules/admin/"}}};
  const std::string folder = project.path().string();

  const struct {
    const char* class_name;
    Psr4Map map;
    std::optional<std::filesystem::path> path;
  } cases[] = {
      {"App\\Http\\Controllers\\UserController", map,
       root / "app/Http/Controllers/UserController.php"},
      {"App\\Http\\Controllers\\Missing", map, std::nullopt},
      {"App\\Admin\\Http\\PageController", map, root / "modules/admin/Http/PageController.php"},
      {"App\\Admin\\Http\\OnlyInApp", map, root / "app/Admin/Http/OnlyInApp.php"},
      {"app\\Http\\Controllers\\UserController", map, std::nullopt},
      {"Application\\Boot", Psr4Map{{"App", {"app/"}}}, root / "app/lication/Boot.php"},
      // Without its trailing backslash the rest starts with a separator; it stays in app/.
      {"App\\Http\\Controllers\\UserController", Psr4Map{{"App", {"app/"}}},
       root / "app/Http/Controllers/UserController.php"},
      {"Closure", Psr4Map{{"", {"src/"}}, {"App\\", {"app/"}}}, root / "src/Closure.php"},
      {"Closure", map, std::nullopt},
      // A prefix's folders in their order: the first that holds the file wins.
      {"App\\Http\\Controllers\\UserController",
       Psr4Map{{"App\\", {"src/", "modules/admin/", "app/"}}},
       root / "app/Http/Controllers/UserController.php"},
      {"App\\Http\\PageController", Psr4Map{{"App\\", {"modules/admin/", "app/Admin/"}}},
       root / "modules/admin/Http/PageController.php"},
      {"App\\Http\\OnlyInApp", Psr4Map{{"App\\", {"modules/admin/", "app/Admin/"}}},
       root / "app/Admin/Http/OnlyInApp.php"},
      // Not qualified names: nothing outside the prefix folders can be reached.
      {"App\\..\\..\\etc\\passwd", map, std::nullopt},
      {"App\\Http/../../secret", map, std::nullopt},
      {"\\App\\Http\\Controllers\\UserController", Psr4Map{{"", {"app/"}}}, std::nullopt},
      {"App\\\\Http", map, std::nullopt},
      {"App\\1Http\\X", map, std::nullopt},
      {"", map, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = class_to_php_path(c.class_name, c.map, folder);
    if (!c.path) {
      EXPECT_FALSE(found.has_value()) << c.class_name << " -> " << found.value_or("");
    } else {
      EXPECT_EQ(found, c.path->string()) << c.class_name;
    }
  }
  const std::string with_nul = std::string("App\\Http\\Controllers\\UserController\0x", 38);
  EXPECT_FALSE(class_to_php_path(with_nul, map, folder).has_value());
}

TEST(IsQualifiedClassName, IdentifiersJoinedBySingleBackslashes) {
  for (const char* good : {"App\\Http\\X", "X", "_a\\b1", "Ünicode\\Klasse"}) {
    EXPECT_TRUE(is_qualified_class_name(good)) << good;
  }
  for (const char* bad : {"", "\\X", "X\\", "a/b", "a..b", "a.b", "a b", "a\\\\b", "9a", "@x"}) {
    EXPECT_FALSE(is_qualified_class_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace corvane::scanner
