// Reading Artisan's route list, the route filter, the method split, path parameters and the
// JSON of a scan.
#include <gtest/gtest.h>

#include <random>

#include "commands/scanner/route_records.hpp"

namespace corvane::scanner {
namespace {

// One case for read_route_list: the label printed beside a failure, the text to read, and the
// start its error message must have when the text is to be refused.
struct Reading {
  const char* label;
  const char* text;
  const char* error_start;  // nullptr: reads
};

// A refusal is matched by its start only, so the column and later words may change. Faults of
// fields and types share one message form. Text around the JSON array, such as a notice before it
// or words after it, fails earlier with the JSON library's parse error. The accepted cases show
// that null optional keys and unknown keys of any shape are read without complaint.
TEST(ReadRouteList, AcceptsWhatArtisanPrintsAndNamesWhatIsWrong) {
  const Reading cases[] = {
      {"minimal", R"([{"method":"GET|HEAD","uri":"/"}])", nullptr},
      {"nulls and unknown keys", R"([{"domain":{"x":[1,{"y":2}]},"method":"GET","uri":"a",
         "name":null,"action":null,"middleware":null,"path":null,"extra":[[]]}])",
       nullptr},
      {"empty list", "[]", nullptr},
      {"missing uri", R"([{"method":"GET"}])", "missing field `uri` at line 1 column"},
      {"missing method", R"([{"uri":"x"}])", "missing field `method`"},
      {"duplicate uri", R"([{"method":"GET","uri":"a","uri":"b"}])", "duplicate field `uri`"},
      {"number as uri", R"([{"method":"GET","uri":5}])",
       "invalid type: integer `5`, expected a string at line 1"},
      {"middleware not a list", R"([{"method":"GET","uri":"a","middleware":"web"}])",
       "invalid type: string \"web\", expected a sequence"},
      {"middleware item not a text", R"([{"method":"GET","uri":"a","middleware":[1]}])",
       "invalid type: integer `1`, expected a string"},
      {"element not an object", R"([1])",
       "invalid type: integer `1`, expected struct ArtisanRoute"},
      {"not a list", R"({"method":"GET"})", "invalid type: map, expected a sequence"},
      {"notice before the JSON", "PHP Notice: x\n[]", "[json.exception.parse_error"},
      {"trailing text", "[] done", "[json.exception.parse_error"},
  };
  for (const auto& c : cases) {
    const auto routes = read_route_list(c.text);
    if (!c.error_start) {
      // The conditional prints an empty text for a success, so error() is read only from a failed
      // result.
      EXPECT_TRUE(routes.ok()) << c.label << ": " << (routes ? "" : routes.error());
      continue;
    }
    // ASSERT ends the test on a wrong success, so the next line never reads error() from a result
    // that holds routes.
    ASSERT_FALSE(routes.ok()) << c.label;
    EXPECT_TRUE(routes.error().starts_with(c.error_start)) << c.label << ": " << routes.error();
  }
}

TEST(ReadRouteList, TakesTheFieldsAndThePositionOnLaterLines) {
  const auto routes = read_route_list(
      R"([{"method":"POST","uri":"users","name":"users.store","action":"App\\U@store",)"
      R"("middleware":["web","auth"],"path":"routes/web.php:3"}])");
  ASSERT_TRUE(routes.ok()) << routes.error();
  ASSERT_EQ(routes->size(), 1u);
  const ArtisanRoute& route = routes->front();
  EXPECT_EQ(route.method, "POST");
  EXPECT_EQ(route.name, "users.store");
  EXPECT_EQ(route.action, "App\\U@store");
  EXPECT_EQ(route.middleware, (std::vector<std::string>{"web", "auth"}));
  EXPECT_EQ(route.path, "routes/web.php:3");

  const auto later = read_route_list("[\n  {\"method\": \"GET\"}\n]");
  ASSERT_FALSE(later.ok());
  EXPECT_TRUE(later.error().starts_with("missing field `uri` at line 2 column")) << later.error();
}

// Records go for two reasons only: a uri holding {fallbackPlaceholder} anywhere, or an action
// equal to the view or redirect controller's full class name. The last three show the match is
// exact and case-sensitive: a longer name, no action and a lower-case name stay, and kept records
// keep their order.
TEST(FilterArtisanRoutes, DropsFallbackViewAndRedirectRoutesOnly) {
  std::vector<ArtisanRoute> routes = {
      {"GET", "{fallbackPlaceholder}", {}, "Closure", {}, {}},
      {"GET", "a/{fallbackPlaceholder}/b", {}, {}, {}, {}},
      {"GET", "welcome", {}, "Illuminate\\Routing\\ViewController", {}, {}},
      {"GET", "old", {}, "Illuminate\\Routing\\RedirectController", {}, {}},
      {"GET", "kept-longer-name", {}, "Illuminate\\Routing\\ViewControllerX", {}, {}},
      {"GET", "kept-no-action", {}, {}, {}, {}},
      {"GET", "kept-case", {}, "illuminate\\routing\\viewcontroller", {}, {}},
  };
  filter_artisan_routes(routes);
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_EQ(routes[0].uri, "kept-longer-name");
  EXPECT_EQ(routes[1].uri, "kept-no-action");
  EXPECT_EQ(routes[2].uri, "kept-case");
}

