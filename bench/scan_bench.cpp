// Scan benchmark: generates Laravel projects of growing size (controllers with many distinct
// actions, form requests, a route file of closures, and a route list printed by a stand-in
// `artisan`), scans each, and prints the analysis time per action, per route and per MB of PHP
// beside the time of the Artisan calls themselves. The analysis is timed on its own rather than
// as the scan minus Artisan, whose run-to-run noise would swamp it.
//
// Usage: scan_bench [--before OTHER_SCAN_BENCH] [actions ...]   (default 250 500 1000 2000 4000)
//   --before   runs another build of this benchmark (for example one made from an earlier
//              commit) on the same sizes and prints its analysis time beside this build's.
//   --analysis-only   prints "actions seconds" lines only (what --before reads).
// A build from a commit that cannot write the answer while the records are made: this source
// compiled there with -DSCAN_BENCH_TREE_ANSWER_ONLY times its answer built as a JSON value.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// Every action has its own method name, as in a real application: nothing the analysis does
// per name can be shared between controllers.
constexpr int kActionsPerController = 100;
constexpr int kActionsPerFormRequest = 10;
constexpr int kActionsPerClosure = 10;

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
            'tags' => [
                'array',
                'max:5',
            ],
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

std::string action_name(int controller, int action) {
  return fmt::format("handle{}x{}", controller, action);
}

std::string controller(int index, int actions) {
  std::string uses, methods;
  for (int m = 0; m < actions; ++m) {
    const int global = index * kActionsPerController + m;
    std::string signature = "Request $request, int $id";
    if (m % kActionsPerFormRequest == 0) {
      const int request = global / kActionsPerFormRequest;
      uses += fmt::format("use App\\Http\\Requests\\Store{}Request;\n", request);
      signature = fmt::format("Store{}Request $request", request);
    }
    methods += fmt::format(R"(
    /**
     * Action {1} of the generated controller.
     */
    public function {1}({2}): JsonResponse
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
                           index, action_name(index, m), signature);
  }
  return fmt::format(R"(<?php

namespace App\Http\Controllers;

{1}use Illuminate\Http\JsonResponse;
use Illuminate\Http\Request;

class Resource{0}Controller extends Controller
{{{2}}}
)",
                     index, uses, methods);
}

// One closure route; answers its text and moves `line` past it.
std::string closure(int index, int& line) {
  line += 8;
  return fmt::format(R"(
Route::post('closures/{0}', function (Request $request) {{
    $request->validate([
        'email' => 'required|email',
        'age' => 'integer',
    ]);
    return response()->json(['name' => $request->input('name')]);
}});
)",
                     index);
}

struct Project {
  fs::path root;
  std::size_t actions = 0;
  std::size_t routes = 0;
  std::uintmax_t php_bytes = 0;
};

