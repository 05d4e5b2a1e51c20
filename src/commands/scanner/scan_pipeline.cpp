/*
 * Runs Artisan's route list for a Laravel project and turns each listed route into records, one
 * per HTTP method, passed to a sink as they are made. scan_project_routes checks the project
 * layout, reads the framework's major version from composer.lock to gate features, clears the
 * config cache, then runs route:list and parses and filters its JSON. It hands the routes to
 * analyse_routes, which prepares each route and builds its records against one shared
 * AnalysisContext under a time budget. Warnings collect in one vector that the analysis also
 * appends to through the context. The two public entry points differ only in their sink: a vector
 * of records, or answer text written as records arrive.
 */
#include "commands/scanner/scan_pipeline.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>

#include "commands/project/project_files.hpp"
#include "commands/runtime/artisan_command.hpp"
#include "commands/scanner/psr4.hpp"
#include "commands/scanner/route_analysis.hpp"
#include "support/utf8.hpp"

namespace corvane::scanner {

namespace {

// A leading "v" is dropped and only the digits before the first dot are read, so "v10.48.2" gives
// 10. An empty part or any non-digit in it gives nothing: "dev-master" fails at "d", and ".5"
// leaves an empty part.
std::optional<std::uint32_t> major_of(const std::string& version_text) {
  std::string_view version = version_text;
  if (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  version = version.substr(0, version.find('.'));
  if (version.empty()) return std::nullopt;
  std::uint32_t major = 0;
  const auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), major);
  if (error != std::errc() || end != version.data() + version.size()) return std::nullopt;
  return major;
}

// A missing file, invalid JSON or a non-array "packages" all give nothing. Only the first package
// named laravel/framework is read; if its version is not a string, no later entry is tried.
std::optional<std::uint32_t> major_from_lock(std::string_view lock_text) {
  const auto lock = parse_json(lock_text);
  if (!lock || !lock->is_object()) return std::nullopt;
  const auto packages = lock->find("packages");
  if (packages == lock->end() || !packages->is_array()) return std::nullopt;
  for (const auto& package : *packages) {
    if (!package.is_object()) continue;
    const auto name = package.find("name");
    if (name == package.end() || !name->is_string() || *name != "laravel/framework") continue;
    const auto version = package.find("version");
    if (version == package.end() || !version->is_string()) return std::nullopt;
    return major_of(version->get<std::string>());
  }
  return std::nullopt;
}

// Artisan's stderr, decoded lossily and trimmed, is shown when there is any; otherwise the user
// gets generic advice to run the command by hand.
std::string route_list_failure(const ProcessOutput& output) {
  const std::string trace = trim_unicode(decode_utf8_lossy(output.stderr_bytes));
  if (trace.empty()) {
    return "Failed to run route:list. Please run `php artisan route:list` in your project "
           "terminal, fix any errors, and try scanning again.";
  }
  return fmt::format(
      "Failed to run route:list:\n{}\n\nPlease fix the error above and try scanning again.", trace);
}

}  // namespace

// A missing composer.lock is silent; only a lock that exists but cannot be read, within
// kLockFileCap, adds a warning. A lock that parses without a framework entry is also silent.
std::optional<std::uint32_t> read_laravel_major_version(const std::string& project_path,
                                                        std::vector<std::string>& warnings) {
  const auto lock_path = project::join_path(project_path, "composer.lock");
  if (!project::path_exists(lock_path)) return std::nullopt;
  auto text = project::read_utf8_file(lock_path, project::kLockFileCap);
  if (!text) {
    warnings.push_back(fmt::format(
        "Warning: could not read composer.lock for Laravel version detection: {}. "
        "Version-gated features (closure body scanning, --except-vendor) will be disabled.",
        text.error()));
    return std::nullopt;
  }
  return major_from_lock(*text);
}

Status analyse_routes(AnalysisContext& context, const std::vector<ArtisanRoute>& routes,
                      const RecordSink& add) {
  // The deadline is fixed once for the whole list and checked only before each route, so the
  // routes already analysed stay with the sink while the error is returned.
  const auto stop_at = std::chrono::steady_clock::now() + context.analysis_budget;
  // One record, its texts' buffers kept from one route to the next.
  ScannedRoute record;
  for (const auto& route : routes) {
    if (std::chrono::steady_clock::now() >= stop_at) {
      return make_error(fmt::format(
          "Route analysis stopped after {}s: the project's controllers, form requests and route "
          "files took too long to analyse.",
          std::chrono::duration_cast<std::chrono::seconds>(context.analysis_budget).count()));
    }
    const auto prepared = prepare_route(context, route);
    // A route that prepare_route rejects gives no record for any of its methods.
    if (!prepared) continue;
    for (const auto method : split_route_methods(route.method)) {
      record.method = method;
      record.uri = route.uri;
      record.name = route.name;
      record.controller = route.action;
      // Middleware is cleared rather than left alone, because the reused record would otherwise
      // carry the previous route's middleware.
      if (route.middleware) {
        record.middleware = *route.middleware;
      } else {
        record.middleware.clear();
      }
      record.parameters = extract_route_parameters(route.uri);
      record.body_fields = record_body_fields(context, *prepared, route, method);
      add(record);
    }
  }
  return success();
}

