// Taking the arguments of one command out of the page's argument object, with the bridge's
// exact error texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/runtime/docker_config.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::app {

class CommandArgs {
 public:
  // `args` is null when the call carried raw bytes instead of a JSON object.
  CommandArgs(std::string_view command, const Json* args) : command_(command), args_(args) {}

  Result<std::string> text(std::string_view key) const;
  Result<std::uint16_t> u16(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_usize(std::string_view key) const;
  Result<Json> any(std::string_view key) const;
  Result<std::optional<runtime::DockerConfig>> optional_docker_config(std::string_view key) const;

 private:
  // The value under `key`, or the error for an absent key (or a bytes payload).
  Result<const Json*> required(std::string_view key) const;
  const Json* lookup(std::string_view key) const;
  Error fail(std::string_view key, std::string_view inner) const;
  Error bytes_payload(std::string_view key) const;

  std::string command_;
  const Json* args_;
};

using corvane::describe_unexpected;
using corvane::invalid_type;

}  // namespace corvane::app
