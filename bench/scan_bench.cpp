// Scan benchmark: generates Laravel projects of growing size (controllers, form requests and a
// route list printed by a stand-in `artisan`), scans each, and prints the analysis time per
// route and per MB of PHP beside the time of the Artisan calls themselves. The analysis is timed
// on its own rather than as the scan minus Artisan, whose run-to-run noise would swamp it.
//
// Usage: scan_bench [routes ...]   (default 500 1000 2000 4000 8000)
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/runtime/artisan_command.hpp"
#include "commands/scanner/psr4.hpp"
#include "commands/scanner/route_analysis.hpp"
#include "commands/scanner/route_records.hpp"
#include "commands/scanner/scan_pipeline.hpp"
#include "support/json.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using corvane::Json;

constexpr int kMethodsPerController = 10;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string form_request(int index) {
  std::string rules;
  for (int i = 0; i < 15; ++i) {
    rules +=
        fmt::format("            'field_{}' => ['required', 'string', 'max:{}'],\n", i, 10 + i);
  }
  return fmt::format(R"(<?php

namespace App\Http\Requests;

use Illuminate\Foundation\Http\FormRequest;

class Store{0}Request extends FormRequest
{{
    public function authorize(): bool
    {{
        return true;
    }}

    public function rules(): array
    {{
        return [
{1}            'password' => 'required|confirmed|min:8',
        ];
    }}

    public function withValidator($validator): void
    {{
        $validator->sometimes('reason', 'required|max:500', fn ($input) => $input->rejected);
    }}
}}
)",
                     index, rules);
}

std::string controller(int index) {
  std::string methods;
  for (int m = 0; m < kMethodsPerController; ++m) {
    const std::string signature =
        m == 0 ? fmt::format("Store{}Request $request", index) : "Request $request, int $id";
    methods += fmt::format(R"(
    /**
     * Action {1} of the generated controller.
     */
    public function action{1}({2}): JsonResponse
    {{
        $request->validate([
            'title' => 'required|string|max:255',
            'count' => 'nullable|integer',
            'when' => 'date',
        ]);
        $items = collect($request->input('items', []))->map(function ($item) {{
            return ['id' => $item['id'] ?? null, 'label' => "item {{$item['id']}}"];
        }});
        // Filler that looks like real controller code: loops, strings with braces, comments.
        foreach ($items as $key => $item) {{
            if ($item['id'] === null) {{ continue; }} /* skip }} */
            $log[] = sprintf('%s: %s', $key, json_encode($item));
        }}
        $filters = $request->only(['sort', 'direction', 'page']);
        $query = $request->query('q');
        $flag = $request->get('flag');

        return response()->json(['items' => $items, 'filters' => $filters, 'q' => $query]);
    }}
)",
                           index, m, signature);
  }
  return fmt::format(R"(<?php

namespace App\Http\Controllers;

use App\Http\Requests\Store{0}Request;
use Illuminate\Http\JsonResponse;
use Illuminate\Http\Request;

class Resource{0}Controller extends Controller
{{{1}}}
)",
                     index, methods);
}

struct Project {
  fs::path root;
  std::size_t routes = 0;
  std::uintmax_t php_bytes = 0;
};