Result<std::vector<ScannedRoute>> analyse_routes(AnalysisContext& context,
                                                 const std::vector<ArtisanRoute>& routes) {
  std::vector<ScannedRoute> records;
  // The sink receives a record that is reused for the next one, so push_back stores a copy of
  // each.
  TRY(analyse_routes(context, routes,
                     [&](const ScannedRoute& record) { records.push_back(record); }));
  return records;
}

namespace {

// The scan up to its records, each handed to `add` as it is made; answers the warnings.
Result<std::vector<std::string>> scan_project_routes(
    const std::string& project_path, const std::optional<runtime::DockerConfig>& docker,
    const RecordSink& add) {
  using project::join_path;
  using project::path_exists;
  // A missing composer.json or vendor folder stops the scan; a missing .env only warns.
  if (!path_exists(join_path(project_path, "composer.json"))) {
    return make_error("Not a Laravel project: composer.json not found.");
  }
  if (!path_exists(join_path(project_path, "vendor"))) {
    return make_error(
        "Dependencies not installed. Run `composer install` in your project directory.");
  }
  std::vector<std::string> warnings;
  if (!path_exists(join_path(project_path, ".env"))) {
    warnings.push_back("No .env file found. The app might not work as expected!");
  }
  auto composer = project::read_utf8_file(join_path(project_path, "composer.json"));
  if (!composer)
    return make_error(fmt::format("Failed to read composer.json: {}", composer.error()));

  const auto major = read_laravel_major_version(project_path, warnings);
  // An unknown version turns both features off: closure scanning needs major 13 or later and
  // --except-vendor needs 10 or later, so version 11 gets --except-vendor but no closure scanning.
  const bool closure_scanning = major && *major >= 13;
  const bool except_vendor = major && *major >= 10;

  auto clear = runtime::build_artisan_command(docker, project_path);
  clear.arg("config:clear");
  // A failure of config:clear is only a warning, because route:list can still run on a stale
  // cache.
  const ProcessResult cleared = runtime::run_with_timeout(clear, runtime::kArtisanTimeout);
  if (!cleared) {
    warnings.push_back(fmt::format("Warning: config:clear could not run: {}", cleared.error()));
  } else if (!cleared->succeeded()) {
    warnings.push_back("Warning: config:clear failed. Cached routes may be stale.");
  }

  auto list = runtime::build_artisan_command(docker, project_path);
  list.arg("route:list").arg("--json");
  if (except_vendor) list.arg("--except-vendor");
  const ProcessResult listed = runtime::run_with_timeout(list, runtime::kArtisanTimeout);
  if (!listed) {
    // Each ProcessErrorKind returns its own message, and all three kinds leave the function here.
    switch (listed.failure().kind) {
      case ProcessErrorKind::NotFound:
        return make_error(
            "PHP not found. Please install PHP 8.1+ and ensure it's available on your system "
            "PATH.");
      case ProcessErrorKind::TimedOut:
        return make_error(fmt::format(
            "php artisan route:list timed out after {}s. Check your database connection and "
            ".env configuration.",
            runtime::kArtisanTimeout.count()));
      case ProcessErrorKind::Other:
        return make_error(fmt::format("Failed to execute php artisan: {}", listed.error()));
    }
  }
  const ProcessOutput& output = *listed;
  if (!output.succeeded()) return make_error(route_list_failure(output));
  auto routes = read_route_list(decode_utf8_lossy(output.stdout_bytes));
  if (!routes)
    return make_error(fmt::format("Failed to parse route:list output: {}", routes.error()));

  filter_artisan_routes(*routes);
  AnalysisContext context;
  context.project_path = project_path;
  context.psr4 = read_psr4_map(*composer);
  context.autoload_files = read_autoload_files(*composer);
  context.closure_scanning = closure_scanning;
  if (runtime::uses_docker(docker)) context.container_folder = docker->working_dir;
  // The analysis appends to this same vector, so the warnings returned include those found while
  // routes were analysed.
  context.warnings = &warnings;

  TRY(analyse_routes(context, *routes, add));
  return warnings;
}

}  // namespace

Result<ScanResult> run_project_scan(const std::string& project_path,
                                    const std::optional<runtime::DockerConfig>& docker) {
  ScanResult result;
  // The warnings become the result's errors field.
  result.errors = TRY(scan_project_routes(
      project_path, docker, [&](const ScannedRoute& record) { result.routes.push_back(record); }));
  return result;
}

Result<std::string> run_project_scan_text(const std::string& project_path,
                                          const std::optional<runtime::DockerConfig>& docker) {
  ScanAnswerText answer;
  const auto warnings = TRY(scan_project_routes(
      project_path, docker, [&](const ScannedRoute& record) { answer.add(record); }));
  // The answer text is built up by add while the scan runs; finish appends the warnings at the
  // end.
  return std::move(answer).finish(warnings);
}

}  // namespace corvane::scanner
