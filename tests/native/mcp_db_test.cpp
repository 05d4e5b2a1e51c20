// Read-only database access and project resolution on databases built like the interface's.
#include <gtest/gtest.h>

#include "../fixtures/mcp/fixture_db.hpp"
#include "mcp_server/db.hpp"
#include "mcp_server/project_resolver.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

using mcp::load_projects;
using mcp::load_routes;
using mcp::open_readonly_db;
using mcp::resolve_project;

// open() reports a failed open as a test failure carrying the message, so tests that expect a
// database to open call it directly.
class McpDb : public ::testing::Test {
 protected:
  std::filesystem::path db_path() const { return temp_.path() / "corvane.db"; }
  mcp::ReadOnlyDb open() {
    auto db = open_readonly_db(db_path().string());
    EXPECT_TRUE(db) << db.error();
    return std::move(*db);
  }
  TempDir temp_;
};

// The missing file is reported with its path and not created; an empty file opens and fails only
// at the first query, and 4096 bytes of text open too but are refused as not a database when read.
TEST_F(McpDb, AMissingFileIsNeverCreatedAndAnEmptyFileHasNoTables) {
  auto missing = open_readonly_db(db_path().string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Failed to open database: unable to open database file: " + db_path().string());
  EXPECT_FALSE(std::filesystem::exists(db_path()));

  write_file(db_path(), "");
  auto projects = load_projects(open());
  ASSERT_FALSE(projects);
  EXPECT_EQ(projects.error(), "no such table: projects");

  write_file(db_path(), std::string(4096, 'x'));
  EXPECT_EQ(load_projects(open()).error(), "file is not a database");
}

// Ordering compares bytes, so uppercase sorts first: Alpha, alpha, beta, and routes by uri then
// method, giving Users, users GET, users POST. A route added without a name reads back with none.
TEST_F(McpDb, RowsComeInByteOrderAndBadColumnsFailTheRead) {
  FixtureDb fixture(db_path());
  const auto beta = fixture.add_project("beta", "/b");
  fixture.add_project("Alpha", "/A");
  fixture.add_project("alpha", "/a");
  fixture.add_route(beta, "POST", "users", "users.store", "UserController@store");
  fixture.add_route(beta, "GET", "users");
  fixture.add_route(beta, "GET", "Users");
  {
    auto db = open();
    auto projects = load_projects(db);
    ASSERT_TRUE(projects);
    std::vector<std::string> names;
    for (const auto& p : *projects) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta"}));
    auto routes = load_routes(db, beta);
    ASSERT_TRUE(routes);
    ASSERT_EQ(routes->size(), 3u);
    EXPECT_EQ((*routes)[0].uri, "Users");
    EXPECT_EQ((*routes)[1].method, "GET");
    EXPECT_FALSE((*routes)[1].name);
    EXPECT_EQ((*routes)[2].controller, "UserController@store");
    // A project id with no routes gives an empty list, not an error.
    EXPECT_TRUE(load_routes(db, 999)->empty());
  }
  struct Case {
    const char* sql;
    const char* error;
  };
  const Case cases[] = {
      {"UPDATE routes SET middleware = NULL WHERE method = 'POST'",
       "Invalid column type Null at index: 6, name: middleware"},
      // Text affinity turns a number into text, so a wrong class shows as a blob here.
      {"UPDATE routes SET name = X'35' WHERE method = 'POST'",
       "Invalid column type Blob at index: 4, name: name"},
      {"UPDATE routes SET uri = CAST(X'61FF62' AS TEXT) WHERE method = 'POST'",
       "Conversion error from type Text at index: 3, invalid utf-8 sequence from index 1"},
  };
  // Each case starts from a fresh file holding one good route, so the only fault in it is the one
  // the case writes, and the file is removed afterwards.
  for (const auto& c : cases) {
    FixtureDb again(temp_.path() / "case.db");
    const auto id = again.add_project("p", "/p");
    again.add_route(id, "POST", "users", "users.store");
    again.exec(c.sql);
    auto db = open_readonly_db((temp_.path() / "case.db").string());
    auto routes = load_routes(*db, id);
    ASSERT_FALSE(routes) << c.sql;
    EXPECT_EQ(routes.error(), c.error);
    std::filesystem::remove(temp_.path() / "case.db");
  }
}

// Paths are compared exactly: a trailing backslash, a lowercase drive letter or an empty string
// each miss, and the refusal lists every project with its path; with no projects the same message
// comes whether or not a path was given.
TEST_F(McpDb, ProjectsResolveByTheirExactPathOrAsTheOnlyOne) {
  FixtureDb fixture(db_path());
  {
    auto none = resolve_project(open(), std::nullopt);
    EXPECT_EQ(none.error(), "No projects found. Open a project in Corvane first.");
    EXPECT_EQ(resolve_project(open(), std::string("/x")).error(), none.error());
  }
  fixture.add_project("shop", R"(C:\work\shop)");
  EXPECT_EQ(resolve_project(open(), std::nullopt)->name, "shop");
  EXPECT_EQ(resolve_project(open(), std::string(R"(C:\work\shop)"))->name, "shop");
  for (std::string other : {R"(C:\work\shop\)", R"(c:\work\shop)", ""}) {
    EXPECT_EQ(
        resolve_project(open(), other).error(),
        "Project not found at '" + other + "'. Available projects:\n  - shop (C:\\work\\shop)");
  }
  fixture.add_project("Alpha", R"(D:\a)");
  // With two projects and no path nothing is guessed, and the list runs in byte order, Alpha
  // before shop.
  EXPECT_EQ(resolve_project(open(), std::nullopt).error(),
            "Multiple projects found. Specify project_path:\n  - Alpha (D:\\a)\n  - shop "
            "(C:\\work\\shop)");
}

// Files written before the settings column was required: the read fails as a whole.
TEST_F(McpDb, AnUnmigratedProjectsTableFailsEveryResolution) {
  // build writes the schema straight through sqlite3 into a file removed first, so each table is
  // shaped by its SQL alone rather than by FixtureDb.
  const auto build = [&](const char* sql) {
    std::filesystem::remove(db_path());
    sqlite3* raw = nullptr;
    sqlite3_open(db_path().c_str(), &raw);
    sqlite3_exec(raw, sql, nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  };
  build(
      "CREATE TABLE projects (id INTEGER PRIMARY KEY, name TEXT, path TEXT, base_url TEXT, "
      "settings TEXT);"
      "INSERT INTO projects VALUES (1, 'shop', '/shop', '', '{}'), (2, 'old', '/old', '', NULL);");
  // The NULL settings sits on the other project, yet resolving /shop still fails with it, so one
  // bad row fails the whole read.
  EXPECT_EQ(resolve_project(open(), std::string("/shop")).error(),
            "Invalid column type Null at index: 4, name: settings");
  // A column without a declared type keeps an integer as an integer.
  build(
      "CREATE TABLE projects (id INTEGER PRIMARY KEY, name, path TEXT, base_url TEXT, settings "
      "TEXT);"
      "INSERT INTO projects VALUES (1, 5, '/five', '', '{}');");
  // Column indexes count from id at 0, so name is index 1, just as settings is index 4 above.
  EXPECT_EQ(resolve_project(open(), std::nullopt).error(),
            "Invalid column type Integer at index: 1, name: name");
  build("CREATE TABLE projects (id INTEGER PRIMARY KEY, name TEXT, path TEXT, base_url TEXT);");
  // Without a settings column the read fails with the database's own message naming that column.
  EXPECT_EQ(resolve_project(open(), std::nullopt).error(), "no such column: settings");
}

}  // namespace
}  // namespace corvane::testing
