/*
 * Reads Artisan's JSON route list and writes the scan's answer. `read_route_list` runs nlohmann's
 * SAX parser over a CountingIterator that keeps the byte offset in a counter shared with
 * RouteListReader, so the first shape error can name its line and column. The reader accepts only
 * an array of objects in which `method` and `uri` are strings, `name`, `action` and `path` are
 * strings or null, and `middleware` is an array of strings or null; any other key is skipped
 * whatever its value. ScanAnswerText builds the answer as text, and `to_json` with
 * `serialize_scan_result` build the same members as Json values.
 */
#include "commands/scanner/route_records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "commands/scanner/patterns.hpp"
#include "support/text_position.hpp"

namespace corvane::scanner {

namespace {

// Feeds the JSON reader one byte at a time and remembers how far it has read, so that errors
// found while reading can say where they are.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // `begin` stays the start of the text, so the counter holds the offset from the text's start,
  // not from where this iterator started.
  CountingIterator(const char* at, std::size_t* consumed, const char* begin)
      : at_(at), consumed_(consumed), begin_(begin) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *consumed_ = static_cast<std::size_t>(at_ - begin_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Only the position is compared; `first` and `last` share one counter and one start.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  std::size_t* consumed_;
  const char* begin_;
};

enum class Field { Method, Uri, Name, Action, Middleware, Path, Unknown };

// Keys are matched exactly and case-sensitively; anything else is Unknown.
Field field_of(std::string_view key) {
  if (key == "method") return Field::Method;
  if (key == "uri") return Field::Uri;
  if (key == "name") return Field::Name;
  if (key == "action") return Field::Action;
  if (key == "middleware") return Field::Middleware;
  if (key == "path") return Field::Path;
  return Field::Unknown;
}

// Builds the routes while the reader walks the text; any value of the wrong shape stops it.
class RouteListReader : public nlohmann::json_sax<Json> {
 public:
  RouteListReader(std::string_view text, const std::size_t* consumed)
      : text_(text), consumed_(consumed) {}

  std::vector<ArtisanRoute> routes;
  std::optional<std::string> error;

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
  bool string(string_t& value) override { return scalar(Json(value)); }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }

  bool start_object(std::size_t) override {
    // While `skip_depth_` is positive, each event only tracks nesting, and the matching end event
    // counts it back down.
    if (skip_depth_ > 0) return ++skip_depth_, true;
    // The top level must be an array. An object at depth 1 starts a route, clearing the previous
    // route, its seen keys and its presence flags.
    if (depth_ == 0) return fail(invalid_type(Json::object(), "a sequence"));
    if (depth_ == 1) {
      ++depth_;
      current_ = ArtisanRoute{};
      seen_.clear();
      has_method_ = has_uri_ = false;
      return true;
    }
    // At depth 2 an object is allowed only as the value of an unknown key.
    if (depth_ == 2) return container_value(Json::object());
    return fail(invalid_type(Json::object(), "a string"));  // inside middleware
  }

  bool key(string_t& value) override {
    if (skip_depth_ > 0) return true;
    // Within one route a repeated key fails, even an unknown one; keys inside skipped values are
    // not checked.
    if (!seen_.insert(value).second) return fail(fmt::format("duplicate field `{}`", value));
    key_ = field_of(value);
    return true;
  }

  bool end_object() override {
    if (skip_depth_ > 0) return --skip_depth_, true;
    // Objects other than routes either fail or are skipped, so this closes a route, taking depth
    // from 2 back to 1.
    --depth_;
    if (!has_method_) return fail("missing field `method`");
    if (!has_uri_) return fail("missing field `uri`");
    routes.push_back(std::move(current_));
    return true;
  }

  bool start_array(std::size_t) override {
    if (skip_depth_ > 0) return ++skip_depth_, true;
    if (depth_ == 0) return ++depth_, true;
    if (depth_ == 1) return fail(invalid_type(Json::array(), "struct ArtisanRoute"));
    if (depth_ == 2) {
      // Giving `middleware` an empty list here lets "[]" differ from a missing or null middleware.
      if (key_ == Field::Middleware) {
        current_.middleware.emplace();
        ++depth_;
        return true;
      }
      return container_value(Json::array());
    }
    return fail(invalid_type(Json::array(), "a string"));
  }

