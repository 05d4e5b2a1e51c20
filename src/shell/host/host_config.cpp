#include "shell/host/host_config.hpp"

#include <fmt/format.h>

#include "shell/host/embedded_files.hpp"
#include "support/app_data_dir.hpp"

namespace corvane::shell {

namespace {

// Each item is named through its path, so the message says what is wrong and where.
struct Reader {
  const Json& node;
  std::string where;

  Result<Reader> at(const char* key) const {
    auto found = node.find(key);
    if (found == node.end()) return make_error(fmt::format("{}.{} is missing", where, key));
    return Reader{*found, fmt::format("{}.{}", where, key)};
  }
  Result<std::string> text() const {
    if (!node.is_string()) return make_error(fmt::format("{} must be a text", where));
    return node.get<std::string>();
  }
  Result<int> number() const {
    if (!node.is_number_integer()) return make_error(fmt::format("{} must be an integer", where));
    return node.get<int>();
  }
  Result<bool> flag() const {
    if (!node.is_boolean()) return make_error(fmt::format("{} must be true or false", where));
    return node.get<bool>();
  }
  Result<std::vector<std::string>> texts() const {
    std::vector<std::string> out;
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
  Result<std::vector<std::string>> texts_or_empty(const char* key) const {
    if (!node.contains(key)) return std::vector<std::string>{};
    return texts(key);
  }
  // Calls `f` on each item of a list; the first failure ends the walk.
  template <class F>
  Status each(F&& f) const {
    if (!node.is_array()) return make_error(fmt::format("{} must be a list", where));
    for (std::size_t i = 0; i < node.size(); ++i) {
      TRY(f(Reader{node[i], fmt::format("{}[{}]", where, i)}));
    }
    return success();
  }
};

Result<HostConfig> read_config(const Reader& root) {
  HostConfig config;
  const auto identity = TRY(root.at("identity"));
  config.identity.product_name = TRY(identity.text("product_name"));
  // One version for the whole program: the build's.
  config.identity.version = std::string(kAppVersion);
  config.identity.identifier = TRY(identity.text("identifier"));
  config.identity.description = TRY(identity.text("description"));
  config.identity.copyright = TRY(identity.text("copyright"));

  const auto window = TRY(root.at("window"));
  auto& w = config.window;
  w.label = TRY(window.text("label"));
  w.page = TRY(window.text("page"));
  w.title = TRY(window.text("title"));
  w.width = TRY(window.number("width"));
  w.height = TRY(window.number("height"));
  w.min_width = TRY(window.number("min_width"));
  w.min_height = TRY(window.number("min_height"));
  w.visible = TRY(window.flag("visible"));
  w.background = TRY(window.text("background"));
  w.resizable = TRY(window.flag("resizable"));
  w.decorations = TRY(window.flag("decorations"));
  w.zoom_hotkeys = TRY(window.flag("zoom_hotkeys"));
  w.drag_drop = TRY(window.flag("drag_drop"));

  TRY(TRY(root.at("cli")).each([&](const Reader& arg) -> Status {
    CliArgumentDef def;
    def.name = TRY(arg.text("name"));
    def.short_name = TRY(arg.text("short"));
    def.takes_value = TRY(arg.flag("takes_value"));
    def.description = TRY(arg.text("description"));
    if (def.short_name.size() > 1) {
      return make_error(fmt::format("{}.short must be one character", arg.where));
    }
    config.cli.push_back(std::move(def));
    return success();
  }));

  config.sql_preload = TRY(TRY(root.at("sql")).texts("preload"));
  const auto updater = TRY(root.at("updater"));
  config.updater.endpoints = TRY(updater.texts("endpoints"));
  config.updater.pubkey = TRY(updater.text("pubkey"));

  TRY(TRY(root.at("permissions")).each([&](const Reader& grant) -> Status {
    PermissionGrant permission;
    permission.facility = TRY(grant.text("facility"));
    permission.windows = TRY(grant.texts("windows"));
    permission.operations = TRY(grant.texts("operations"));
    permission.allow = TRY(grant.texts_or_empty("allow"));
    config.permissions.push_back(std::move(permission));
    return success();
  }));
  return config;
}

}  // namespace

Result<HostConfig> parse_host_config(const std::string& text) {
  const auto document = parse_json(text);
  if (!document) return make_error(fmt::format("host configuration: {}", document.error()));
  if (!document->is_object()) return make_error("host configuration: not a JSON object");
  auto config = read_config(Reader{*document, "config"});
  if (!config) return make_error(fmt::format("host configuration: {}", config.error()));
  return config;
}

Result<HostConfig> build_host_config() {
  return parse_host_config(TRY(read_config_file("host.json")));
}

}  // namespace corvane::shell
