// The route scan end to end through corvane-invoke: the fixture project run by the real PHP,
// locally and through a fake docker, with the failures and warnings of each step.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "analysis_fixture.hpp"
#include "commands/scanner/route_analysis.hpp"
#include "commands/scanner/scan_pipeline.hpp"

namespace corvane::testing {
namespace {

using ::testing::Contains;

// Each test works in its own data home. temp_ holds the call log that the fake environment writes
// for each Artisan command it runs.
class ScanProject : public IsolatedDataHome {
 protected:
  // Builds the command's arguments, adding dockerConfig only when one is given. The extra
  // variables steer the fake tools in the environment that fake_env builds.
  Json scan(const std::filesystem::path& project, const Json& docker = nullptr,
            std::vector<std::pair<std::string, std::string>> extra = {}) {
    Json args{{"projectPath", project.string()}};
    if (!docker.is_null()) args["dockerConfig"] = docker;
    return invoke_with("scan_project", args, fake_env(log(), std::move(extra)));
  }
  std::filesystem::path log() const { return temp_.path() / "calls.log"; }
  static Json expected_scan() {
    return parse_json(read_file(source_dir() / "tests/fixtures/expected/laravel-app-scan.json"))
        .value();
  }
  // The lock must contain the text "v13.0.1", as a copy of the fixture does; if it did not,
  // std::string::replace would throw std::out_of_range on npos.
  void set_lock_version(const std::filesystem::path& project, const std::string& version) {
    std::string lock = read_file(project / "composer.lock");
    lock.replace(lock.find("v13.0.1"), 7, version);
    write_file(project / "composer.lock", lock);
  }

