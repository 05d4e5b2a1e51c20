/*
 * Builds the target URL of a send_request call. resolve_base_url takes the project's base URL or,
 * for a named environment, the url stored under live_request.environments in the project settings.
 * It refuses entries that ask for confirmation or carry their own auth. build_request_url fills
 * {name} and {name?} placeholders with path-encoded values, drops leading unfilled optionals,
 * refuses a required placeholder left over, joins base and path with one slash and appends the
 * query. percent_encode_component serves path segments and query keys and values alike.
 */
#include "mcp_server/request/request_url.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "mcp_server/json_text.hpp"
#include "mcp_server/unicode_text.hpp"
#include "support/ascii.hpp"

namespace corvane::mcp {

namespace {

bool in_component_set(unsigned char byte) {
  if (byte <= 0x20 || byte >= 0x7F) return true;
  constexpr std::string_view kEncoded = "\"#%&+<=>?[\\]^`{|}";
  return kEncoded.find(static_cast<char>(byte)) != std::string_view::npos;
}

// An empty needle would match at every position, so it is left alone. Scanning resumes past each
// replacement, so a value that itself holds the needle is not filled again.
void replace_all(std::string& text, const std::string& needle, const std::string& value) {
  if (needle.empty()) return;
  std::string out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(needle, from);
    if (at == std::string::npos) break;
    out.append(text, from, at - from);
    out += value;
    from = at + needle.size();
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

// Removes leading optional placeholders while the first brace pair is one.
void drop_unfilled_optionals(std::string& path) {
  while (true) {
    const std::size_t open = path.find('{');
    if (open == std::string::npos) return;
    const std::size_t close = path.find('}', open + 1);
    if (close == std::string::npos) return;
    const std::string_view inside(path.data() + open + 1, close - open - 1);
    if (inside.empty() || inside.back() != '?') return;
    path.erase(open, close - open + 1);
  }
}

// The first required placeholder ("{name}") left in a filled path, if any.
std::optional<std::string> unfilled_parameter(std::string_view path) {
  for (std::size_t open = path.find('{'); open != std::string_view::npos;
       open = path.find('{', open + 1)) {
    const std::size_t close = path.find('}', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view name = path.substr(open + 1, close - open - 1);
    if (!name.empty() && name.back() != '?' && name.find('{') == std::string_view::npos) {
      return std::string(name);
    }
  }
  return std::nullopt;
}

// The window asks before each request to such an environment and sends it with the
// environment's own authentication; neither can happen here, so the request is not sent at all
// rather than sent unasked or with the project's credentials.
std::optional<std::string> window_only_reason(const Json& entry, std::string_view requested) {
  auto confirmation = entry.find("require_confirmation");
  if (confirmation != entry.end() && confirmation->is_boolean() && confirmation->get<bool>()) {
    return fmt::format(
        "Environment '{}' asks for confirmation before each request; send it from the corvane "
        "window.",
        requested);
  }
  auto auth = entry.find("auth");
  if (auth != entry.end() && !auth->is_null()) {
    return fmt::format(
        "Environment '{}' has its own authentication; send it from the corvane window.", requested);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> environment_names(const Json& environments) {
  std::vector<std::string> names;
  if (!environments.is_array()) return names;
  for (const auto& entry : environments) {
    if (!entry.is_object()) continue;
    auto name = entry.find("name");
    if (name != entry.end() && name->is_string()) names.push_back(name->get<std::string>());
  }
  return names;
}

Result<std::string> resolve_base_url(const ProjectRow& project,
                                     const std::optional<std::string>& environment) {
  // Only these two spellings mean the project's own URL. "LOCAL" is looked up among the stored
  // environments like any other name.
  if (!environment || *environment == "Local" || *environment == "local") return project.base_url;
  // Settings that do not parse count as an empty environment list, so the answer is "not found",
  // listing Local alone.
  const Json settings = parse_json_limited(project.settings).value_or(Json());
  Json environments = Json::array();
  if (settings.is_object()) {
    auto live = settings.find("live_request");
    if (live != settings.end() && live->is_object()) {
      auto list = live->find("environments");
      if (list != live->end() && list->is_array()) environments = *list;
    }
  }
  // Entries lacking a string name or url are skipped, and the first match wins.
  for (const auto& entry : environments) {
    if (!entry.is_object()) continue;
    auto name = entry.find("name");
    auto url = entry.find("url");
    if (name == entry.end() || !name->is_string() || url == entry.end() || !url->is_string()) {
      continue;
    }
    if (ascii_iequal(name->get<std::string>(), *environment)) {
      if (auto refused = window_only_reason(entry, *environment)) return make_error(*refused);
      return url->get<std::string>();
    }
  }
  std::string available = "Local";
  for (const auto& name : environment_names(environments)) available += ", " + name;
  return make_error(
      fmt::format("Environment '{}' not found. Available: {}", *environment, available));
}

std::string percent_encode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // A value typed already encoded ("a%20b") goes out as typed, not as "a%2520b".
    const bool starts_escape = byte == '%' && at + 2 < text.size() &&
                               hex_digit_value(text[at + 1]) >= 0 &&
                               hex_digit_value(text[at + 2]) >= 0;
    // For example, "a b&c" becomes "a%20b%26c" and "a%20b" stays as it is. "100%" becomes
    // "100%25", because two characters must follow the "%".
    if (in_component_set(byte) && !starts_escape) {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += text[at];
    }
  }
  return out;
}

// For example, "a/../b c" becomes "a/%2E%2E/b%20c", and "a/" stays "a/", its empty last segment
// encoding to nothing.
std::string encode_path_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  while (true) {
    const std::size_t slash = value.find('/');
    const std::string_view segment = value.substr(0, slash);
    // The server would resolve a dot segment, and the value would name another route.
    if (segment == ".") {
      out += "%2E";
    } else if (segment == "..") {
      out += "%2E%2E";
    } else {
      out += percent_encode_component(segment);
    }
    if (slash == std::string_view::npos) return out;
    out += '/';
    value.remove_prefix(slash + 1);
  }
}

Result<std::string> build_request_url(std::string_view base_url, std::string_view uri,
                                      const TextMap& parameters, const TextMap& query) {
  std::string path(uri);
  // The leading "/" is removed so that the join below puts exactly one slash between base and
  // path.
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  for (const auto& [name, value] : parameters) {
    const std::string encoded = encode_path_value(value);
    // Because "{" and "}" are encoded, a filled value cannot form a new placeholder for a later
    // parameter.
    replace_all(path, "{" + name + "}", encoded);
    replace_all(path, "{" + name + "?}", encoded);
  }
  drop_unfilled_optionals(path);
  // Sent as it stands, the placeholder would reach whatever route answers its literal text.
  if (auto missing = unfilled_parameter(path)) {
    return make_error(
        fmt::format("The route parameter `{}` has no value: give it in `parameters`", *missing));
  }
  std::string base(base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string url = base + "/" + path;
  if (!query.empty()) {
    std::vector<std::string> pairs;
    for (const auto& [key, value] : query) {
      pairs.push_back(percent_encode_component(key) + "=" + percent_encode_component(value));
    }
    // Pairs are sorted by their encoded text, so {b:1, a:2} gives "?a=2&b=1". An empty query adds
    // no "?".
    std::sort(pairs.begin(), pairs.end());
    url += '?';
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (i > 0) url += '&';
      url += pairs[i];
    }
  }
  return url;
}

}  // namespace corvane::mcp
