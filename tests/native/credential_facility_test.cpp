// The page's credential facility against a fake store, and once against the session's real
// Secret Service (run by the secret-service test layer inside its own D-Bus session).
#include "shell/credentials/credential_facility.hpp"

#include <cstdlib>
#include <future>
#include <map>

#include "test_support.hpp"

namespace corvane::shell {
namespace {

class FakeStore final : public CredentialStore {
 public:
  // A missing name is an empty optional, not an error. The facility turns that into a JSON null,
  // as the first get in StoresReadsAndDeletesByName shows.
  Result<std::optional<std::string>> get(std::string_view name) override {
    if (!reachable) return make_error("Cannot autolaunch D-Bus without X11 $DISPLAY");
    auto found = entries.find(std::string(name));
    if (found == entries.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  // Assigning through operator[] overwrites any earlier secret under the same name.
  Status set(std::string_view name, std::string_view secret) override {
    if (!reachable) return make_error("Cannot autolaunch D-Bus without X11 $DISPLAY");
    entries[std::string(name)] = std::string(secret);
    return success();
  }
  // Erasing a key that is not present does nothing, so deleting a missing entry reports success.
  Status remove(std::string_view name) override {
    if (!reachable) return make_error("Cannot autolaunch D-Bus without X11 $DISPLAY");
    entries.erase(std::string(name));
    return success();
  }

  std::map<std::string, std::string> entries;
  bool reachable = true;
};

class CredentialFacility : public ::testing::Test {
 protected:
  // permissions is initialised from config, which works only because config is declared above it.
  // Fields are constructed in declaration order, not in the order of this list.
  CredentialFacility() : config(*build_host_config()), permissions(config.permissions) {}

  // Replaces the table before registering, so each test's call goes to the store it chose. Calling
  // call before use finds no operation registered.
  void use(std::shared_ptr<CredentialStore> chosen) {
    table = FacilityTable();
    register_credential_facility(table, services, std::move(chosen));
  }

  // The facility answers through a callback, which may run on the pool's threads. The promise
  // turns that answer into a return value. Only the first reply sets the promise, because a second
  // set_value would throw. Every reply is counted, so the check below catches an operation that
  // answers twice.
  Result<Json> call(const std::string& operation, Json args, const std::string& window = "main") {
    std::promise<Result<Json>> answer;
    auto future = answer.get_future();
    auto replies = std::make_shared<int>(0);
    dispatch_facility(table, permissions, FacilityCall{operation, std::move(args), window, {}},
                      [&answer, replies](Result<Json> r) {
                        if ((*replies)++ == 0) answer.set_value(std::move(r));
                      });
    // get() returns at the first reply. wait_idle then lets any still-running task finish, so a
    // late second reply is counted before the EXPECT.
    auto result = future.get();
    pool.wait_idle();
    EXPECT_EQ(*replies, 1) << operation;
    return result;
  }

  HostConfig config;
  PermissionTable permissions;
  Result<CliMatches> cli = parse_command_line(config.cli, {});
  ThreadPool pool{4};
  // The first three members are given explicitly. The empty braces value-initialise the remaining
  // seven members, which no credential operation here is expected to use.
  FacilityServices services{config, cli, pool, {}, {}, {}, {}, {}, {}, {}};
  FacilityTable table;
  // Kept as a FakeStore pointer so tests can read and alter entries and reachable after handing
  // the same object to use().
  std::shared_ptr<FakeStore> fake = std::make_shared<FakeStore>();
};

// A missing entry reads as null, set stores exactly the given string under the name, and deleting
// twice succeeds both times.
TEST_F(CredentialFacility, StoresReadsAndDeletesByName) {
  use(fake);
  const Json name = {{"name", "corvane/project/1/auth/bearer_token"}};
  EXPECT_EQ(*call("credentials.get", name), Json(nullptr));
  ASSERT_TRUE(call("credentials.set", {{"name", name["name"]}, {"value", "tok"}}).ok());
  EXPECT_EQ(fake->entries.at("corvane/project/1/auth/bearer_token"), "tok");
  EXPECT_EQ(*call("credentials.get", name), Json("tok"));
  ASSERT_TRUE(call("credentials.delete", name).ok());
  EXPECT_TRUE(fake->entries.empty());
  EXPECT_TRUE(call("credentials.delete", name).ok()) << "deleting a missing entry succeeds";
}

// All three operations share the same prefixed error text when the store cannot be reached.
TEST_F(CredentialFacility, AnUnreachableStoreFailsEveryOperationWithOneText) {
  use(fake);
  fake->reachable = false;
  for (const auto& [operation, args] : std::vector<std::pair<std::string, Json>>{
           {"credentials.get", {{"name", "a"}}},
           {"credentials.set", {{"name", "a"}, {"value", "b"}}},
           {"credentials.delete", {{"name", "a"}}}}) {
    auto answer = call(operation, args);
    ASSERT_FALSE(answer.ok()) << operation;
    EXPECT_EQ(answer.error(),
              "Credential store unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY");
  }
}

// The four calls cover a missing name, an empty name, a missing value and a non-string value. Each
// error must mention the operation's name. A call from the window "other" is refused as well, and
// the store stays empty throughout.
TEST_F(CredentialFacility, RefusesBadArgumentsAndOtherWindows) {
  use(fake);
  for (const auto& [operation, args] : std::vector<std::pair<std::string, Json>>{
           {"credentials.get", Json::object()},
           {"credentials.get", {{"name", ""}}},
           {"credentials.set", {{"name", "a"}}},
           {"credentials.set", {{"name", "a"}, {"value", 5}}}}) {
    auto answer = call(operation, args);
    EXPECT_FALSE(answer.ok()) << operation << " " << args.dump();
    EXPECT_NE(answer.error().find(operation), std::string::npos) << answer.error();
  }
  EXPECT_FALSE(call("credentials.get", {{"name", "a"}}, "other").ok());
  EXPECT_TRUE(fake->entries.empty());
}

TEST_F(CredentialFacility, RefusesNulBytesThatTheStoreWouldCutOff) {
  use(fake);
  fake->entries["a"] = "kept";
  // Built with an explicit length so the NUL stays in the string. Cut at the NUL, this name would
  // be "a", which already holds "kept". The final check proves that entry was neither read,
  // overwritten nor deleted.
  const std::string cut("a\0x", 3);
  struct Case {
    const char* operation;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"credentials.get", {{"name", cut}}, "credentials.get: `name` must not contain a NUL byte"},
      {"credentials.set",
       {{"name", cut}, {"value", "v"}},
       "credentials.set: `name` must not contain a NUL byte"},
      {"credentials.set",
       {{"name", "a"}, {"value", std::string("v\0w", 3)}},
       "credentials.set: `value` must not contain a NUL byte"},
      {"credentials.delete",
       {{"name", cut}},
       "credentials.delete: `name` must not contain a NUL byte"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.operation, c.args);
    ASSERT_FALSE(answer.ok()) << c.operation << " " << c.args.dump();
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_EQ(fake->entries, (std::map<std::string, std::string>{{"a", "kept"}}));
}

// Needs a D-Bus session with an unlocked keyring: the secret-service test layer provides one.
TEST_F(CredentialFacility, RoundTripThroughTheSecretService) {
  // The round trip runs only when the variable is exactly "1". Any other value, or none, skips the
  // test.
  const char* enabled = std::getenv("CORVANE_SECRET_SERVICE_TEST");
  if (!enabled || std::string(enabled) != "1") GTEST_SKIP() << "no Secret Service session";
  use(secret_service_store());
  const std::string name = "corvane/test/round-trip";
  const Json key = {{"name", name}};
  // Deletes first so that a value left over from an earlier run cannot make the following get
  // return something other than null.
  ASSERT_TRUE(call("credentials.delete", key).ok());
  EXPECT_EQ(*call("credentials.get", key), Json(nullptr));
  // A non-ASCII value checks that the text comes back byte for byte from the real store.
  auto stored = call("credentials.set", {{"name", name}, {"value", "s3cret ünïcode"}});
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*call("credentials.get", key), Json("s3cret ünïcode"));
  // A second set under the same name replaces the stored value rather than adding another entry.
  ASSERT_TRUE(call("credentials.set", {{"name", name}, {"value", "replaced"}}).ok());
  EXPECT_EQ(*call("credentials.get", key), Json("replaced"));
  ASSERT_TRUE(call("credentials.delete", key).ok());
  EXPECT_EQ(*call("credentials.get", key), Json(nullptr));
}

}  // namespace
}  // namespace corvane::shell