  TempDir temp_;
};

// The scan runs config:clear first and route:list second. These two logged lines are the only
// Artisan commands.
TEST_F(ScanProject, FixtureGivesTheExpectedResult) {
  const auto project = copy_fixture(temp_);
  const Json answer = scan(project);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"], expected_scan());
  EXPECT_EQ(logged_lines(log()), (std::vector<std::string>{
                                     "artisan config:clear",
                                     "artisan route:list --json --except-vendor",
                                 }));
}

// A project of `routes` generated routes whose names, URIs, middleware and field names hold
// escapes and characters past ASCII, with controllers, a form request and closures.
std::filesystem::path generated_project(const std::filesystem::path& root, unsigned seed,
                                        int routes) {
  std::mt19937 random(seed);
  // The texts include a quote, a backslash, a tab, a line separator, an emoji, CJK characters and
  // a control byte. They exercise the escaping of both the PHP source and the JSON answer.
  const std::string texts[] = {"plain",           "caf\u00e9",    "quote\"d",
                               "back\\slash",     "tab\there",    "\u2028line",
                               "emoji\U0001F600", "\u4e2d\u6587", "ctl\x01"};
  const auto text = [&] { return texts[random() % std::size(texts)]; };
  // A minimal project that passes the folder checks: a PSR-4 map, a lock naming framework version
  // v13.0.1, a .env file and a vendor/autoload.php.
  write_file(root / "composer.json", R"({"autoload": {"psr-4": {"App\\": "app/"}}})");
  write_file(root / "composer.lock",
             R"({"packages": [{"name": "laravel/framework", "version": "v13.0.1"}]})");
  write_file(root / ".env", "APP_URL=http://127.0.0.1:8000\n");
  write_file(root / "vendor/autoload.php", "<?php\n");
  // PHP single-quoted strings: only the quote and the backslash need a backslash.
  const auto php = [](const std::string& value) {
    std::string out = "'";
    for (const char c : value) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    return out + "'";
  };
  std::string methods, closures = "<?php\n\nuse Illuminate\\Http\\Request;\n";
  int line = 3;
  Json list = Json::array();
  for (int i = 0; i < routes; ++i) {
    std::string rules;
    // Each route validates zero to three fields. The max value is the loop counter, so a route
    // with three fields has the values 3, 2 and 1.
    for (auto n = random() % 4; n > 0; --n) {
      rules += fmt::format("            {} => 'required|string|max:{}',\n", php(text()), n);
    }
    // About one route in four is a closure in routes/web.php. The rest are methods of
    // GeneratedController.
    const bool closure = random() % 4 == 0;
    Json middleware = Json::array();
    for (auto n = random() % 3; n > 0; --n) middleware.push_back(text());
    // Each record has the shape that route:list --json prints: a method, a URI with a parameter, a
    // name that may be null, and a list of middleware.
    Json route = {{"method", random() % 3 == 0 ? "GET|HEAD" : "POST"},
                  {"uri", fmt::format("r{}/{}/{{id}}", i, text())},
                  {"name", random() % 2 ? Json(text()) : Json(nullptr)},
                  {"middleware", middleware}};
    if (closure) {
      route["action"] = "Closure";
      route["path"] = fmt::format("routes/web.php:{}", line + 2);
      closures += fmt::format(
          "\nRoute::post('c{}', function (Request $request) {{\n    $request->validate([\n{}    "
          "]);\n}});\n",
          i, rules);
      line += 6 + static_cast<int>(std::count(rules.begin(), rules.end(), '\n'));
    } else {
      route["action"] = fmt::format("App\\Http\\Controllers\\GeneratedController@action{}", i);
      methods += fmt::format(
          "\n    public function action{}(Request $request)\n    {{\n        "
          "$request->validate([\n{}        ]);\n    }}\n",
          i, rules);
    }
    list.push_back(route);
  }
  write_file(root / "app/Http/Controllers/GeneratedController.php",
             "<?php\n\nnamespace App\\Http\\Controllers;\n\nuse Illuminate\\Http\\Request;\n\n"
             "class GeneratedController\n{" +
                 methods + "}\n");
  write_file(root / "routes/web.php", closures);
  // routes.json is what the fake artisan prints for route:list.
  write_file(root / "routes.json", list.dump());
  // The fake artisan answers only route:list, by printing routes.json. Any other command, such as
  // config:clear, prints nothing.
  write_file(
      root / "artisan",
      "<?php\nif (($argv[1] ?? '') === 'route:list') { readfile(__DIR__.'/routes.json'); }\n");
  return root;
}

// The answer written while the records are made is the text of the value built from them, byte
// for byte: on the fixture and on generated projects.
TEST_F(ScanProject, TheWrittenAnswerIsTheTextOfTheBuiltOne) {
  std::vector<std::filesystem::path> projects = {copy_fixture(temp_)};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    projects.push_back(generated_project(temp_.path() / fmt::format("gen{}", seed), seed, 40));
  }
  std::size_t fields = 0;
  for (const auto& project : projects) {
    // Runs the same project twice: once to build the result value, and once to write the answer
    // text while the records are made.
    const auto built = scanner::run_project_scan(project.string(), std::nullopt);
    const auto written = scanner::run_project_scan_text(project.string(), std::nullopt);
    ASSERT_TRUE(built.ok()) << project;
    ASSERT_TRUE(written.ok()) << project;
    EXPECT_FALSE(built->routes.empty()) << project;
    // The written text must equal the built result serialized compactly with non-ASCII escaped,
    // byte for byte.
    EXPECT_EQ(*written, dump_json(scanner::serialize_scan_result(*built), JsonLayout::Compact,
                                  NonAscii::Escaped))
        << project;
    // Counts body fields across all projects. Without them the equality above would hold
    // trivially.
    for (const auto& route : built->routes) fields += route.body_fields.size();
  }
  // The body fields must come through too for the comparison to mean something.
  EXPECT_GT(fields, 100u);
}

// Form requests known by their parents, a trait helper, a glob-included helper file, a request
// under another name, and closures found by their own tokens.
TEST_F(ScanProject, HierarchyFixtureGivesTheExpectedResult) {
  const auto project = temp_.path() / "hierarchy";
  std::filesystem::copy(source_dir() / "tests/fixtures/hierarchy-app", project,
                        std::filesystem::copy_options::recursive);
  const Json expected =
      parse_json(read_file(source_dir() / "tests/fixtures/expected/hierarchy-app-scan.json"))
          .value();
  const Json answer = scan(project);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"], expected);

  // The parent request and the helper file turned into links out of the project: neither is
  // read, and each is named by one warning however many lookups reach it.
  const auto outside = temp_.path() / "outside";
  // Each file is moved outside the project and replaced by a symlink to its new place, so its real
  // path is no longer inside the project folder.
  for (const char* relative :
       {"app/Http/Requests/Volume/DestroyVolumeFile.php", "bootstrap/helpers/validation.php"}) {
    write_file(outside / relative, read_file(project / relative));
    std::filesystem::remove(project / relative);
    std::filesystem::create_symlink(outside / relative, project / relative);
  }
  const Json linked = scan(project);
  ASSERT_TRUE(linked.contains("ok")) << linked.dump();
  const std::string text = ": its real path lies outside the project folder";
  // Each skipped file produces exactly one warning, in the order given here, however many routes
  // reach it.
  EXPECT_EQ(linked["ok"]["errors"],
            (Json{"Skipped bootstrap/helpers/validation.php" + text,
                  "Skipped app/Http/Requests/Volume/DestroyVolumeFile.php" + text}));
  const Json& routes = linked["ok"]["routes"];
  ASSERT_EQ(routes.size(), expected["routes"].size());
  for (std::size_t i = 0; i < routes.size(); ++i) {
    // Only the two routes whose fields came from the linked files lose their body fields. Every
    // other route keeps the expected fields.
    const bool cut = routes[i]["uri"] == "images/{image}" || routes[i]["uri"] == "ledger";
    EXPECT_EQ(routes[i]["body_fields"], cut ? Json::array() : expected["routes"][i]["body_fields"])
        << routes[i]["uri"];
  }
}

// The fake route:list mode chooses the failure. Only the start of each error is compared, because
// the parse error continues with details from the JSON library.
TEST_F(ScanProject, ArtisanFailuresEndTheScanWithTheirText) {
  const auto project = copy_fixture(temp_);
  const struct {
    const char* mode;
    const char* error_start;
  } cases[] = {
      {"fail",
       "Failed to run route:list:\nIlluminate\\Database\\QueryException\n\n  SQLSTATE[HY000] "
       "[2002] "
       "Connection refused\n\n  at vendor/laravel/framework/src/Illuminate/Database/"
       "Connection.php:825\n\nPlease fix the error above and try scanning again."},
      {"silent-fail",
       "Failed to run route:list. Please run `php artisan route:list` in your project terminal, "
       "fix any errors, and try scanning again."},
      {"notice", "Failed to parse route:list output: [json.exception.parse_error"},
  };
  for (const auto& c : cases) {
    // The error must end the scan, so the answer holds "error" rather than "ok".
    const Json answer = scan(project, nullptr, {{"CORVANE_FIXTURE_ROUTE_LIST", c.mode}});
    ASSERT_TRUE(answer.contains("error")) << c.mode << ": " << answer.dump();
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with(c.error_start))
        << c.mode << ": " << answer["error"];
  }
}