  bool end_array() override {
    if (skip_depth_ > 0) return --skip_depth_, true;
    // Closing middleware takes depth from 3 to 2; closing the list takes it from 1 to 0.
    --depth_;
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& failure) override {
    // Syntax errors keep nlohmann's own message; returning false stops the parse.
    error = failure.what();
    return false;
  }

 private:
  bool fail(const std::string& message) {
    // Example: a failure 10 bytes in reports the line and column of that offset in `text_`.
    error = fmt::format("{} {}", message, line_column_text(text_, *consumed_));
    return false;
  }

  // An object or array as the value of a route key: skipped for unknown keys, wrong otherwise.
  bool container_value(const Json& kind) {
    if (key_ == Field::Unknown) return ++skip_depth_, true;
    return fail(invalid_type(kind, "a string"));
  }

  bool scalar(const Json& value) {
    if (skip_depth_ > 0) return true;
    if (depth_ == 0) return fail(invalid_type(value, "a sequence"));
    if (depth_ == 1) return fail(invalid_type(value, "struct ArtisanRoute"));
    // Depth 3 is reached only inside middleware, whose items must be strings.
    if (depth_ == 3) {
      if (!value.is_string()) return fail(invalid_type(value, "a string"));
      current_.middleware->push_back(value.get<std::string>());
      return true;
    }
    return assign(value);
  }

  bool assign(const Json& value) {
    const auto text_or_null = [&](std::optional<std::string>& slot) {
      // A null leaves the optional empty; a string fills it; anything else fails.
      if (value.is_null()) return true;
      if (!value.is_string()) return fail(invalid_type(value, "a string"));
      slot = value.get<std::string>();
      return true;
    };
    switch (key_) {
      case Field::Method:
      case Field::Uri: {
        // `method` and `uri` must be strings, since null is not accepted for them, and setting
        // their flag lets `end_object` see that both were present.
        if (!value.is_string()) return fail(invalid_type(value, "a string"));
        const bool is_method = key_ == Field::Method;
        (is_method ? current_.method : current_.uri) = value.get<std::string>();
        (is_method ? has_method_ : has_uri_) = true;
        return true;
      }
      case Field::Name:
        return text_or_null(current_.name);
      case Field::Action:
        return text_or_null(current_.action);
      case Field::Path:
        return text_or_null(current_.path);
      case Field::Middleware:
        if (value.is_null()) return true;
        return fail(invalid_type(value, "a sequence"));
      case Field::Unknown:
        // Scalar values of unknown keys are ignored.
        return true;
    }
    return true;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  int depth_ = 0;       // 1 inside the list, 2 inside a route, 3 inside its middleware
  int skip_depth_ = 0;  // nesting inside a value that is skipped
  Field key_ = Field::Unknown;
  ArtisanRoute current_;
  std::set<std::string> seen_;
  bool has_method_ = false;
  bool has_uri_ = false;
};

}  // namespace

Result<std::vector<ArtisanRoute>> read_route_list(std::string_view text) {
  std::size_t consumed = 0;
  RouteListReader reader(text, &consumed);
  CountingIterator first(text.data(), &consumed, text.data());
  CountingIterator last(text.data() + text.size(), &consumed, text.data());
  // `sax_parse` returns false on a syntax error or when the reader stops it. The reader's message
  // is used when there is one, else a generic text, and routes are moved out only on success.
  const bool ok = Json::sax_parse(first, last, &reader);
  if (!ok || reader.error) {
    return make_error(reader.error.value_or("invalid route list"));
  }
  return std::move(reader.routes);
}

void filter_artisan_routes(std::vector<ArtisanRoute>& routes) {
  // Fallback routes, whose uri holds {fallbackPlaceholder}, and the framework's view and redirect
  // routes are removed in place.
  std::erase_if(routes, [](const ArtisanRoute& route) {
    if (route.uri.find("{fallbackPlaceholder}") != std::string::npos) return true;
    return route.action && (*route.action == "Illuminate\\Routing\\ViewController" ||
                            *route.action == "Illuminate\\Routing\\RedirectController");
  });
}

// The pieces are views into `method`, which must outlive them. Example: "GET|HEAD" gives ["GET"],
// "" gives [""], and "HEAD" gives none.
std::vector<std::string_view> split_route_methods(std::string_view method) {
  std::vector<std::string_view> methods;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = method.find('|', start);
    const std::string_view piece =
        method.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (piece != "HEAD") methods.push_back(piece);
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return methods;
}

std::vector<std::string> extract_route_parameters(std::string_view uri) {
  std::vector<std::string> names;
  // Group 1 of each match, in the order the matches come in the uri.
  for (const auto& match : RE_ROUTE_PARAMS->find_all(uri)) names.emplace_back(match.group(1));
  return names;
}

namespace {

void append_text(std::string& out, std::string_view text) {
  // Non-ASCII text is written escaped.
  append_json_string(out, text, NonAscii::Escaped);
}

void append_texts(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    append_text(out, texts[i]);
  }
  out += ']';
}

void append_optional(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_text(out, *text);
  } else {
    // A missing value is written as JSON null.
    out += "null";
  }
}

}  // namespace

