// A real Laravel 8 application on Debian's packaged framework: the real route:list through the
// real runner, and the project checks on a real framework tree.
#include <gtest/gtest.h>

#include "analysis_fixture.hpp"
#include "support/process.hpp"

namespace corvane::testing {
namespace {

// Where PHP finds the packaged framework, or empty when it is not installed.
std::filesystem::path packaged_framework() {
  // PHP resolves the framework's `Application.php` through its include path and echoes the result.
  // The 30-second deadline keeps a stuck `php` from hanging the run.
  ProcessSpec spec;
  spec.program = "php";
  spec.args = {"-r", "echo stream_resolve_include_path('Illuminate/Foundation/Application.php');"};
  spec.deadline = std::chrono::seconds(30);
  const ProcessResult result = run_process(spec);
  // A failed start, a non-zero exit or empty output all give an empty path, which `SetUp` reports
  // as the framework not being installed.
  if (!result || !result->succeeded() || result->stdout_bytes.empty()) return {};
  // .../Illuminate/Foundation/Application.php -> the folder holding Illuminate
  return std::filesystem::path(result->stdout_bytes).parent_path().parent_path().parent_path();
}

class RealLaravel : public IsolatedDataHome {
 protected:
  // The fixture is copied into a folder named "orders", and the storage and cache folders are
  // created beside it.
  void SetUp() override {
    IsolatedDataHome::SetUp();
    const auto framework = packaged_framework();
    // A missing framework fails the test here rather than skipping it.
    ASSERT_FALSE(framework.empty()) << "php-laravel-framework is not installed";
    project_ = temp_.path() / "orders";
    std::filesystem::copy(source_dir() / "tests/fixtures/real-laravel", project_,
                          std::filesystem::copy_options::recursive);
    for (const char* folder :
         {"storage/framework/cache", "storage/framework/views", "storage/framework/sessions",
          "storage/logs", "bootstrap/cache", "vendor/laravel/framework"}) {
      std::filesystem::create_directories(project_ / folder);
    }
    // Linking `src` to the packaged folder makes
    // `vendor/laravel/framework/src/Illuminate/Foundation/Application.php` exist in the project,
    // the file the Laravel check looks for.
    std::filesystem::create_directory_symlink(framework, project_ / "vendor/laravel/framework/src");
  }

  TempDir temp_;
  std::filesystem::path project_;
};

TEST_F(RealLaravel, ScanListsTheRoutesWithTheirFields) {
  const Json answer = invoke_one("scan_project", Json{{"projectPath", project_.string()}});
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  // The expected answer lists the routes in the order shown. Fields from a `validate` call keep
  // their rule text and are typed from it, while `page` is inferred with empty rules. The closure
  // route's optional `{code?}` becomes the parameter "code", with no body fields.
  EXPECT_EQ(answer["ok"], parse_json(R"({
    "routes": [
      {"method": "GET", "uri": "orders", "name": "orders.index",
       "controller": "App\\Http\\Controllers\\OrderController@index", "middleware": ["web"],
       "parameters": [],
       "body_fields": [{"name": "page", "field_type": "string", "required": false,
                        "rules_raw": "", "source": "inferred"}]},
      {"method": "POST", "uri": "orders", "name": "orders.store",
       "controller": "App\\Http\\Controllers\\OrderController@store", "middleware": ["web"],
       "parameters": [],
       "body_fields": [
         {"name": "product_id", "field_type": "integer", "required": true,
          "rules_raw": "required|integer", "source": "validated"},
         {"name": "quantity", "field_type": "integer", "required": true,
          "rules_raw": "required|integer|min:1", "source": "validated"},
         {"name": "note", "field_type": "string", "required": false,
          "rules_raw": "nullable|string", "source": "validated"}]},
      {"method": "GET", "uri": "status/{code?}", "name": null, "controller": "Closure",
       "middleware": ["web"], "parameters": ["code"], "body_fields": []}
    ],
    "errors": []
  })")
                              .value());
}

TEST_F(RealLaravel, OpeningRecognisesTheFrameworkAndFallsBackToEnv) {
  // The result must come from the real `route:list` and project checks, with no fake programs set
  // up by this fixture.
  const Json answer = invoke_one("open_project", Json{{"path", project_.string()}});
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["is_laravel"], true);
  // No tinker in this application: the URL comes from .env.
  EXPECT_EQ(answer["ok"]["base_url"], "http://127.0.0.1:8008");

  const Json about = invoke_one("get_project_about", Json{{"projectPath", project_.string()}});
  ASSERT_TRUE(about.contains("ok")) << about.dump();
  // The command still answers "ok" when the framework has no `about` output to read.
  EXPECT_EQ(about["ok"]["laravel_version"], nullptr);  // Laravel 8 has no `about`
}

}  // namespace
}  // namespace corvane::testing