TEST_F(ScanProject, FolderChecksComeFirstAndWarningsKeepTheirOrder) {
  // temp_ holds no composer.json, so the first folder check refuses the scan.
  const Json no_composer = scan(temp_.path());
  EXPECT_EQ(no_composer.value("error", ""), "Not a Laravel project: composer.json not found.");

  const auto project = copy_fixture(temp_);
  // Without vendor the dependency check fails after composer.json has been found.
  std::filesystem::remove_all(project / "vendor");
  EXPECT_EQ(scan(project).value("error", ""),
            "Dependencies not installed. Run `composer install` in your project directory.");

  const auto bare = copy_fixture(temp_, "bare");
  std::filesystem::remove(bare / ".env");
  // A missing .env and a failing config:clear are both warnings rather than errors. The .env
  // warning comes first, and the routes are still those of the full fixture.
  const Json warned = scan(bare, nullptr, {{"CORVANE_FIXTURE_CONFIG_CLEAR", "1"}});
  ASSERT_TRUE(warned.contains("ok")) << warned.dump();
  EXPECT_EQ(warned["ok"]["errors"], parse_json(R"([
    "No .env file found. The app might not work as expected!",
    "Warning: config:clear failed. Cached routes may be stale."
  ])")
                                        .value());
  EXPECT_EQ(warned["ok"]["routes"], expected_scan()["routes"]);
}