Project generate(const fs::path& root, std::size_t routes) {
  Project project{root, routes, 0};
  const int controllers =
      static_cast<int>((routes + kMethodsPerController - 1) / kMethodsPerController);
  write(root / "composer.json", R"({"autoload": {"psr-4": {"App\\": "app/"}}})");
  write(root / "composer.lock",
        R"({"packages": [{"name": "laravel/framework", "version": "v11.9.0"}]})");
  write(root / ".env", "APP_URL=http://127.0.0.1:8000\n");
  write(root / "vendor/autoload.php", "<?php\n");
  Json list = Json::array();
  for (int c = 0; c < controllers; ++c) {
    write(root / fmt::format("app/Http/Controllers/Resource{}Controller.php", c), controller(c));
    write(root / fmt::format("app/Http/Requests/Store{}Request.php", c), form_request(c));
    for (int m = 0; m < kMethodsPerController && list.size() < routes; ++m) {
      list.push_back(Json{
          {"method", m % 3 == 1 ? "PUT|PATCH" : "POST"},
          {"uri", fmt::format("resources/{}/action{}/{{id}}", c, m)},
          {"name", nullptr},
          {"action", fmt::format("App\\Http\\Controllers\\Resource{}Controller@action{}", c, m)},
          {"middleware", {"web"}}});
    }
  }
  write(root / "routes.json", list.dump());
  write(root / "artisan",
        "<?php\nif (($argv[1] ?? '') === 'route:list') { readfile(__DIR__.'/routes.json'); }\n");
  for (const auto& entry : fs::recursive_directory_iterator(root / "app")) {
    if (entry.is_regular_file()) project.php_bytes += entry.file_size();
  }
  return project;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both Artisan calls of a scan, on their own.
double time_artisan(const Project& project) {
  const auto start = Clock::now();
  for (const char* command : {"config:clear", "route:list"}) {
    auto artisan = corvane::runtime::build_artisan_command(std::nullopt, project.root.string());
    artisan.arg(command).arg("--json");
    (void)corvane::runtime::run_with_timeout(artisan, corvane::runtime::kArtisanTimeout);
  }
  return seconds_since(start);
}

// The scan's own work after Artisan has answered: reading the route list, then analysing every
// route with the caches of a fresh scan.
double time_analysis(const Project& project, const std::string& route_list,
                     const std::string& composer, std::size_t& records) {
  const auto start = Clock::now();
  auto routes = corvane::scanner::read_route_list(route_list);
  if (!routes) {
    fmt::print(stderr, "route list unreadable: {}\n", routes.error());
    std::exit(1);
  }
  corvane::scanner::filter_artisan_routes(*routes);
  std::vector<std::string> warnings;
  corvane::scanner::AnalysisContext context;
  context.project_path = project.root.string();
  context.psr4 = corvane::scanner::read_psr4_map(composer);
  context.warnings = &warnings;
  records = corvane::scanner::analyse_routes(context, *routes).size();
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {500, 1000, 2000, 4000, 8000};

  std::string pattern = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path base = pattern;

  fmt::print("{:>7} {:>8} {:>9} {:>11} {:>11} {:>10} {:>10} {:>11} {:>11}\n", "routes", "records",
             "PHP MB", "artisan s", "analysis s", "us/route", "x first", "ms/MB PHP", "vs artisan");
  double first_per_route = 0;
  for (const std::size_t size : sizes) {
    const Project project = generate(base / std::to_string(size), size);
    const std::string route_list = read_text(project.root / "routes.json");
    const std::string composer = read_text(project.root / "composer.json");

    // The whole scan once, so the figures below belong to a scan that works.
    auto scan = corvane::scanner::run_project_scan(project.root.string(), std::nullopt);
    if (!scan) {
      fmt::print(stderr, "scan failed: {}\n", scan.error());
      return 1;
    }
    std::vector<double> artisan_runs, analysis_runs;
    std::size_t records = 0;
    for (int run = 0; run < 5; ++run) {
      artisan_runs.push_back(time_artisan(project));
      analysis_runs.push_back(time_analysis(project, route_list, composer, records));
    }
    if (records != scan->routes.size()) {
      fmt::print(stderr, "analysis gave {} records, the scan {}\n", records, scan->routes.size());
      return 1;
    }
    const double artisan = median(artisan_runs);
    const double analysis = median(analysis_runs);
    const double per_route = analysis * 1e6 / static_cast<double>(size);
    if (first_per_route == 0) first_per_route = per_route;
    const double megabytes = static_cast<double>(project.php_bytes) / (1024.0 * 1024.0);
    fmt::print(
        "{:>7} {:>8} {:>9.2f} {:>11.3f} {:>11.3f} {:>10.1f} {:>10.2f} {:>11.1f} {:>10.1f}%\n", size,
        records, megabytes, artisan, analysis, per_route, per_route / first_per_route,
        analysis * 1e3 / megabytes, 100.0 * analysis / artisan);
  }
  fmt::print(
      "\nus/route should stay flat as the project grows (\"x first\" near 1.00 means linear).\n"
      "The artisan here is a stand-in: a PHP script that prints a prepared route list, so its "
      "time\n"
      "is PHP's start-up and one file print. A real application's route:list also boots the\n"
      "framework and loads every route file, which takes considerably longer; \"vs artisan\"\n"
      "therefore overstates the analysis's share of a real scan.\n");
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
