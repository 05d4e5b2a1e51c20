// The credential store against a real Secret Service: a private session bus with its own
// keyring daemon. Skips itself only when those programs are not installed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "mcp_server/request/settings_reader.hpp"
#include "support/credential_store.hpp"
#include "support/process.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

// The environment variable that marks the copy of this binary started inside the private bus. When
// it is set, the test does the store work instead of launching the bus again.
constexpr const char* kChildMark = "CORVANE_SECRET_SERVICE_CHILD";

// The value carries a non-ASCII character, so its UTF-8 bytes must come back from the store
// unchanged, both when read directly and when a "$credential" reference in project settings is
// resolved.
void run_against_the_store() {
  auto store = secret_service_store();
  const std::string name = "corvane-test/shop/bearer_token";
  ASSERT_TRUE(store->set(name, "s3cret \u00e9"));
  auto read = store->get(name);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "s3cret \u00e9");

  const std::string settings =
      R"({"auth":{"type":"bearer","bearer_token":{"$credential":")" + name + R"("}}})";
  auto parsed = mcp::parse_project_settings(settings, store.get());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->auth.bearer_token, "s3cret \u00e9");

  auto missing = mcp::parse_project_settings(
      R"({"auth":{"type":"bearer","bearer_token":{"$credential":"corvane-test/none"}}})",
      store.get());
  // A reference to a name the store does not hold still parses. It just leaves the bearer token
  // empty rather than failing the settings.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->auth.bearer_token);

  ASSERT_TRUE(store->remove(name));
  // After removal, get still succeeds (the dereference needs that) but holds nothing. A second
  // remove also reports success, so removing an absent name is not an error.
  EXPECT_FALSE(*store->get(name));
  EXPECT_TRUE(store->remove(name));
}

TEST(SecretServiceStore, SetGetAndRemoveThroughARealSessionBus) {
  if (std::getenv(kChildMark)) {
    run_against_the_store();
    return;
  }
  // Both programs must be on the PATH. Without either one there is no bus or keyring to test
  // against.
  if (!find_program("dbus-run-session") || !find_program("gnome-keyring-daemon")) {
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
  }
  TempDir home;
  ProcessSpec spec;
  spec.program = "dbus-run-session";
  // "$0" is bound to the trailing argument, this binary's own path. The shell unlocks a fresh
  // keyring from the piped password and then replaces itself with this suite, so the child runs
  // inside the same bus session.
  spec.args = {"--", "sh", "-c",
               "printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
               "exec \"$0\" --gtest_filter=SecretServiceStore.*",
               std::filesystem::read_symlink("/proc/self/exe").string()};
  // HOME and the XDG directories point into the temporary directory, so the daemon's keyring files
  // are created there.
  spec.env = {{kChildMark, "1"},
              {"HOME", home.path().string()},
              {"XDG_DATA_HOME", (home.path() / "data").string()},
              {"XDG_RUNTIME_DIR", home.path().string()}};
  spec.deadline = std::chrono::seconds(60);
  ProcessResult result = run_process(spec);
  ASSERT_TRUE(result.ok()) << result.failure().text;
  const auto& output = result.value();
  EXPECT_TRUE(output.succeeded()) << output.stdout_bytes << output.stderr_bytes;
  // A zero exit alone could come from a skipped child. The "PASSED 1 test" line shows the child
  // really ran the store work.
  EXPECT_NE(output.stdout_bytes.find("[  PASSED  ] 1 test"), std::string::npos)
      << output.stdout_bytes;
}

}  // namespace
}  // namespace corvane::testing