TEST_F(ScanProject, TextsWithANulByteNameNoFolder) {
  const auto project = copy_fixture(temp_);
  // The path holds a NUL byte followed by more text. The answer is the same as for a folder
  // without composer.json, not a scan of the part before the NUL.
  const std::string cut = project.string() + std::string("\0/elsewhere", 11);
  const Json answer = invoke_with("scan_project", Json{{"projectPath", cut}}, fake_env(log()));
  EXPECT_EQ(answer.value("error", ""), "Not a Laravel project: composer.json not found.");
}

// Version gates: v10 enables --except-vendor only, v13 also enables closure scanning, v8 enables
// neither, and "dev-master" is not read as a version. A version without a leading v is accepted.
TEST_F(ScanProject, LaravelVersionGatesVendorExclusionAndClosures) {
  const struct {
    const char* version;
    bool except_vendor;
    bool closures;
  } cases[] = {
      {"v10.48.4", true, false},
      {"13.0.1", true, true},
      {"v8.83.26", false, false},
      {"dev-master", false, false},
  };
  for (const auto& c : cases) {
    TempDir temp;
    const auto project = copy_fixture(temp);
    set_lock_version(project, c.version);
    // The log is shared across iterations, so it is removed first. The lines read afterwards then
    // come from this scan alone.
    std::filesystem::remove(log());
    const Json answer = scan(project);
    ASSERT_TRUE(answer.contains("ok")) << c.version << answer.dump();
    EXPECT_EQ(answer["ok"]["errors"], Json::array()) << c.version;
    const auto lines = logged_lines(log());
    ASSERT_EQ(lines.size(), 2u) << c.version;
    EXPECT_EQ(lines[1].ends_with("--except-vendor"), c.except_vendor) << c.version;
    const Json& routes = answer["ok"]["routes"];
    const auto contact = std::find_if(routes.begin(), routes.end(),
                                      [](const Json& r) { return r["uri"] == "contact"; });
    ASSERT_NE(contact, routes.end());
    // contact is a closure route in the fixture, so its body fields appear only when closure
    // scanning is on.
    EXPECT_EQ((*contact)["body_fields"].empty(), !c.closures) << c.version;
    // Without closure scanning the marked closure cannot be seen, so it stays listed.
    const bool health_listed = std::any_of(
        routes.begin(), routes.end(), [](const Json& r) { return r["uri"] == "internal/health"; });
    EXPECT_EQ(health_listed, !c.closures) << c.version;
  }

  // Without composer.lock no warning is given, and route:list runs without --except-vendor.
  TempDir temp;
  const auto no_lock = copy_fixture(temp);
  std::filesystem::remove(no_lock / "composer.lock");
  std::filesystem::remove(log());
  const Json answer = scan(no_lock);
  EXPECT_EQ(answer["ok"]["errors"], Json::array());
  EXPECT_EQ(logged_lines(log()).back(), "artisan route:list --json");
}

TEST_F(ScanProject, UnreadableLockWarnsAndTurnsGatesOff) {
  const auto project = copy_fixture(temp_);
  // Bytes that are not valid UTF-8 make the lock unreadable. The resulting warning is the first
  // entry in errors.
  write_file(project / "composer.lock", "\xff\xfe not text");
  const Json answer = scan(project);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["errors"][0],
            "Warning: could not read composer.lock for Laravel version detection: stream did not "
            "contain valid UTF-8. Version-gated features (closure body scanning, --except-vendor) "
            "will be disabled.");
}

TEST_F(ScanProject, DockerModeRunsArtisanInTheContainerAndReadsClosuresFromTheProject) {
  const auto project = copy_fixture(temp_);
  // The working directory's trailing slash does not survive into the logged command lines, which
  // use /var/www/html/artisan.
  const Json docker{
      {"enabled", true}, {"container_name", "app_php-1.2"}, {"working_dir", "/var/www/html/"}};
  // The fake docker runs the command inside the project folder given by this variable.
  const Json answer = scan(project, docker, {{"CORVANE_FAKE_DOCKER_PROJECT", project.string()}});
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  // Closures are printed at /var/www/html/routes/..., which is the project folder here.
  EXPECT_EQ(answer["ok"], expected_scan());
  const auto lines = logged_lines(log());
  EXPECT_THAT(lines, Contains("docker exec app_php-1.2 php /var/www/html/artisan config:clear"));
  EXPECT_THAT(lines, Contains("docker exec app_php-1.2 php /var/www/html/artisan route:list "
                              "--json --except-vendor"));
}

