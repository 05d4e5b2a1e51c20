// The host configuration built into the program, and what a damaged document answers.
#include <gtest/gtest.h>

#include "shell/host/embedded_files.hpp"
#include "shell/host/host_config.hpp"
#include "support/app_data_dir.hpp"
#include "test_support.hpp"

namespace corvane::shell {
namespace {

TEST(HostConfig, BuiltInDocumentDescribesTheProgram) {
  // The values checked here come from the built-in document, so a change to host.json must be
  // matched by a change to this test.
  auto config = build_host_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->identity.product_name, "Corvane");
  EXPECT_EQ(config->identity.version, "0.11.0");
  EXPECT_EQ(config->identity.identifier, kAppIdentifier);
  EXPECT_EQ(config->identity.description, "A Laravel-aware API client");

  const WindowConfig& w = config->window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1200, 800));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(900, 600));
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(w.background, "#1f1f23");
  EXPECT_FALSE(w.zoom_hotkeys);

  // cli[0] is sync and cli[1] is path; the Facilities tests parse -s and -p against this order.
  ASSERT_EQ(config->cli.size(), 2u);
  EXPECT_EQ(config->cli[0].name, "sync");
  EXPECT_EQ(config->cli[0].short_name, "s");
  EXPECT_FALSE(config->cli[0].takes_value);
  EXPECT_EQ(config->cli[0].description, "Silently sync routes for a Laravel project");
  EXPECT_EQ(config->cli[1].name, "path");
  EXPECT_EQ(config->cli[1].short_name, "p");
  EXPECT_TRUE(config->cli[1].takes_value);
  EXPECT_EQ(config->cli[1].description, "Path to the Laravel project (defaults to cwd)");

  EXPECT_EQ(config->sql_preload, std::vector<std::string>{"sqlite:corvane.db"});
  ASSERT_EQ(config->updater.endpoints.size(), 1u);
  EXPECT_TRUE(config->updater.endpoints[0].ends_with(
      "/updates/check/{{target}}/{{arch}}/{{current_version}}"));
  // Only the length of the updater key is checked, not its content.
  EXPECT_EQ(config->updater.pubkey.size(), 152u);
}

TEST(HostConfig, GrantsEveryOperationToWindowMainOnly) {
  auto config = build_host_config();
  ASSERT_TRUE(config);
  // The loop proves nothing over an empty list, so at least one grant is required first.
  ASSERT_FALSE(config->permissions.empty());
  for (const auto& grant : config->permissions) {
    EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << grant.facility;
    // Starting programs from the page is not something this program offers.
    EXPECT_NE(grant.facility, "shell");
  }
}

TEST(HostConfig, DamagedDocumentsNameTheFaultyItem) {
  // Each case damages its own fresh copy of this valid document, so each failure comes from that
  // case's fault alone.
  auto valid = parse_json(*read_config_file("host.json")).value();
  struct Case {
    const char* label;
    std::function<void(Json&)> damage;
    const char* expected;
  };
  // Error paths name array items by index; for example, the first operation of the second grant
  // reads config.permissions[1].operations[0], behind the prefix "host configuration: ".
  const Case cases[] = {
      {"missing window", [](Json& d) { d.erase("window"); }, "config.window is missing"},
      {"width as text", [](Json& d) { d["window"]["width"] = "1200"; },
       "config.window.width must be an integer"},
      {"long short form", [](Json& d) { d["cli"][0]["short"] = "sy"; },
       "config.cli[0].short must be one character"},
      {"operation not text", [](Json& d) { d["permissions"][1]["operations"][0] = 3; },
       "config.permissions[1].operations[0] must be a text"},
  };
  for (const auto& c : cases) {
    Json document = valid;
    c.damage(document);
    auto parsed = parse_host_config(document.dump());
    ASSERT_FALSE(parsed) << c.label;
    EXPECT_EQ(parsed.error(), std::string("host configuration: ") + c.expected) << c.label;
  }
  // Text that is not JSON, and JSON whose top level is an array, are refused as well; only the
  // failure is checked, not its text.
  EXPECT_FALSE(parse_host_config("{not json"));
  EXPECT_FALSE(parse_host_config("[]"));
}

// Each embedded file must decompress to the same bytes as its file under config in the source
// tree. An unknown name gives a failure, not an empty file.
TEST(EmbeddedFiles, DecompressToTheCommittedBytes) {
  const auto source = corvane::testing::source_dir() / "config";
  for (const char* name : {"host.json", "icons/32x32.png"}) {
    auto embedded = read_config_file(name);
    ASSERT_TRUE(embedded) << embedded.error();
    EXPECT_EQ(*embedded, corvane::testing::read_file(source / name)) << name;
  }
  EXPECT_FALSE(read_config_file("absent.json"));
}

TEST(EmbeddedFiles, InterfaceIsServedByPathWithItsType) {
  // The interface files are missing when the interface was not built first, and the test is
  // skipped then instead of failing.
  if (ui_files().empty()) GTEST_SKIP() << "the interface was not built before the executable";
  const EmbeddedFile* index = find_embedded(ui_files(), "/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_STREQ(index->mime_type, "text/html");
  auto html = decompress(*index);
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("<title>Corvane</title>"), std::string::npos);
  for (const char* image : {"/favicon.png", "/logotipo.png", "/logotipo_default.png"}) {
    const EmbeddedFile* file = find_embedded(ui_files(), image);
    ASSERT_NE(file, nullptr) << image;
    EXPECT_STREQ(file->mime_type, "image/png") << image;
  }
  // Lookup is by exact path, so /index.htm does not find /index.html.
  EXPECT_EQ(find_embedded(ui_files(), "/index.htm"), nullptr);
}

}  // namespace
}  // namespace corvane::shell
