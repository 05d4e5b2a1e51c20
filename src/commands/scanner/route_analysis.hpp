// One scan's analysis of its routes: ignore markers, and the body fields of closures and of
// the project's own controllers, with each controller, form request and route file read once
// per scan and each action analysed once.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/scanner/closure.hpp"
#include "commands/scanner/controller.hpp"
#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/psr4.hpp"
#include "commands/scanner/route_records.hpp"

namespace corvane::scanner {

// A closure's route file as one scan read it.
struct RouteFile {
  std::optional<SourceLines> lines;  // nothing for an unreadable or empty file
  PhpImports imports;
  // Over the cap for PHP files, or outside the project folder: warned about once for the
  // file, not once per closure.
  bool passed_over = false;
};

struct ControllerFile {
  const ClassFile* file = nullptr;  // owned by the scan's reading; nothing when unreadable
  bool class_ignored = false;
};

// The most the analysis of one scan's routes may take before it is stopped.
inline constexpr std::chrono::seconds kAnalysisBudget{20};

// The fields read for one action or closure: read once for the first method asked for, and
// once more for each other method where the reading tests the method.
struct MethodFields {
  Result<std::vector<BodyField>> fields = std::vector<BodyField>();
  bool method_tested = false;
  std::string first_method;
  std::map<std::string, Result<std::vector<BodyField>>, std::less<>> by_method;
};

struct AnalysisContext {
  std::string project_path;
  Psr4Map psr4;
  // The files composer.json autoloads (`autoload.files`), relative to the project.
  std::vector<std::string> autoload_files;
  bool closure_scanning = false;
  // In Docker mode Artisan names files by their place in the container; this is the project's
  // folder there, so such files can be read from the project folder instead.
  std::optional<std::string> container_folder;
  std::vector<std::string>* warnings = nullptr;
  std::chrono::milliseconds analysis_budget = kAnalysisBudget;
  std::map<std::string, ControllerFile> controllers;
  std::map<std::string, RouteFile> route_files;
  // Every class file the scan reads, read once, made on first use from the fields above.
  std::optional<ProjectReading> reading;
  // The fields of each controller action, shared by the records of every method and route
  // that name it.
  std::map<std::string, MethodFields, std::less<>> action_fields;
};

enum class RouteKind { Closure, Controller, NotAnalysed };

struct PreparedRoute {
  RouteKind kind = RouteKind::NotAnalysed;
  // A closure's fields for its route's first method; read again for another where it tests
  // the method.
  std::vector<BodyField> closure_fields;
  std::optional<ClosureSource> closure;
  const RouteFile* route_file = nullptr;
  bool method_tested = false;
  std::string first_method;
  // The controller file, owned by the context's `controllers`.
  const ControllerFile* controller = nullptr;
};

// The context's reading of the project's class files.
ProjectReading& project_reading(AnalysisContext& context);

// Nothing when an ignore marker covers the route.
std::optional<PreparedRoute> prepare_route(AnalysisContext& context, const ArtisanRoute& route);

// The body fields of the output record of the route for `method` (the route's own method
// when empty).
std::vector<BodyField> record_body_fields(AnalysisContext& context, const PreparedRoute& prepared,
                                          const ArtisanRoute& route, std::string_view method = {});

// Where the route file of a closure is read from; nothing when a file that Artisan named in the
// container lies outside the project's folder there.
std::optional<std::string> closure_file_path(const AnalysisContext& context,
                                             const std::string& file);

}  // namespace corvane::scanner