TEST(ScanClosures, OnlyRouteFilesInsideTheProjectAreRead) {
  TempDir temp;
  const auto project = copy_fixture(temp);
  // A closure outside the project, reachable by an absolute path, by "..", and by a link.
  const auto outside = temp.path() / "outside/routes.php";
  write_file(outside, read_file(project / "routes/web.php"));
  std::filesystem::create_symlink(outside, project / "routes/linked.php");
  // The outcomes are: a path that cannot be mapped is a read failure, named once per closure. A
  // path that resolves outside the project is skipped, named by its canonical path, or by its
  // relative path when the project path is a link. A readable path gives fields.
  const std::string unread = "Failed to read route file for closure contact: ";
  const std::string outside_text = ": its real path lies outside the project folder";
  const std::string skipped_outside =
      "Skipped " + std::filesystem::canonical(outside).string() + outside_text;
  const std::string skipped_link = "Skipped routes/linked.php" + outside_text;
  const struct {
    const char* container_folder;  // empty: local mode
    std::string path;
    std::string warning;  // none when the closure is read
  } cases[] = {
      {"/var/www/html", "/var/www/html/routes/web.php:23", ""},
      {"/var/www/html/", "/var/www/html/routes/web.php:23", ""},
      {"/", "/routes/web.php:23", ""},
      {"/var/www/html", outside.string() + ":23", unread + outside.string()},
      {"/var/www/html", "/var/www/html/../outside/routes.php:23", skipped_outside},
      {"/var/www/html", "/var/www/html/routes/../../outside/routes.php:23", skipped_outside},
      {"/var/www/html", "/var/www/html/routes/linked.php:23", skipped_link},
      {"/var/www/html", "/var/www/htmlx/routes/web.php:23",
       unread + "/var/www/htmlx/routes/web.php"},
      {"/var/www/html", "routes/web.php:23", unread + "routes/web.php"},
      // Locally as in the container: a link out of the project is passed over.
      {"", "routes/linked.php:23", skipped_link},
      {"", "routes/web.php:23", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    scanner::AnalysisContext context;
    context.project_path = project.string();
    context.psr4 = scanner::read_psr4_map(read_file(project / "composer.json"));
    context.closure_scanning = true;
    // Only a non-empty container folder switches on container mode.
    if (*c.container_folder) context.container_folder = c.container_folder;
    context.warnings = &warnings;
    scanner::ArtisanRoute route;
    route.method = "POST";
    route.uri = "contact";
    route.action = "Closure";
    route.path = c.path;
    const auto prepared = scanner::prepare_route(context, route);
    ASSERT_TRUE(prepared) << c.path;
    // Fields are read exactly when no warning is expected.
    EXPECT_EQ(prepared->closure_fields.empty(), !c.warning.empty()) << c.path;
    // A second closure of the same file adds no second warning of a file passed over.
    route.uri = "again";
    ASSERT_TRUE(scanner::prepare_route(context, route)) << c.path;
    std::vector<std::string> expected;
    if (!c.warning.empty()) expected.push_back(c.warning);
    if (c.warning.starts_with(unread)) {
      expected.push_back("Failed to read route file for closure again: " +
                         c.warning.substr(unread.size()));
    }
    EXPECT_EQ(warnings, expected) << c.path;
  }
}

// A route file of closures, each validating a field of its own, filled up with a comment to
// exactly `size` bytes; nothing is written when `size` is none.
void write_route_file(const std::filesystem::path& path, std::optional<std::size_t> size) {
  // A missing size leaves the file absent, which is the "missing" case.
  if (!size) return;
  std::string text = "<?php\n";
  for (int i = 0; text.size() + 300 < *size; ++i) {
    text += fmt::format(
        "Route::post('c{0}', function (Request $request) {{\n"
        "    $request->validate(['field{0}' => 'required|string']);\n"
        "}});\n",
        i);
  }
  text += "/*";
  text.append(*size - text.size() - 3, 'x');
  text += "*/\n";
  write_file(path, text);
}

struct OversizedCase {
  const char* label;
  std::optional<std::size_t> size;  // of routes/big.php; none: the file does not exist
  bool analysed;
  // The warnings, with SIZE for the file's size; one per closure when the file is unreadable.
  std::vector<std::string> warnings;
};

// Each instance writes routes/big.php at one size and checks the fields and warnings that result.
class ScanRouteFileSize : public ::testing::TestWithParam<OversizedCase> {};

TEST_P(ScanRouteFileSize, WarnsOncePerFileOverTheCapAndKeepsItsRoutes) {
  const auto& c = GetParam();
  TempDir temp;
  const auto project = copy_fixture(temp);
  constexpr int kClosures = 3;
  write_route_file(project / "routes/big.php", c.size);
  if (c.size) {
    ASSERT_EQ(std::filesystem::file_size(project / "routes/big.php"), *c.size);
  }

  std::vector<std::string> warnings;
  scanner::AnalysisContext context;
  context.project_path = project.string();
  context.psr4 = scanner::read_psr4_map(read_file(project / "composer.json"));
  context.closure_scanning = true;
  context.warnings = &warnings;
  std::vector<scanner::ArtisanRoute> routes;
  for (int i = 0; i < kClosures; ++i) {
    scanner::ArtisanRoute route;
    route.method = "POST";
    route.uri = fmt::format("c{}", i);
    route.action = "Closure";
    // Matches the line on which write_route_file starts closure i.
    route.path = fmt::format("routes/big.php:{}", 2 + 3 * i);
    routes.push_back(route);
  }
  // A closure of another, ordinary route file is analysed as ever.
  scanner::ArtisanRoute newsletter;
  newsletter.method = "POST";
  newsletter.uri = "newsletter";
  newsletter.action = "Closure";
  // The fixture's newsletter closure validates two fields.
  newsletter.path = "routes/web.php:29";
  routes.push_back(newsletter);

  const auto records = scanner::analyse_routes(context, routes);
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->size(), routes.size());
  for (int i = 0; i < kClosures; ++i) {
    const auto& record = (*records)[i];
    EXPECT_EQ(record.uri, routes[i].uri);
    if (c.analysed) {
      ASSERT_EQ(record.body_fields.size(), 1u) << record.uri;
      EXPECT_EQ(record.body_fields[0].name, fmt::format("field{}", i));
    } else {
      EXPECT_TRUE(record.body_fields.empty()) << record.uri;
    }
  }
  // The ordinary route file is analysed in every case, whatever happens to big.php.
  EXPECT_EQ(records->back().body_fields.size(), 2u);

  std::vector<std::string> expected = c.warnings;
  // SIZE is replaced by the file's actual byte count. A case without a size holds no SIZE
  // placeholder.
  for (auto& text : expected) {
    if (const auto at = text.find("SIZE"); at != std::string::npos) {
      text.replace(at, 4, std::to_string(*c.size));
    }
  }
  EXPECT_EQ(warnings, expected);
}

