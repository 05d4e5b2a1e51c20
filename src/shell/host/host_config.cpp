/*
 * Turns the host configuration JSON into a HostConfig, checking that each item is present and has
 * the right type. A Reader pairs a JSON node with its dotted path, such as config.window.width or
 * config.cli[2], so each failure found while reading names its item. read_config walks the
 * sections identity, window, cli, sql, updater and permissions in turn. Every step goes through
 * TRY, so the first failure ends the whole read. parse_host_config parses the text, demands an
 * object and prefixes errors with "host configuration:". build_host_config feeds it the embedded
 * host.json.
 */
#include "shell/host/host_config.hpp"

#include <fmt/format.h>

#include "shell/host/embedded_files.hpp"
#include "support/app_data_dir.hpp"

namespace corvane::shell {

namespace {

// Each item is named through its path, so the message says what is wrong and where.
struct Reader {
  // node is a reference, so a Reader must not outlive the document it reads. where grows as at and
  // each descend.
  const Json& node;
  std::string where;

  Result<Reader> at(const char* key) const {
    auto found = node.find(key);
    // With where "config" and key "window", a missing member fails as "config.window is missing".
    if (found == node.end()) return make_error(fmt::format("{}.{} is missing", where, key));
    return Reader{*found, fmt::format("{}.{}", where, key)};
  }
  Result<std::string> text() const {
    if (!node.is_string()) return make_error(fmt::format("{} must be a text", where));
    return node.get<std::string>();
  }
  Result<int> number() const {
    // Only values the JSON holds as integers pass; any other number fails here rather than being
    // truncated.
    if (!node.is_number_integer()) return make_error(fmt::format("{} must be an integer", where));
    return node.get<int>();
  }
  Result<bool> flag() const {
    if (!node.is_boolean()) return make_error(fmt::format("{} must be true or false", where));
    return node.get<bool>();
  }
  Result<std::vector<std::string>> texts() const {
    std::vector<std::string> out;
    // Items are checked in order. The first one that is not text fails with its indexed path, e.g.
    // "config.sql.preload[1] must be a text", and out is dropped.
    TRY(each([&](const Reader& item) -> Status {
      out.push_back(TRY(item.text()));
      return success();
    }));
    return out;
  }
  // The member `key`, read as a text, number, flag or list of texts.
  Result<std::string> text(const char* key) const { return TRY(at(key)).text(); }
  Result<int> number(const char* key) const { return TRY(at(key)).number(); }
  Result<bool> flag(const char* key) const { return TRY(at(key)).flag(); }
  Result<std::vector<std::string>> texts(const char* key) const { return TRY(at(key)).texts(); }
  // An absent key yields an empty list, but a present key of the wrong type still fails.
  Result<std::vector<std::string>> texts_or_empty(const char* key) const {
    if (!node.contains(key)) return std::vector<std::string>{};
    return texts(key);
  }
  // The member `key` read into `out`, by the type of `out`.
  Status read(const char* key, std::string& out) const {
    out = TRY(text(key));
    return success();
  }
  Status read(const char* key, int& out) const {
    out = TRY(number(key));
    return success();
  }
  Status read(const char* key, bool& out) const {
    out = TRY(flag(key));
    return success();
  }
  // Calls `f` on each item of a list; the first failure ends the walk.
  template <class F>
  Status each(F&& f) const {
    // A non-list fails before f is called; an empty list succeeds without any call.
    if (!node.is_array()) return make_error(fmt::format("{} must be a list", where));
    for (std::size_t i = 0; i < node.size(); ++i) {
      TRY(f(Reader{node[i], fmt::format("{}[{}]", where, i)}));
    }
    return success();
  }
};

// A member to read and where it goes.
template <class T>
struct Field {
  const char* key;
  T* into;
};
// Lets Field{"width", &w.width} deduce T as int, so that read_fields picks the matching read
// overload.
template <class T>
Field(const char*, T*) -> Field<T>;

// Reads the fields in the order given; the first failure ends the reading.
template <class... T>
Status read_fields(const Reader& from, Field<T>... fields) {
  // Each read's status is stored by the comma expression, and the && fold stops at the first false
  // one. Later fields are then not read, and status holds that first failure. With no fields,
  // status stays success.
  Status status = success();
  (void)((status = from.read(fields.key, *fields.into), static_cast<bool>(status)) && ...);
  return status;
}

Result<HostConfig> read_config(const Reader& root) {
  HostConfig config;
  auto& id = config.identity;
  // If the identity section is missing, TRY returns before any member is read.
  TRY(read_fields(TRY(root.at("identity")), Field{"product_name", &id.product_name},
                  Field{"identifier", &id.identifier}, Field{"description", &id.description},
                  Field{"copyright", &id.copyright}));
  // One version for the whole program: the build's.
  id.version = std::string(kAppVersion);

  auto& w = config.window;
  // Every window member is required. The defaults in WindowConfig never stand in for a missing
  // key, because read fails on it.
  TRY(read_fields(TRY(root.at("window")), Field{"label", &w.label}, Field{"page", &w.page},
                  Field{"title", &w.title}, Field{"width", &w.width}, Field{"height", &w.height},
                  Field{"min_width", &w.min_width}, Field{"min_height", &w.min_height},
                  Field{"visible", &w.visible}, Field{"background", &w.background},
                  Field{"resizable", &w.resizable}, Field{"decorations", &w.decorations},
                  Field{"zoom_hotkeys", &w.zoom_hotkeys}, Field{"drag_drop", &w.drag_drop}));

  TRY(TRY(root.at("cli")).each([&](const Reader& arg) -> Status {
    CliArgumentDef def;
    TRY(read_fields(arg, Field{"name", &def.name}, Field{"short", &def.short_name},
                    Field{"takes_value", &def.takes_value},
                    Field{"description", &def.description}));
    // An empty short name is accepted, while "ab" fails as "config.cli[0].short must be one
    // character". size counts bytes, so a character encoded in several bytes fails as well.
    if (def.short_name.size() > 1) {
      return make_error(fmt::format("{}.short must be one character", arg.where));
    }
    config.cli.push_back(std::move(def));
    return success();
  }));

  // sql.preload and updater.endpoints are both required lists, though either may be empty.
  config.sql_preload = TRY(TRY(root.at("sql")).texts("preload"));
  const auto updater = TRY(root.at("updater"));
  config.updater.endpoints = TRY(updater.texts("endpoints"));
  config.updater.pubkey = TRY(updater.text("pubkey"));

  TRY(TRY(root.at("permissions")).each([&](const Reader& grant) -> Status {
    PermissionGrant permission;
    permission.facility = TRY(grant.text("facility"));
    permission.windows = TRY(grant.texts("windows"));
    permission.operations = TRY(grant.texts("operations"));
    // allow is the only optional member of a grant. Grants without it get an empty list.
    permission.allow = TRY(grant.texts_or_empty("allow"));
    config.permissions.push_back(std::move(permission));
    return success();
  }));
  return config;
}

}  // namespace

Result<HostConfig> parse_host_config(const std::string& text) {
  const auto document = parse_json(text);
  // Parse failures and read failures carry the same prefix, e.g. "host configuration:
  // config.window.width must be an integer".
  if (!document) return make_error(fmt::format("host configuration: {}", document.error()));
  if (!document->is_object()) return make_error("host configuration: not a JSON object");
  auto config = read_config(Reader{*document, "config"});
  if (!config) return make_error(fmt::format("host configuration: {}", config.error()));
  return config;
}

Result<HostConfig> build_host_config() {
  // A failure to read host.json itself is returned by TRY without the "host configuration:"
  // prefix.
  return parse_host_config(TRY(read_config_file("host.json")));
}

}  // namespace corvane::shell
