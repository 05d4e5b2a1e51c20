/*
 * Parses the host configuration JSON into a HostConfig, throwing during the walk and turning every
 * failure into an error Result at the boundary. Reader pairs a node with its dotted path, so each
 * required item is looked up with at() and type-checked by text, number, flag or texts, giving
 * messages such as "config.window.width must be an integer". build_host_config reads the embedded
 * "host.json" through read_config_file and hands the text to parse_host_config.
 */
#include "shell/host_config.hpp"

#include <fmt/format.h>

#include "shell/embedded_files.hpp"

namespace corvane::shell {

namespace {

// A thrown type error names the item through this path, so the message says what is wrong.
struct Reader {
  // Held by reference, so a Reader must not outlive the Json it reads; parse_host_config keeps the
  // document alive for the whole read_config call.
  const Json& node;
  std::string where;

  Reader at(const char* key) const {
    auto found = node.find(key);
    // Every key read through at() is required; texts_or_empty is the only lookup that tolerates an
    // absent key.
    if (found == node.end()) throw std::runtime_error(fmt::format("{}.{} is missing", where, key));
    return Reader{*found, fmt::format("{}.{}", where, key)};
  }
  std::string text() const {
    if (!node.is_string()) throw std::runtime_error(fmt::format("{} must be a text", where));
    return node.get<std::string>();
  }
  int number() const {
    if (!node.is_number_integer())
      throw std::runtime_error(fmt::format("{} must be an integer", where));
    return node.get<int>();
  }
  bool flag() const {
    if (!node.is_boolean())
      throw std::runtime_error(fmt::format("{} must be true or false", where));
    return node.get<bool>();
  }
  std::vector<std::string> texts() const {
    if (!node.is_array()) throw std::runtime_error(fmt::format("{} must be a list", where));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < node.size(); ++i) {
      // Each element gets its own path, so an error reads like "config.sql.preload[2] must be a
      // text".
      out.push_back(Reader{node[i], fmt::format("{}[{}]", where, i)}.text());
    }
    return out;
  }
  std::vector<std::string> texts_or_empty(const char* key) const {
    // Only an absent key yields an empty list; a present value that is not a list of texts still
    // throws.
    return node.contains(key) ? at(key).texts() : std::vector<std::string>{};
  }
  template <class F>
  void each(F&& f) const {
    if (!node.is_array()) throw std::runtime_error(fmt::format("{} must be a list", where));
    for (std::size_t i = 0; i < node.size(); ++i)
      f(Reader{node[i], fmt::format("{}[{}]", where, i)});
  }
};

HostConfig read_config(const Reader& root) {
  HostConfig config;
  auto identity = root.at("identity");
  config.identity = Identity{identity.at("product_name").text(), identity.at("version").text(),
                             identity.at("identifier").text(), identity.at("description").text(),
                             identity.at("copyright").text()};

  auto window = root.at("window");
  auto& w = config.window;
  w.label = window.at("label").text();
  w.page = window.at("page").text();
  w.title = window.at("title").text();
  w.width = window.at("width").number();
  w.height = window.at("height").number();
  w.min_width = window.at("min_width").number();
  w.min_height = window.at("min_height").number();
  w.visible = window.at("visible").flag();
  w.background = window.at("background").text();
  w.resizable = window.at("resizable").flag();
  w.decorations = window.at("decorations").flag();
  w.zoom_hotkeys = window.at("zoom_hotkeys").flag();
  w.drag_drop = window.at("drag_drop").flag();

  // Each entry must carry all four keys, and the list order is kept in config.cli.
  root.at("cli").each([&](const Reader& arg) {
    CliArgumentDef def{arg.at("name").text(), arg.at("short").text(), arg.at("takes_value").flag(),
                       arg.at("description").text()};
    // size() counts bytes, so an empty short name passes while a non-ASCII character of several
    // UTF-8 bytes is refused like "ab".
    if (def.short_name.size() > 1) {
      throw std::runtime_error(fmt::format("{}.short must be one character", arg.where));
    }
    config.cli.push_back(std::move(def));
  });

  config.sql_preload = root.at("sql").at("preload").texts();
  auto updater = root.at("updater");
  config.updater = UpdaterConfig{updater.at("endpoints").texts(), updater.at("pubkey").text()};

  root.at("permissions").each([&](const Reader& grant) {
    config.permissions.push_back(
        PermissionGrant{grant.at("facility").text(), grant.at("windows").texts(),
                        grant.at("operations").texts(), grant.texts_or_empty("allow")});
  });
  return config;
}

}  // namespace

Result<HostConfig> parse_host_config(const std::string& text) {
  try {
    const Json document = Json::parse(text);
    // A top-level array or number is refused here, before read_config would report a confusing
    // "config.identity is missing".
    if (!document.is_object()) return make_error("host configuration: not a JSON object");
    return read_config(Reader{document, "config"});
  } catch (const std::exception& failure) {
    return make_error(fmt::format("host configuration: {}", failure.what()));
  }
}

Result<HostConfig> build_host_config() {
  auto text = read_config_file("host.json");
  // Passes the read error on unchanged, without the "host configuration:" prefix.
  if (!text) return make_error(text.error());
  return parse_host_config(*text);
}

}  // namespace corvane::shell