// The text opens with the routes array already begun; `add` appends routes and `finish` closes the
// array and the object.
ScanAnswerText::ScanAnswerText() : out_(R"({"routes":[)") {}

// The members in the order of to_json below.
void ScanAnswerText::add(const ScannedRoute& route) {
  // `first_` keeps the comma off the first route.
  out_ += first_ ? R"({"method":)" : R"(,{"method":)";
  first_ = false;
  append_text(out_, route.method);
  out_ += R"(,"uri":)";
  append_text(out_, route.uri);
  out_ += R"(,"name":)";
  append_optional(out_, route.name);
  out_ += R"(,"controller":)";
  append_optional(out_, route.controller);
  out_ += R"(,"middleware":)";
  append_texts(out_, route.middleware);
  out_ += R"(,"parameters":)";
  append_texts(out_, route.parameters);
  out_ += R"(,"body_fields":[)";
  for (std::size_t i = 0; i < route.body_fields.size(); ++i) {
    const BodyField& field = route.body_fields[i];
    out_ += i > 0 ? R"(,{"name":)" : R"({"name":)";
    append_text(out_, field.name);
    out_ += R"(,"field_type":)";
    append_text(out_, field.field_type);
    out_ +=
        field.required ? R"(,"required":true,"rules_raw":)" : R"(,"required":false,"rules_raw":)";
    append_text(out_, field.rules_raw);
    out_ += R"(,"source":)";
    append_text(out_, field.source);
    out_ += '}';
  }
  out_ += "]}";
}

// Callable only on an rvalue, as in std::move(answer).finish(errors): the text is moved out, not
// copied.
std::string ScanAnswerText::finish(const std::vector<std::string>& errors) && {
  out_ += R"(],"errors":)";
  append_texts(out_, errors);
  out_ += '}';
  return std::move(out_);
}

Json to_json(const BodyField& field) {
  return Json{{"name", field.name},
              {"field_type", field.field_type},
              {"required", field.required},
              {"rules_raw", field.rules_raw},
              {"source", field.source}};
}

Json to_json(const ScannedRoute& route) {
  Json fields = Json::array();
  for (const auto& field : route.body_fields) fields.push_back(to_json(field));
  const auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
  };
  return Json{{"method", route.method},           {"uri", route.uri},
              {"name", text_or_null(route.name)}, {"controller", text_or_null(route.controller)},
              {"middleware", route.middleware},   {"parameters", route.parameters},
              {"body_fields", std::move(fields)}};
}

// Gives the same members as ScanAnswerText's text, built as a Json value.
Json serialize_scan_result(const ScanResult& result) {
  Json routes = Json::array();
  for (const auto& route : result.routes) routes.push_back(to_json(route));
  return Json{{"routes", std::move(routes)}, {"errors", result.errors}};
}

}  // namespace corvane::scanner