// 4 MiB, or 4194304 bytes: a file of exactly this size is read, and one byte more is refused.
constexpr std::size_t kCap = 4u * 1024 * 1024;
const char* const kOverCap =
    "Failed to read route file routes/big.php: it holds SIZE bytes, more than the cap of 4194304 "
    "bytes (4 MiB) for PHP files; its closures are listed without body fields";

// Over the cap, one warning covers the whole file and its routes are kept without fields. At the
// cap, the file is analysed. When the file is missing, there is one read failure per closure.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ScanRouteFileSize,
    ::testing::Values(OversizedCase{"6.6 MB of closures", 6'600'000, false, {kOverCap}},
                      OversizedCase{"one byte over the cap", kCap + 1, false, {kOverCap}},
                      OversizedCase{"at the cap", kCap, true, {}},
                      OversizedCase{"missing",
                                    std::nullopt,
                                    false,
                                    {"Failed to read route file for closure c0: routes/big.php",
                                     "Failed to read route file for closure c1: routes/big.php",
                                     "Failed to read route file for closure c2: routes/big.php"}}),
    CaseLabel());

TEST(ScanAnalysis, EndsWithAClearErrorOnceItsBudgetIsSpent) {
  TempDir temp;
  const auto project = copy_fixture(temp);
  std::vector<std::string> warnings;
  scanner::AnalysisContext context;
  context.project_path = project.string();
  context.psr4 = scanner::read_psr4_map(read_file(project / "composer.json"));
  context.warnings = &warnings;
  scanner::ArtisanRoute route;
  route.method = "POST";
  route.uri = "posts";
  route.action = "App\\Http\\Controllers\\PostController@store";
  EXPECT_TRUE(scanner::analyse_routes(context, {route}));
  // A zero budget stops analysis, whereas the same route with the default budget succeeds. The
  // default budget is 20 seconds.
  context.analysis_budget = std::chrono::milliseconds(0);
  const auto stopped = scanner::analyse_routes(context, {route});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(),
            "Route analysis stopped after 0s: the project's controllers, form requests and route "
            "files took too long to analyse.");
  EXPECT_EQ(scanner::AnalysisContext().analysis_budget, std::chrono::seconds(20));
}