// Methods split at each bar. Only an exact upper-case HEAD piece is removed, so head stays and two
// bars in a row give an empty piece.
TEST(SplitRouteMethods, DropsHeadOnly) {
  using Methods = std::vector<std::string_view>;
  EXPECT_EQ(split_route_methods("GET|HEAD"), Methods{"GET"});
  EXPECT_EQ(split_route_methods("PUT|PATCH"), (Methods{"PUT", "PATCH"}));
  EXPECT_EQ(split_route_methods("HEAD"), Methods{});
  EXPECT_EQ(split_route_methods("head"), Methods{"head"});
  EXPECT_EQ(split_route_methods("GET||POST"), (Methods{"GET", "", "POST"}));
}

// A trailing question mark is dropped from an optional name, repeats stay in uri order, and braces
// holding a dot or colon give nothing.
TEST(ExtractRouteParameters, KeepsOrderAndRepeats) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(extract_route_parameters("users/{user}/posts/{post?}"), (Names{"user", "post"}));
  EXPECT_EQ(extract_route_parameters("{id}/{id}"), (Names{"id", "id"}));
  EXPECT_EQ(extract_route_parameters("files/{path.name}/{a:b}"), Names{});
  EXPECT_EQ(extract_route_parameters("plain"), Names{});
}

// Comparing dumped text fixes the key order as well as the values. An unset name or controller is
// written as null, not left out.
TEST(SerializeScanResult, KeepsFieldOrderAndWritesNulls) {
  ScanResult empty;
  EXPECT_EQ(serialize_scan_result(empty).dump(), R"({"routes":[],"errors":[]})");

  ScanResult result;
  ScannedRoute route;
  route.method = "POST";
  route.uri = "users";
  route.body_fields.push_back({"email", "string", true, "required|email", "validated"});
  result.routes.push_back(route);
  result.errors.push_back("warning");
  EXPECT_EQ(serialize_scan_result(result).dump(),
            R"({"routes":[{"method":"POST","uri":"users","name":null,"controller":null,)"
            R"("middleware":[],"parameters":[],"body_fields":[{"name":"email","field_type":)"
            R"("string","required":true,"rules_raw":"required|email","source":"validated"}]}],)"
            R"("errors":["warning"]})");
}

// The answer written record by record must be the bytes the page got from the value: the
// compact text with every character past ASCII escaped.
TEST(ScanAnswerText, IsTheTextOfTheSerializedResult) {
  // Each text tests an escape path: quote and backslash, control characters with a NUL kept inside
  // by the explicit length 9, characters past ASCII with one beyond the Basic Multilingual Plane,
  // and bytes that are not valid UTF-8.
  const std::string awkward[] = {"",
                                 "users/{user}",
                                 "App\\Http\\Controllers\\UserController@store",
                                 "quote \" and \\",
                                 std::string("\0\x01\x1f\x7f\b\f\n\r\t", 9),
                                 "\u00e9\u2028\U0001F600\u4e2d",
                                 "invalid \xff\xe2\x82 bytes"};
  // A fixed seed makes the 200 rounds the same on every run, so a failing round can be replayed.
  std::mt19937 random(20261216);
  const auto pick = [&] { return awkward[random() % std::size(awkward)]; };
  for (int round = 0; round < 200; ++round) {
    ScanResult result;
    // Zero to three routes. Name and controller are each set half the time, so both their null and
    // text forms get written.
    for (auto routes = random() % 4; routes > 0; --routes) {
      ScannedRoute route;
      route.method = pick();
      route.uri = pick();
      if (random() % 2) route.name = pick();
      if (random() % 2) route.controller = pick();
      for (auto n = random() % 3; n > 0; --n) route.middleware.push_back(pick());
      for (auto n = random() % 3; n > 0; --n) route.parameters.push_back(pick());
      for (auto n = random() % 3; n > 0; --n) {
        route.body_fields.push_back({pick(), pick(), random() % 2 == 0, pick(), pick()});
      }
      result.routes.push_back(route);
    }
    for (auto n = random() % 3; n > 0; --n) result.errors.push_back(pick());
    // The answer is built route by route and finished with the errors, then compared with
    // serializing the whole result at once.
    ScanAnswerText text;
    for (const auto& route : result.routes) text.add(route);
    EXPECT_EQ(std::move(text).finish(result.errors),
              dump_json(serialize_scan_result(result), JsonLayout::Compact, NonAscii::Escaped));
    // Stopping at the first failed round keeps one mismatch from repeating 200 times.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace corvane::scanner
