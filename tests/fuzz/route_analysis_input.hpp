// One input of the route analysis' fuzz target, shared by the target and the suite that replays
// its seeds: a controller, a form request and a route file, cut from the input at NUL bytes,
// written into a small project and analysed as a scan analyses its routes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/scanner/route_analysis.hpp"

namespace corvane::fuzzing {

// The body fields of each route, in the order of `kFuzzRoutes`.
using RouteFields = std::vector<std::vector<scanner::BodyField>>;

// The routes every input is read for: three actions and the closures of the lines after the opening
// tag.
inline const std::pair<const char*, const char*> kFuzzRoutes[] = {
    {"App\\Http\\Controllers\\FuzzController@before", ""},
    {"App\\Http\\Controllers\\FuzzController@store", ""},
    {"App\\Http\\Controllers\\FuzzController@after", ""},
    {"Closure", "routes/web.php:2"},
    {"Closure", "routes/web.php:3"},
    {"Closure", "routes/web.php:4"},
};

// Creates the parent folders and overwrites the file in binary mode, so that NUL or CR bytes of
// the input reach the file unchanged.
inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<long>(text.size()));
}

// Writes the three parts of the input as the controller, the form request and the route file of
// the project in `folder`. It then prepares and records each route of kFuzzRoutes, using the same
// project folder each time, so each call overwrites the files of the one before.
inline RouteFields analyse_fuzz_input(std::string_view data, const std::filesystem::path& folder,
                                      std::vector<std::string>& warnings) {
  // Each pass takes the text up to the next NUL, and the parts left once the NULs run out are
  // empty. For example, "a\0b" gives "a", "b" and "".
  std::string_view parts[3];
  for (auto& part : parts) {
    const std::size_t cut = data.find('\0');
    part = data.substr(0, cut);
    // With no NUL left the rest is used up, so any bytes after a third NUL are dropped.
    data = cut == std::string_view::npos ? std::string_view() : data.substr(cut + 1);
  }
  write_text(folder / "app/Http/Controllers/FuzzController.php", parts[0]);
  write_text(folder / "app/Http/Requests/FuzzRequest.php", parts[1]);
  write_text(folder / "routes/web.php", parts[2]);
  scanner::AnalysisContext context;
  context.project_path = folder.string();
  context.psr4 = {{"App\\", {"app/"}}};
  context.closure_scanning = true;
  context.warnings = &warnings;
  RouteFields fields;
  for (const auto& [action, path] : kFuzzRoutes) {
    scanner::ArtisanRoute route;
    route.method = "POST";
    // Closure routes append their file position, so that each URI stays distinct, for example
    // "Closure routes/web.php:2".
    route.uri = std::string(action) + (*path ? std::string(" ") + path : "");
    route.action = action;
    // Only closures carry a path, the file and line they are found by.
    if (*path) route.path = path;
    const auto prepared = scanner::prepare_route(context, route);
    // A route that prepare_route turns away still takes a slot with an empty list, so that
    // `fields` keeps the order of kFuzzRoutes.
    fields.push_back(prepared ? scanner::record_body_fields(context, *prepared, route)
                              : std::vector<scanner::BodyField>());
  }
  return fields;
}

// The seeds: inputs far deeper and wider than the shapes applications write, each beside
// routes that read as usual.
inline std::vector<std::pair<std::string, std::string>> fuzz_seeds() {
  // Builds `piece` repeated `times` times, reserving the full size up front for the long seeds.
  const auto repeat = [](std::string_view piece, int times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  // store validates the given rules. before and after, on either side of it, validate fixed rules:
  // these are the routes that read as usual.
  const auto controller = [](const std::string& rules) {
    return "<?php\nnamespace App\\Http\\Controllers;\nuse App\\Http\\Requests\\FuzzRequest;\n"
           "class FuzzController {\n"
           "  public function before($request) { $request->validate(['a' => 'required']); }\n"
           "  public function store(FuzzRequest $request) { $request->validate(" +
           rules +
           "); }\n"
           "  public function after($request) { $request->validate(['z' => 'string']); }\n}\n";
  };
  // A form request whose rules() returns the given expression; store's FuzzRequest parameter ties
  // it to that route.
  const auto request = [](const std::string& rules) {
    return "<?php\nnamespace App\\Http\\Requests;\nclass FuzzRequest extends FormRequest {\n"
           "  public function rules() { return " +
           rules + "; }\n}\n";
  };
  const std::string routes =
      "<?php\nRoute::post('a', function (Request $request) { $request->validate(['c' => "
      "'required']); });\n"
      "Route::post('b', fn () => 'ok');\n"
      "Route::post('function/{id}', function ($id) { request()->validate(['d' => 'string']); "
      "});\n";
  const std::string plain = "['x' => 'required']";
  // The deep seeds wrap the plain array in tens of thousands of nested calls, parentheses,
  // ternaries or matches, and the wide seeds repeat entries side by side.
  const std::string merges = repeat("array_merge(", 20000) + plain + repeat(")", 20000);
  const std::string parens = repeat("(", 100000) + plain + repeat(")", 100000);
  const std::string sum = repeat(plain + " + ", 100000) + "[]";
  const std::string ternaries = repeat("$a ?: (", 100000) + plain + repeat(")", 100000);
  const std::string matches =
      repeat("match ($a) { 1 => [], default => ", 10000) + plain + repeat("}", 10000);
  const std::string wide_match =
      "match ($a) {" + repeat("1 => ['k' => 'required'], ", 10000) + "default => []}";
  std::string wide_array = "[";
  for (int i = 0; i < 20000; ++i) wide_array += "'f" + std::to_string(i) + "' => 'required',\n";
  wide_array += "]";
  // Unclosed brackets, used as all three parts of the open-brackets seed, the route file included.
  const std::string brackets = repeat("[", 100000);
  // The separator that analyse_fuzz_input cuts at, built as a one-character string because a NUL
  // in a literal would end the C string.
  const std::string nul(1, '\0');
  return {
      {"nested-merges", controller(merges) + nul + request(plain) + nul + routes},
      {"nested-parentheses", controller(parens) + nul + request(parens) + nul + routes},
      {"long-sum", controller(sum) + nul + request(sum) + nul + routes},
      {"nested-short-ternaries", controller(ternaries) + nul + request(plain) + nul + routes},
      {"nested-matches", controller(matches) + nul + request(matches) + nul + routes},
      {"wide-match", controller(wide_match) + nul + request(wide_match) + nul + routes},
      {"wide-array", controller(wide_array) + nul + request(wide_array) + nul + routes},
      {"open-brackets", controller(brackets) + nul + request(brackets) + nul + brackets},
      {"closure-route-file", controller(plain) + nul + request(plain) + nul +
                                 "<?php\nRoute::post('a', function () {" + repeat("(", 100000) +
                                 "request()->validate(" + merges + ");});\n"},
  };
}

}  // namespace corvane::fuzzing