// Each refused configuration must start nothing, so no call log is written at all. The relative
// working directory "app" is refused too, but only the presence of an error is checked for it.
TEST_F(ScanProject, DockerRefusalsStartNothing) {
  const auto project = copy_fixture(temp_);
  const struct {
    const char* container;
    const char* working_dir;
    const char* refusal;
  } cases[] = {
      {"-web", "/app",
       "Invalid Docker container name: '-web'. Only alphanumeric, underscores, dots, and hyphens "
       "are allowed."},
      {"web;rm", "/app",
       "Invalid Docker container name: 'web;rm'. Only alphanumeric, underscores, dots, and "
       "hyphens are allowed."},
      {"web", "-dauto_prepend_file=/tmp/x",
       "Invalid Docker working directory: '-dauto_prepend_file=/tmp/x'. Only an absolute path "
       "without control characters is allowed."},
      {"web", "app", nullptr},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(log());
    const Json docker{
        {"enabled", true}, {"container_name", c.container}, {"working_dir", c.working_dir}};
    const Json answer = scan(project, docker);
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    if (c.refusal) {
      EXPECT_EQ(answer["error"], std::string("Failed to execute php artisan: ") + c.refusal);
    }
    EXPECT_FALSE(std::filesystem::exists(log())) << c.container << " " << c.working_dir;
  }

  // Disabled, or enabled without a name: Artisan runs locally.
  for (const Json& docker :
       {Json{{"enabled", false}, {"container_name", "x"}, {"working_dir", ""}},
        Json{{"enabled", true}, {"container_name", ""}, {"working_dir", ""}}}) {
    EXPECT_TRUE(scan(project, docker).contains("ok"));
  }
}

TEST_F(ScanProject, MissingPhpIsReportedAsSuch) {
  const auto project = copy_fixture(temp_);
  // Docker mode with no docker on PATH: the program of the Artisan command is missing.
  const Json docker{{"enabled", true}, {"container_name", "web"}, {"working_dir", "/app"}};
  // With PATH pointing nowhere the docker program cannot be found, and that is reported as missing
  // PHP.
  const Json answer =
      invoke_with("scan_project", Json{{"projectPath", project.string()}, {"dockerConfig", docker}},
                  {{"PATH", "/nonexistent"}});
  EXPECT_EQ(
      answer.value("error", ""),
      "PHP not found. Please install PHP 8.1+ and ensure it's available on your system PATH.");
}

TEST_F(ScanProject, ArgumentsAreDecodedInRowOrder) {
  // Arguments are checked in row order: a missing projectPath is reported first, then a
  // dockerConfig that lacks container_name.
  const Json missing = invoke_with("scan_project", Json::object(), {});
  EXPECT_EQ(missing.value("error", ""),
            "invalid args `projectPath` for command `scan_project`: command scan_project missing "
            "required key projectPath");
  const Json bad_docker = invoke_with(
      "scan_project", Json{{"projectPath", "/x"}, {"dockerConfig", {{"enabled", true}}}}, {});
  EXPECT_EQ(
      bad_docker.value("error", ""),
      "invalid args `dockerConfig` for command `scan_project`: missing field `container_name`");
}

}  // namespace
}  // namespace corvane::testing
