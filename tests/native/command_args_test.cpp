// Argument decoding: every kind of argument against absent, null, ill-typed and out-of-range
// values, with the exact texts the page sees.
#include <gtest/gtest.h>

#include "app/command_args.hpp"
#include "test_support.hpp"

namespace corvane::app {
namespace {

// One row of the decoding table. expected_error is only the tail after the common prefix.
struct Case {
  const char* label;
  const char* kind;            // text, u16, usize, any, docker
  const char* args;            // the argument object as JSON text
  const char* expected_error;  // empty: decoding succeeds
};

// Parses the row's JSON, where value() assumes it is valid, and reads "key" for command "cmd" with
// the reader the kind names. Any kind not matched falls through to the Docker reader. Returns ""
// on success, otherwise the error text.
std::string decode(const Case& c) {
  const Json args = parse_json(c.args).value();
  // args is passed by address and stays alive until decode returns.
  const CommandArgs reader("cmd", &args);
  const std::string kind = c.kind;
  if (kind == "text") {
    auto r = reader.text("key");
    return r ? "" : r.error();
  }
  if (kind == "u16") {
    auto r = reader.u16("key");
    return r ? "" : r.error();
  }
  if (kind == "usize") {
    // Read as optional, so both absent and null decode successfully.
    auto r = reader.optional_usize("key");
    return r ? "" : r.error();
  }
  if (kind == "any") {
    auto r = reader.any("key");
    return r ? "" : r.error();
  }
  auto r = reader.optional_docker_config("key");
  return r ? "" : r.error();
}

class ArgumentDecoding : public ::testing::TestWithParam<Case> {};

// A non-empty expected_error, tested by its first character, is prefixed with "invalid args `key`
// for command `cmd`: ". An empty one means success and expects "".
TEST_P(ArgumentDecoding, AnswersTheBridgeText) {
  const Case& c = GetParam();
  const std::string expected =
      *c.expected_error ? std::string("invalid args `key` for command `cmd`: ") + c.expected_error
                        : "";
  EXPECT_EQ(decode(c), expected) << c.label;
}

// Arguments that are not an object read as a missing key. 80.0 is refused for u16 just like 1.5.
// "any" accepts null but not absence. A Docker config is an object, where extra fields pass, or an
// array of exactly three elements.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentDecoding,
    ::testing::Values(
        Case{"text present", "text", R"({"key": "a"})", ""},
        Case{"text absent", "text", R"({})", "command cmd missing required key key"},
        Case{"text null", "text", R"({"key": null})", "invalid type: null, expected a string"},
        Case{"text integer", "text", R"({"key": 5})",
             "invalid type: integer `5`, expected a string"},
        Case{"text boolean", "text", R"({"key": true})",
             "invalid type: boolean `true`, expected a string"},
        Case{"text array", "text", R"({"key": []})", "invalid type: sequence, expected a string"},
        Case{"text object", "text", R"({"key": {}})", "invalid type: map, expected a string"},
        Case{"args not an object", "text", R"([1])", "command cmd missing required key key"},
        Case{"u16 upper bound", "u16", R"({"key": 65535})", ""},
        Case{"u16 zero", "u16", R"({"key": 0})", ""},
        Case{"u16 too large", "u16", R"({"key": 70000})",
             "invalid value: integer `70000`, expected u16"},
        Case{"u16 negative", "u16", R"({"key": -1})", "invalid value: integer `-1`, expected u16"},
        Case{"u16 fraction", "u16", R"({"key": 1.5})",
             "invalid type: floating point `1.5`, expected u16"},
        Case{"u16 whole float", "u16", R"({"key": 80.0})",
             "invalid type: floating point `80.0`, expected u16"},
        Case{"u16 string", "u16", R"({"key": "80"})", "invalid type: string \"80\", expected u16"},
        Case{"u16 null", "u16", R"({"key": null})", "invalid type: null, expected u16"},
        Case{"u16 absent", "u16", R"({})", "command cmd missing required key key"},
        Case{"usize absent", "usize", R"({})", ""},
        Case{"usize null", "usize", R"({"key": null})", ""},
        Case{"usize negative", "usize", R"({"key": -1})",
             "invalid value: integer `-1`, expected usize"},
        Case{"usize fraction", "usize", R"({"key": 2.5})",
             "invalid type: floating point `2.5`, expected usize"},
        Case{"usize text", "usize", R"({"key": "10"})",
             "invalid type: string \"10\", expected usize"},
        Case{"any null", "any", R"({"key": null})", ""},
        Case{"any absent", "any", R"({})", "command cmd missing required key key"},
        Case{"docker absent", "docker", R"({})", ""},
        Case{"docker null", "docker", R"({"key": null})", ""},
        Case{"docker object", "docker",
             R"({"key": {"enabled": true, "container_name": "app", "working_dir": "/w", "x": 1}})",
             ""},
        Case{"docker array", "docker", R"({"key": [true, "app", "/w"]})", ""},
        Case{"docker text", "docker", R"({"key": "app"})",
             "invalid type: string \"app\", expected struct DockerConfig"},
        Case{"docker missing field", "docker", R"({"key": {"enabled": true, "working_dir": "/w"}})",
             "missing field `container_name`"},
        Case{"docker field type", "docker",
             R"({"key": {"enabled": "yes", "container_name": "a", "working_dir": "/w"}})",
             "invalid type: string \"yes\", expected a boolean"},
        Case{"docker short array", "docker", R"({"key": [true, "app"]})",
             "invalid length 2, expected struct DockerConfig with 3 elements"},
        Case{"docker long array", "docker", R"({"key": [true, "app", "/w", 1]})",
             "invalid length 4, expected fewer elements in array"}),
    corvane::testing::CaseLabel());

// The array form maps by position to enabled, container_name and working_dir. The first check is
// that decoding succeeded, the second that a config is present.
TEST(ArgumentDecodingValues, DockerConfigFieldsAreRead) {
  const Json args = parse_json(R"({"d": [true, "php-fpm", "/var/www/html"]})").value();
  auto config = CommandArgs("scan_project", &args).optional_docker_config("d");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->has_value());
  EXPECT_TRUE((*config)->enabled);
  EXPECT_EQ((*config)->container_name, "php-fpm");
  EXPECT_EQ((*config)->working_dir, "/var/www/html");
}

TEST(ArgumentDecodingValues, BytesPayloadNamesCommandAndKey) {
  // With a null argument pointer, reading text fails with a message naming both command and key
  // and saying a bytes payload was used.
  const CommandArgs reader("append_log", nullptr);
  auto line = reader.text("line");
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error(),
            "invalid args `line` for command `append_log`: command append_log expected a value "
            "for key line but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace corvane::app
