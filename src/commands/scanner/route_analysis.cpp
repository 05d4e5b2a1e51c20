/*
 * Prepares each Artisan route for analysis and gives the body fields of each of its output
 * records, caching in the AnalysisContext what several routes share. `prepare_route` sends
 * "Closure" actions to `prepare_closure`, which reads and indexes each route file once per path,
 * and other actions to `prepare_controller`, which finds the class file through `project_reading`
 * and caches it in `controllers`. Either returns nothing when an ignore marker covers the route.
 * `record_body_fields` then gives the fields for each method, rereading only when the first read
 * tested the request method and another method is asked for. PreparedRoute keeps pointers into the
 * context's std::maps, which stay valid as those maps grow.
 */
#include "commands/scanner/route_analysis.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "commands/project/project_files.hpp"
#include "commands/scanner/closure.hpp"
#include "commands/scanner/controller.hpp"
#include "commands/scanner/ignore_markers.hpp"
#include "commands/scanner/php_text.hpp"
#include "commands/scanner/rules_sources.hpp"
#include "support/ascii.hpp"

namespace corvane::scanner {

namespace {

void warn(AnalysisContext& context, std::string text) {
  // With no warnings list set, warnings are dropped.
  if (context.warnings) context.warnings->push_back(std::move(text));
}

// The records of one route come one after another: a warning they share is given once.
void warn_once(AnalysisContext& context, std::string text) {
  // Only the last warning is compared, so the same text given after a different warning is given
  // again.
  if (context.warnings && !context.warnings->empty() && context.warnings->back() == text) return;
  warn(context, std::move(text));
}

// The size of a file that failed to read because it is larger than a PHP file may be.
std::optional<std::uintmax_t> size_over_cap(const std::string& path) {
  std::error_code ec;
  // A file_size error, or any size at or below the cap, gives nothing, so only a real oversize is
  // reported.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size <= project::kProjectFileCap) return std::nullopt;
  return size;
}

// The method a record is read for: the one asked for, else the route's when it has one.
std::string_view record_method(const ArtisanRoute& route, std::string_view method) {
  if (!method.empty()) return method;
  // `split_route_methods` drops HEAD, so "GET|HEAD" gives "GET"; a route of only "HEAD" gives an
  // empty method.
  const auto methods = split_route_methods(route.method);
  return methods.empty() ? std::string_view() : methods.front();
}

std::vector<BodyField> closure_fields(AnalysisContext& context, const PreparedRoute& prepared,
                                      const ArtisanRoute& route, RequestMethod& request) {
  // A RulesTooDeep exception becomes a warning and empty fields; any other exception propagates to
  // the caller.
  try {
    return analyze_closure_body(prepared.closure->body, prepared.closure->signature,
                                prepared.route_file->lines->text, context.psr4,
                                context.project_path, &project_reading(context),
                                &prepared.route_file->imports, &request);
  } catch (const RulesTooDeep& deep) {
    warn_once(context,
              fmt::format("Failed to parse validation for {}: {}", route.uri, deep.what()));
  }
  return {};
}

Result<std::vector<BodyField>> action_fields(AnalysisContext& context,
                                             const PreparedRoute& prepared,
                                             const std::string& action, RequestMethod& request) {
  // An unreadable controller is analysed as an empty text: its read failure was warned
  // about once already.
  std::optional<std::string_view> text;
  // Only a controller whose file could not be read gets an empty text; otherwise no text is
  // passed.
  if (prepared.controller && !prepared.controller->file) text = "";
  try {
    return analyze_controller_method(context.project_path, action, context.psr4, text,
                                     &project_reading(context), &request);
  } catch (const RulesTooDeep& deep) {
    // Rules nested too deep become an error Result, which `record_body_fields` warns about.
    return make_error(deep.what());
  }
}

std::optional<PreparedRoute> prepare_closure(AnalysisContext& context, const ArtisanRoute& route) {
  PreparedRoute prepared;
  prepared.kind = RouteKind::Closure;
  // Without closure scanning or a closure path, the route stays a Closure with no fields.
  if (!context.closure_scanning || !route.path) return prepared;
  const auto location = parse_closure_location(*route.path);
  if (!location) return prepared;

  const auto file = closure_file_path(context, location->file);
  // The outcome of reading each file is cached, failures included, so each path is read at most
  // once per scan.
  auto cached = file ? context.route_files.find(*file) : context.route_files.end();
  if (file && cached == context.route_files.end()) {
    RouteFile entry;
    const ProjectFolder& folder = project_reading(context).classes.folder();
    // A file outside the folder or over the cap is marked passed over and warned about here, once.
    // An empty or unreadable file under the cap gets an entry with no lines, so each of its
    // closures warns below.
    if (auto read = folder.read(*file); read.outside) {
      entry.passed_over = true;
      warn(context, folder.outside_warning(*file));
    } else if (read.text && !read.text->empty()) {
      entry.lines = index_source_lines(*read.text);
      entry.imports = read_php_imports(blank_php_comments(entry.lines->text));
    } else if (const auto size = size_over_cap(*file)) {
      entry.passed_over = true;
      warn(context, fmt::format("Failed to read route file {}: it holds {} bytes, more than the "
                                "cap of {} bytes ({} MiB) for PHP files; its closures are listed "
                                "without body fields",
                                location->file, *size, project::kProjectFileCap,
                                project::kProjectFileCap / (1024 * 1024)));
    }
    cached = context.route_files.emplace(*file, std::move(entry)).first;
  }
  if (file && cached->second.passed_over) return prepared;
  if (!file || !cached->second.lines) {
    warn(context,
         fmt::format("Failed to read route file for closure {}: {}", route.uri, location->file));
    return prepared;
  }
  const SourceLines& lines = *cached->second.lines;
  // A marker on the closure drops the route entirely.
  if (closure_is_ignored(lines, location->line)) return std::nullopt;
  if (auto closure = extract_closure_body(lines, location->line)) {
    prepared.closure = std::move(closure);
    prepared.route_file = &cached->second;
    // Fields are read for the route's first method. If the reading tests the method, `tested` is
    // set and other methods are reread later.
    RequestMethod request{std::string(record_method(route, {}))};
    prepared.closure_fields = closure_fields(context, prepared, route, request);
    prepared.method_tested = request.tested;
    prepared.first_method = request.method;
  }
  return prepared;
}

std::optional<PreparedRoute> prepare_controller(AnalysisContext& context,
                                                const ArtisanRoute& route) {
  PreparedRoute prepared;
  if (!route.action) return prepared;
  const std::string& action = *route.action;
  std::string class_name, method;
  // Two action forms are read: "Class@method", and an invokable "Namespace\Class" that uses
  // __invoke. An action with neither an "@" nor a backslash stays NotAnalysed.
  if (const auto at = action.find('@'); at != std::string::npos) {
    class_name = action.substr(0, at);
    method = action.substr(at + 1);
  } else if (action.find('\\') != std::string::npos) {
    class_name = action;
    method = "__invoke";
  } else {
    return prepared;
  }
  prepared.kind = RouteKind::Controller;

  ProjectClasses& classes = project_reading(context).classes;
  const auto& path = classes.path_of(class_name);
  // A class with no mapped file stays a Controller route with no controller entry.
  if (!path) return prepared;
  auto cached = context.controllers.find(*path);
  if (cached == context.controllers.end()) {
    ControllerFile entry;
    // The result, readable or not, is cached per path, so an unreadable file is warned about once.
    // A file the reading passed over was warned about by the reading itself.
    if (const auto& file = classes.file_at(*path)) {
      entry.file = &*file;
      entry.class_ignored = class_is_ignored(file->text);
    } else if (!classes.passed_over(*path)) {
      warn(context, fmt::format("Could not read controller {}: {}", *path, file.error()));
    }
    cached = context.controllers.emplace(*path, entry).first;
  }
  const ControllerFile& entry = cached->second;
  if (entry.class_ignored) return std::nullopt;
  // The method marker stands above a declaration of the method: without one it cannot apply.
  const bool declared =
      entry.file &&
      (!is_word_name(method) || entry.file->source.methods.openings.contains(lower_ascii(method)));
  if (declared && method_is_ignored(entry.file->text, method)) return std::nullopt;
  prepared.controller = &entry;
  return prepared;
}

}  // namespace

ProjectReading& project_reading(AnalysisContext& context) {
  // The reading is built on first use from the context's psr4, project_path, autoload_files and
  // warnings, so these must be set before the first call.
  if (!context.reading) {
    context.reading.emplace(context.psr4, context.project_path, context.autoload_files,
                            context.warnings);
  }
  return *context.reading;
}

std::optional<std::string> closure_file_path(const AnalysisContext& context,
                                             const std::string& file) {
  // Without a container folder, the path Artisan gave is joined to the project path as it stands.
  if (!context.container_folder) return project::join_path(context.project_path, file).string();
  // The route list comes from inside the container: only a file of the project's folder there
  // is read, from the same place in the project folder here (where the reading holds it to
  // the project folder, as every file).
  std::string folder = *context.container_folder;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  // Trailing slashes are trimmed and "/" is required after the folder. Example: folder "/var/www/"
  // and file "/var/www/routes/web.php" read "routes/web.php" under the project, while
  // "/var/wwwx/a.php" is refused.
  if (!file.starts_with(folder + "/")) return std::nullopt;
  return project::join_path(context.project_path, file.substr(folder.size() + 1)).string();
}

std::optional<PreparedRoute> prepare_route(AnalysisContext& context, const ArtisanRoute& route) {
  // Only an action of exactly "Closure" is a closure route; any other route, including one with no
  // action, goes to `prepare_controller`.
  if (route.action && *route.action == "Closure") return prepare_closure(context, route);
  return prepare_controller(context, route);
}

std::vector<BodyField> record_body_fields(AnalysisContext& context, const PreparedRoute& prepared,
                                          const ArtisanRoute& route, std::string_view method) {
  method = record_method(route, method);
  // NotAnalysed routes also land here: with `method_tested` false they return their empty
  // `closure_fields`.
  if (prepared.kind != RouteKind::Controller) {
    if (!prepared.method_tested || method == prepared.first_method) {
      return prepared.closure_fields;
    }
    // A closure reread for another method is not cached, so each such record reads it again.
    RequestMethod request{std::string(method)};
    return closure_fields(context, prepared, route, request);
  }
  // A Controller kind is only set after `route.action` was found present.
  const std::string& action = *route.action;
  if (!is_project_class(action, context.psr4)) return {};
  auto found = context.action_fields.find(action);
  if (found == context.action_fields.end()) {
    // The first record of an action fixes `first_method`; each other method, where the method was
    // tested, is read once into `by_method`.
    RequestMethod request{std::string(method)};
    MethodFields read;
    read.fields = action_fields(context, prepared, action, request);
    read.method_tested = request.tested;
    read.first_method = request.method;
    found = context.action_fields.emplace(action, std::move(read)).first;
  }
  MethodFields& read = found->second;
  const Result<std::vector<BodyField>>* chosen = &read.fields;
  if (read.method_tested && method != read.first_method) {
    auto other = read.by_method.find(method);
    if (other == read.by_method.end()) {
      RequestMethod request{std::string(method)};
      other = read.by_method
                  .emplace(std::string(method), action_fields(context, prepared, action, request))
                  .first;
    }
    chosen = &other->second;
  }
  const auto& fields = *chosen;
  // A failed read gives empty fields and a warning, which `warn_once` keeps to one for a run of
  // records of the same route.
  if (!fields) {
    warn_once(context,
              fmt::format("Failed to parse validation for {}: {}", route.uri, fields.error()));
    return {};
  }
  return fields.value();
}

}  // namespace corvane::scanner
