/*
 * Parses command-line words against argument definitions into one match per definition, in
 * definition order. Parser walks the words once with a shared cursor. Long options and short
 * clusters both end in record, which may consume the following word as a value. The first error
 * stops parsing and is returned. cli_matches_json turns the matches into an object keyed by name.
 */
#include "shell/host/cli_parser.hpp"

#include <fmt/format.h>

namespace corvane::shell {

const CliMatch* CliMatches::find(const std::string& name) const {
  for (const auto& match : args) {
    if (match.name == name) return &match;
  }
  return nullptr;
}

int CliMatches::occurrences(const std::string& name) const {
  const CliMatch* match = find(name);
  return match ? match->occurrences : 0;
}

namespace {

// A value-taking `path` is shown in error texts as "--path <path>".
std::string shown(const CliArgumentDef& def) {
  return def.takes_value ? fmt::format("--{} <{}>", def.name, def.name) : "--" + def.name;
}

class Parser {
 public:
  Parser(const std::vector<CliArgumentDef>& defs, const std::vector<std::string>& args)
      : defs_(defs), args_(args) {
    // Each definition gets its match up front, so matches_.args[i] stays paired with defs_[i] and
    // unseen arguments report zero.
    for (const auto& def : defs)
      matches_.args.push_back(CliMatch{def.name, def.takes_value, 0, std::nullopt});
  }

  Result<CliMatches> run() {
    while (next_ < args_.size()) {
      const std::string& arg = args_[next_++];
      Status status = success();
      // "--", a lone "-" and bare words all fall through to the unexpected-argument error, so no
      // positional arguments are accepted.
      if (arg.size() > 2 && arg.starts_with("--")) {
        status = long_option(arg.substr(2));
      } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
        status = short_cluster(arg.substr(1));
      } else {
        status = make_error(fmt::format("unexpected argument '{}' found", arg));
      }
      TRY(std::move(status));
    }
    return matches_;
  }

 private:
  Status long_option(const std::string& body) {
    // The name ends at the first '=' only, so "--path=a=b" gives "a=b". "--path=" keeps an empty
    // value instead of reading the next word.
    const auto equals = body.find('=');
    const std::string name = body.substr(0, equals);
    std::optional<std::string> inline_value;
    if (equals != std::string::npos) inline_value = body.substr(equals + 1);
    for (std::size_t i = 0; i < defs_.size(); ++i) {
      if (defs_[i].name != name) continue;
      if (!defs_[i].takes_value && inline_value) {
        return make_error(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                      *inline_value, shown(defs_[i])));
      }
      return record(i, std::move(inline_value));
    }
    return make_error(fmt::format("unexpected argument '--{}' found", name));
  }

  Status short_cluster(const std::string& cluster) {
    for (std::size_t at = 0; at < cluster.size(); ++at) {
      const std::string letter(1, cluster[at]);
      std::size_t index = defs_.size();
      for (std::size_t i = 0; i < defs_.size(); ++i) {
        // There is no break, so the last definition sharing a short name wins.
        if (defs_[i].short_name == letter) index = i;
      }
      if (index == defs_.size())
        return make_error(fmt::format("unexpected argument '-{}' found", letter));
      // Flags in a cluster are recorded one by one, so "-vv" counts two occurrences.
      if (!defs_[index].takes_value) {
        auto status = record(index, std::nullopt);
        if (!status) return status;
        continue;
      }
      // "-pFOLDER" and "-p=FOLDER" carry the value in the same word.
      std::string rest = cluster.substr(at + 1);
      // For example, "-xpOUT" records x, then p with "OUT". A value-taking letter ends the
      // cluster.
      if (rest.starts_with("=")) rest.erase(0, 1);
      return record(index, rest.empty() ? std::nullopt : std::optional(rest));
    }
    return success();
  }

  Status record(std::size_t index, std::optional<std::string> value) {
    const CliArgumentDef& def = defs_[index];
    CliMatch& match = matches_.args[index];
    if (def.takes_value && !value) {
      // A following word that looks like an option is not taken as the value.
      if (next_ >= args_.size() || (args_[next_].size() > 1 && args_[next_][0] == '-')) {
        return make_error(
            fmt::format("a value is required for '{}' but none was supplied", shown(def)));
      }
      // next_ moves past the taken word so run never parses it again. A lone "-" is accepted as a
      // value.
      value = args_[next_++];
    }
    ++match.occurrences;
    // A repeated option overwrites the earlier value, and only the count shows the repeat.
    if (def.takes_value) match.value = std::move(value);
    return success();
  }

  const std::vector<CliArgumentDef>& defs_;
  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
  CliMatches matches_;
};

}  // namespace

Result<CliMatches> parse_command_line(const std::vector<CliArgumentDef>& defs,
                                      const std::vector<std::string>& args) {
  return Parser(defs, args).run();
}

Json cli_matches_json(const CliMatches& matches) {
  Json out = Json::object();
  for (const auto& match : matches.args) {
    // Every defined name appears in the output. A flag reports whether it was seen, and a
    // value-taking argument reports its string or null.
    Json value = match.takes_value ? (match.value ? Json(*match.value) : Json(nullptr))
                                   : Json(match.occurrences > 0);
    out[match.name] = Json{{"occurrences", match.occurrences}, {"value", std::move(value)}};
  }
  return out;
}

}  // namespace corvane::shell