Project generate(const fs::path& root, std::size_t actions) {
  Project project{root, actions, 0, 0};
  write(root / "composer.json", R"({"autoload": {"psr-4": {"App\\": "app/"}}})");
  // Laravel 13: closures are analysed too.
  write(root / "composer.lock",
        R"({"packages": [{"name": "laravel/framework", "version": "v13.0.1"}]})");
  write(root / ".env", "APP_URL=http://127.0.0.1:8000\n");
  write(root / "vendor/autoload.php", "<?php\n");
  Json list = Json::array();
  const int total = static_cast<int>(actions);
  for (int c = 0; c * kActionsPerController < total; ++c) {
    const int count = std::min(kActionsPerController, total - c * kActionsPerController);
    write(root / fmt::format("app/Http/Controllers/Resource{}Controller.php", c),
          controller(c, count));
    for (int m = 0; m < count; ++m) {
      const int global = c * kActionsPerController + m;
      if (m % kActionsPerFormRequest == 0) {
        write(root / fmt::format("app/Http/Requests/Store{}Request.php",
                                 global / kActionsPerFormRequest),
              form_request(global / kActionsPerFormRequest));
      }
      const std::string action =
          fmt::format("App\\Http\\Controllers\\Resource{}Controller@{}", c, action_name(c, m));
      list.push_back(Json{{"method", m % 3 == 1 ? "PUT|PATCH" : "POST"},
                          {"uri", fmt::format("resources/{}/{}/{{id}}", c, action_name(c, m))},
                          {"name", nullptr},
                          {"action", action},
                          {"middleware", {"web"}}});
      // A second route to the same action, as resource and API routes often are.
      if (m % 2 == 0) {
        list.push_back(Json{{"method", "GET|HEAD"},
                            {"uri", fmt::format("api/{}/{}", c, action_name(c, m))},
                            {"name", nullptr},
                            {"action", action},
                            {"middleware", {"api"}}});
      }
    }
  }
  std::string routes_file = "<?php\n\nuse Illuminate\\Http\\Request;\n";
  int line = 3;
  for (int k = 0; k * kActionsPerClosure < total; ++k) {
    const int start = line + 2;
    routes_file += closure(k, line);
    list.push_back(Json{{"method", "POST"},
                        {"uri", fmt::format("closures/{}", k)},
                        {"name", nullptr},
                        {"action", "Closure"},
                        {"middleware", {"web"}},
                        {"path", fmt::format("routes/web.php:{}", start)}});
  }
  write(root / "routes/web.php", routes_file);
  project.routes = list.size();
  write(root / "routes.json", list.dump());
  write(root / "artisan",
        "<?php\nif (($argv[1] ?? '') === 'route:list') { readfile(__DIR__.'/routes.json'); }\n");
  for (const char* folder : {"app", "routes"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (entry.is_regular_file()) project.php_bytes += entry.file_size();
    }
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
// route with the caches of a fresh scan, and writing the answer the page receives; `written`
// writes it while the records are made, otherwise it is built as a JSON value from all the
// records and then written, as it was before. Answers the seconds; the answer goes to `answer`.
double time_analysis(const Project& project, const std::string& route_list,
                     const std::string& composer, std::size_t& records, bool written,
                     std::string& answer) {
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
  context.closure_scanning = true;
  context.warnings = &warnings;
  const auto fail = [](const std::string& error) {
    fmt::print(stderr, "analysis failed: {}\n", error);
    std::exit(1);
  };
#ifdef SCAN_BENCH_TREE_ANSWER_ONLY
  written = false;
#else
  if (written) {
    corvane::scanner::ScanAnswerText text;
    records = 0;
    auto analysed = corvane::scanner::analyse_routes(context, *routes, [&](const auto& record) {
      text.add(record);
      ++records;
    });
    if (!analysed) fail(analysed.error());
    answer = std::move(text).finish(warnings);
    return seconds_since(start);
  }
#endif
  {
    auto analysed = corvane::scanner::analyse_routes(context, *routes);
    if (!analysed) fail(analysed.error());
    records = analysed->size();
    corvane::scanner::ScanResult result{std::move(*analysed), std::move(warnings)};
    answer = corvane::dump_json(corvane::scanner::serialize_scan_result(result),
                                corvane::JsonLayout::Compact, corvane::NonAscii::Escaped);
  }
  return seconds_since(start);
}

struct Figures {
  Project project;
  std::size_t records = 0;
  double artisan = 0;
  double analysis = 0;       // the answer written while the records are made
  double tree_analysis = 0;  // the answer built as a JSON value first
  bool same_answer = false;
};

// The fewer runs the bigger the project: the large sizes take long before they are fast.
int runs_for(std::size_t actions) {
  return actions >= 2000 ? 3 : 5;
}

Figures measure(const fs::path& base, std::size_t actions, bool with_artisan) {
  Figures figures{generate(base / std::to_string(actions), actions)};
  const Project& project = figures.project;
  const std::string route_list = read_text(project.root / "routes.json");
  const std::string composer = read_text(project.root / "composer.json");

  // The whole scan once, so the figures below belong to a scan that works.
  auto scan = corvane::scanner::run_project_scan(project.root.string(), std::nullopt);
  if (!scan) {
    fmt::print(stderr, "scan failed: {}\n", scan.error());
    std::exit(1);
  }
  std::vector<double> artisan_runs, analysis_runs, tree_runs;
  std::string written, built;
  std::size_t tree_records = 0;
  // The two ways take turns, so that a machine whose speed drifts moves both alike.
  for (int run = 0; run < runs_for(actions); ++run) {
    if (with_artisan) artisan_runs.push_back(time_artisan(project));
    analysis_runs.push_back(
        time_analysis(project, route_list, composer, figures.records, true, written));
    if (with_artisan) {
      tree_runs.push_back(time_analysis(project, route_list, composer, tree_records, false, built));
    }
  }
  figures.same_answer = written == built;
  if (with_artisan) figures.tree_analysis = median(tree_runs);
  if (figures.records != scan->routes.size()) {
    fmt::print(stderr, "analysis gave {} records, the scan {}\n", figures.records,
               scan->routes.size());
    std::exit(1);
  }
  if (with_artisan) figures.artisan = median(artisan_runs);
  figures.analysis = median(analysis_runs);
  return figures;
}

// The analysis times of another build of this benchmark, by size.
std::map<std::size_t, double> run_before(const std::string& program,
                                         const std::vector<std::size_t>& sizes) {
  std::string command = program + " --analysis-only";
  for (const auto size : sizes) command += " " + std::to_string(size);
  std::map<std::size_t, double> times;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return times;
  unsigned long size = 0;
  double seconds = 0;
  while (std::fscanf(pipe, "%lu %lf", &size, &seconds) == 2) times[size] = seconds;
  ::pclose(pipe);
  return times;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): an escaping exception ends the tool with its text
int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  std::string before;
  bool analysis_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--before" && i + 1 < argc) {
      before = argv[++i];
    } else if (arg == "--analysis-only") {
      analysis_only = true;
    } else {
      sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    }
  }
  if (sizes.empty()) sizes = {250, 500, 1000, 2000, 4000};

  std::string pattern = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path base = pattern;

  if (analysis_only) {
    for (const std::size_t size : sizes) {
      fmt::print("{} {:.6f}\n", size, measure(base, size, false).analysis);
      (void)std::fflush(stdout);
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
  }

  std::map<std::size_t, double> before_times;
  if (!before.empty()) before_times = run_before(before, sizes);

  fmt::print(
      "{:>7} {:>7} {:>8} {:>7} {:>10} {:>10} {:>9} {:>9} {:>8} {:>9} {:>10} {:>8} {:>8} {:>10} "
      "{:>8}\n",
      "actions", "routes", "records", "PHP MB", "artisan s", "analysis s", "us/action", "x first",
      "ms/MB", "us/route", "tree s", "now/tree", "same", "before s", "now/was");
  double first_per_action = 0;
  for (const std::size_t size : sizes) {
    const Figures figures = measure(base, size, true);
    const double analysis = figures.analysis;
    const double per_action = analysis * 1e6 / static_cast<double>(size);
    if (first_per_action == 0) first_per_action = per_action;
    const double megabytes = static_cast<double>(figures.project.php_bytes) / (1024.0 * 1024.0);
    std::string was = "-", ratio = "-";
    if (const auto found = before_times.find(size); found != before_times.end()) {
      was = fmt::format("{:.3f}", found->second);
      ratio = fmt::format("{:.1f}%", 100.0 * analysis / found->second);
    }
    fmt::print(
        "{:>7} {:>7} {:>8} {:>7.2f} {:>10.3f} {:>10.3f} {:>9.1f} {:>9.2f} {:>8.1f} {:>9.1f} "
        "{:>10.3f} {:>7.1f}% {:>8} {:>10} {:>8}\n",
        size, figures.project.routes, figures.records, megabytes, figures.artisan, analysis,
        per_action, per_action / first_per_action, analysis * 1e3 / megabytes,
        analysis * 1e6 / static_cast<double>(figures.project.routes), figures.tree_analysis,
        100.0 * analysis / figures.tree_analysis, figures.same_answer ? "yes" : "NO", was, ratio);
  }
  fmt::print(
      "\n\"analysis s\" includes writing the page's answer while the records are made; \"tree s\"\n"
      "builds that answer as a JSON value from all the records first, as before, in the same run\n"
      "(\"same\": the two answers are the same bytes). A --before build made from a commit before\n"
      "the written answer times its analysis without any answer, so \"now/was\" counts the answer\n"
      "against this build alone.\n"
      "\nGoal: the analysis of the 2000-action project in at most 5% of the time it took before\n"
      "(\"now/was\" with --before pointing at a build of the earlier code), and linear in\n"
      "actions, routes and PHP bytes: us/action and ms/MB stay flat as the project grows\n"
      "(\"x first\" near 1.00).\n"
      "The artisan here is a stand-in: a PHP script that prints a prepared route list, so its\n"
      "time is PHP's start-up and one file print. A real application's route:list also boots\n"
      "the framework and loads every route file, which takes considerably longer.\n");
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
