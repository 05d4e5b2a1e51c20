/*
 * Takes single named arguments out of a command's JSON argument object, checks each value's type
 * and range, and returns a Result. Every error goes through fail, which puts the key and the
 * command name in front of the message. If the call carried raw bytes (args_ is null), every
 * accessor fails. If the payload is not an object, every key counts as absent.
 */
#include "app/command_args.hpp"

#include <fmt/format.h>

namespace corvane::app {

namespace {

std::string invalid_value(const Json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_unexpected(value), expected);
}

// Only enabled must be a boolean; the other Docker fields must be strings. Returns the message, or
// nullopt when the type fits.
std::optional<std::string> docker_field_error(const Json& value, std::string_view field) {
  if (field == "enabled") {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
  } else if (!value.is_string()) {
    return invalid_type(value, "a string");
  }
  return std::nullopt;
}

// The order is also the position order of the array form: index 0 is enabled, 1 is container_name
// and 2 is working_dir.
constexpr std::string_view kDockerFields[] = {"enabled", "container_name", "working_dir"};

runtime::DockerConfig docker_config_from(const Json& enabled, const Json& container,
                                         const Json& working_dir) {
  return runtime::DockerConfig{enabled.get<bool>(), container.get<std::string>(),
                               working_dir.get<std::string>()};
}

}  // namespace

// Returns null both for a missing key and for arguments that are not an object.
const Json* CommandArgs::lookup(std::string_view key) const {
  if (!args_ || !args_->is_object()) return nullptr;
  auto found = args_->find(std::string(key));
  return found == args_->end() ? nullptr : &*found;
}

Error CommandArgs::fail(std::string_view key, std::string_view inner) const {
  return make_error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, inner));
}

Error CommandArgs::bytes_payload(std::string_view key) const {
  return fail(
      key,
      fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                  command_, key));
}

Result<const Json*> CommandArgs::required(std::string_view key) const {
  if (!args_) {
    return bytes_payload(key);
  }
  const Json* value = lookup(key);
  if (!value) return fail(key, fmt::format("command {} missing required key {}", command_, key));
  return value;
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  const Json* value = TRY(required(key));
  if (!value->is_string()) return fail(key, invalid_type(*value, "a string"));
  return value->get<std::string>();
}

// Only non-negative integers up to 65535 fit. For example, 70000 and -1 give an invalid value
// error, while 1.5 or a string gives an invalid type error.
Result<std::uint16_t> CommandArgs::u16(std::string_view key) const {
  const Json& number = *TRY(required(key));
  if (number.is_number_unsigned()) {
    if (number.get<std::uint64_t>() > 65535) return fail(key, invalid_value(number, "u16"));
    return static_cast<std::uint16_t>(number.get<std::uint64_t>());
  }
  if (number.is_number_integer()) return fail(key, invalid_value(number, "u16"));
  return fail(key, invalid_type(number, "u16"));
}

// An absent key and an explicit null both give an empty optional. A negative integer is an invalid
// value; any other kind is an invalid type.
Result<std::optional<std::uint64_t>> CommandArgs::optional_usize(std::string_view key) const {
  if (!args_) {
    return bytes_payload(key);
  }
  const Json* value = lookup(key);
  if (!value || value->is_null()) return std::optional<std::uint64_t>();
  if (value->is_number_unsigned()) return std::optional(value->get<std::uint64_t>());
  if (value->is_number_integer()) return fail(key, invalid_value(*value, "usize"));
  return fail(key, invalid_type(*value, "usize"));
}

Result<Json> CommandArgs::any(std::string_view key) const {
  return *TRY(required(key));
}

Result<std::optional<runtime::DockerConfig>> CommandArgs::optional_docker_config(
    std::string_view key) const {
  using Answer = std::optional<runtime::DockerConfig>;
  if (!args_) {
    return bytes_payload(key);
  }
  const Json* value = lookup(key);
  if (!value || value->is_null()) return Answer();
  // Array form: the first three elements are type-checked before the length, so a wrong type is
  // reported even when the array is too short or too long.
  if (value->is_array()) {
    for (std::size_t i = 0; i < value->size() && i < 3; ++i) {
      if (auto error = docker_field_error((*value)[i], kDockerFields[i])) return fail(key, *error);
    }
    if (value->size() < 3) {
      return fail(key,
                  fmt::format("invalid length {}, expected struct DockerConfig with 3 elements",
                              value->size()));
    }
    if (value->size() > 3) {
      return fail(
          key, fmt::format("invalid length {}, expected fewer elements in array", value->size()));
    }
    return Answer(docker_config_from((*value)[0], (*value)[1], (*value)[2]));
  }
  if (!value->is_object()) return fail(key, invalid_type(*value, "struct DockerConfig"));
  // Object form: unknown members are ignored, and a wrong type is reported before a missing field.
  for (const auto& [member, field_value] : value->items()) {
    for (std::string_view field : kDockerFields) {
      if (member != field) continue;
      if (auto error = docker_field_error(field_value, field)) return fail(key, *error);
    }
  }
  for (std::string_view field : kDockerFields) {
    if (!value->contains(std::string(field))) {
      return fail(key, fmt::format("missing field `{}`", field));
    }
  }
  // at cannot throw here, because all three fields were found and type-checked above.
  return Answer(docker_config_from(value->at("enabled"), value->at("container_name"),
                                   value->at("working_dir")));
}

}  // namespace corvane::app
