// The program's own command line read against the argument definitions of the host
// configuration: per argument, how often it occurred and its value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/host/host_config.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::shell {

struct CliMatch {
  std::string name;
  bool takes_value = false;
  int occurrences = 0;
  std::optional<std::string> value;  // the last one given, for arguments that take a value
};

struct CliMatches {
  std::vector<CliMatch> args;  // in the order of the definitions
  const CliMatch* find(const std::string& name) const;
  int occurrences(const std::string& name) const;
};

// `args` is the command line without the program path. Anything not defined (an unknown
// option, a stray word, a missing value) fails the whole parse with a message.
Result<CliMatches> parse_command_line(const std::vector<CliArgumentDef>& defs,
                                      const std::vector<std::string>& args);

// What the page receives: {"sync": {"occurrences": 1, "value": true}, "path": {...}}.
Json cli_matches_json(const CliMatches& matches);

}  // namespace corvane::shell
