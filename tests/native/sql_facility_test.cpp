// The page's SQLite store on real files: binding by name, errors, the one connection per
// file with its foreign keys, file modes, and a read-only reader beside the writer.
#include "shell/sql/sql_facility.hpp"
#include "shell/sql/sql_store.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

#include "test_support.hpp"

namespace corvane::shell {
namespace {

// The connection name that every SqlStore test loads in SetUp and passes to execute and select;
// its file part is created as corvane.db in the isolated data folder, which the raw SQLite readers
// below open directly.
constexpr const char* kDb = "sqlite:corvane.db";

// Each test gets a fresh data home and a new SqlStore with kDb already loaded, so every test
// starts from an empty database file.
class SqlStoreTest : public testing::IsolatedDataHome {
 protected:
  void SetUp() override {
    IsolatedDataHome::SetUp();
    store = std::make_unique<SqlStore>();
    ASSERT_TRUE(load(kDb).ok());
  }
  void TearDown() override {
    // The store is destroyed before the base class tears the data home down, so it no longer holds
    // the database files when they are removed.
    store.reset();
    IsolatedDataHome::TearDown();
  }

  // Turns the store's callback API into a blocking call: start receives a callback that fulfils
  // the promise, and wait blocks on the future until it fires. The callback must run exactly once,
  // since a second set_value throws std::future_error.
  template <class Start>
  Result<Json> wait(Start start) {
    std::promise<Result<Json>> answer;
    auto future = answer.get_future();
    start([&answer](Result<Json> result) { answer.set_value(std::move(result)); });
    return future.get();
  }
  Result<Json> load(const std::string& connection) {
    return wait([&](SqlStore::Done done) { store->load(connection, std::move(done)); });
  }
  // Execute and select always target kDb; values defaults to an empty list, so a query without
  // placeholders needs no arguments.
  Result<Json> execute(const std::string& query, Json values = Json::array()) {
    return wait([&](SqlStore::Done done) { store->execute(kDb, query, values, std::move(done)); });
  }
  Result<Json> select(const std::string& query, Json values = Json::array()) {
    return wait([&](SqlStore::Done done) { store->select(kDb, query, values, std::move(done)); });
  }
  // Records a non-fatal failure and answers a null Json when the select fails, so a following
  // comparison fails instead of dereferencing an error result.
  Json rows(const std::string& query, Json values = Json::array()) {
    auto answer = select(query, values);
    EXPECT_TRUE(answer.ok()) << answer.error();
    return answer.ok() ? *answer : Json();
  }

  std::unique_ptr<SqlStore> store;
};

TEST_F(SqlStoreTest, BindsPlaceholdersByTheirNumberNotTheirPosition) {
  ASSERT_TRUE(execute("CREATE TABLE t (a TEXT, b TEXT, c TEXT)").ok());
  // SQLite numbers "$3" as its first parameter here; a positional bind would swap values.
  auto inserted = execute("INSERT INTO t (c, a, b) VALUES ($3, $1, $2)", {"one", "two", "three"});
  ASSERT_TRUE(inserted.ok()) << inserted.error();
  // Value n of the list goes to $n wherever it appears: "one" fills $1 and so a, "two" fills b,
  // and "three" fills c.
  EXPECT_EQ(rows("SELECT a, b, c FROM t"),
            parse_json(R"([{"a":"one","b":"two","c":"three"}])").value());
  // One value serves every use of its placeholder.
  auto updated = execute("UPDATE t SET a = $2, b = $2 WHERE c = $1", {"three", "same"});
  ASSERT_TRUE(updated.ok()) << updated.error();
  // The row is found through c, which the update above did not change.
  EXPECT_EQ(rows("SELECT a, b FROM t WHERE c = $1", {"three"}),
            parse_json(R"([{"a":"same","b":"same"}])").value());
}

TEST_F(SqlStoreTest, AnswersTypedRowsInColumnOrder) {
  ASSERT_TRUE(execute("CREATE TABLE t (z INTEGER, a REAL, m TEXT, n TEXT)").ok());
  ASSERT_TRUE(execute("INSERT INTO t VALUES ($1, $2, $3, $4)", {7, 2.5, "text", nullptr}).ok());
  // The second row gets z = 1 from true and a = 1.0 from the integer 1 in the REAL column, so
  // ORDER BY z puts it first.
  ASSERT_TRUE(execute("INSERT INTO t VALUES ($1, $2, $3, $4)", {true, 1, "é", false}).ok());
  // dump() also compares key order, so z coming before a shows that the object keeps the SELECT's
  // column order rather than sorted keys.
  Json answer = rows("SELECT * FROM t ORDER BY z");
  ASSERT_EQ(answer.size(), 2u);
  // A boolean binds as 0 or 1; the TEXT column stores it as text, as SQLite does.
  EXPECT_EQ(answer[0].dump(), R"({"z":1,"a":1.0,"m":"é","n":"0"})");
  EXPECT_EQ(answer[1].dump(), R"({"z":7,"a":2.5,"m":"text","n":null})");
}

TEST_F(SqlStoreTest, ExecuteAnswersRowsAffectedAndLastInsertId) {
  ASSERT_TRUE(execute("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)").ok());
  // AUTOINCREMENT ids start at 1, so the first insert reports id 1 and the next one reports id 2.
  EXPECT_EQ(*execute("INSERT INTO t (v) VALUES ($1)", {"a"}),
            parse_json(R"({"rowsAffected":1,"lastInsertId":1})").value());
  EXPECT_EQ((*execute("INSERT INTO t (v) VALUES ($1)", {"b"}))["lastInsertId"], 2);
  // With no WHERE clause the update touches both rows, giving a count of 2.
  EXPECT_EQ((*execute("UPDATE t SET v = 'c'"))["rowsAffected"], 2);
  // A statement that writes nothing does not repeat the previous statement's count.
  EXPECT_EQ((*execute("PRAGMA foreign_keys = ON"))["rowsAffected"], 0);
  // A SELECT run through execute also reports 0, not the 2 rows from the update before it.
  EXPECT_EQ((*execute("SELECT * FROM t"))["rowsAffected"], 0);
}

TEST_F(SqlStoreTest, RefusesBadCallsWithReadableTexts) {
  ASSERT_TRUE(execute("CREATE TABLE t (a TEXT, b TEXT)").ok());
  struct Case {
    std::string query;
    Json values;
    std::string error;
  };
  // Each expected text is matched as a substring, so SQLite's own messages may carry more text.
  // Example for the second case: two values are given, but $n takes value n, so $3 has nothing to
  // bind even though the list is not short of two.
  const std::vector<Case> cases = {
      {"INSERT INTO t VALUES ($1, $2)", {"only one"}, "Missing value for parameter $2"},
      {"INSERT INTO t VALUES ($1, $3)", {"a", "b"}, "Missing value for parameter $3"},
      {"INSERT INTO t VALUES (:name, $1)", {"a"}, "Unsupported parameter name :name"},
      {"INSERT INTO t VALUES ($1, $2)", parse_json(R"(["a", {"x": 1}])").value(),
       "Unsupported value for parameter $2"},
      {"INSERT INTO t VALUES ('a', 'b'); DROP TABLE t", {}, "Only one SQL statement"},
      {"SELEC 1", {}, "near \"SELEC\": syntax error"},
      {"SELECT * FROM missing", {}, "no such table: missing"},
      {"", {}, "No SQL statement"},
  };
  for (const auto& c : cases) {
    auto answer = execute(c.query, c.values);
    ASSERT_FALSE(answer.ok()) << c.query;
    // Each case is a single call; a failure reports the query and the text that came back.
    EXPECT_NE(answer.error().find(c.error), std::string::npos) << c.query << ": " << answer.error();
  }
  // Nothing of the refused calls ran: the table is still there and empty.
  EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM t"), parse_json(R"([{"n":0}])").value());
}

TEST_F(SqlStoreTest, AcceptsOnlyPlainFileNamesInTheDataFolder) {
  // Refused in order: no "sqlite:" prefix, an empty name, an absolute path, a parent folder, a
  // subfolder, "..", a name containing "..", an in-memory name, and a backslash.
  for (const std::string bad :
       {"corvane.db", "sqlite:", "sqlite:/etc/passwd", "sqlite:../corvane.db", "sqlite:a/b.db",
        "sqlite:..", "sqlite:x..db", "sqlite::memory:", "sqlite:a\\b.db"}) {
    EXPECT_FALSE(load(bad).ok()) << bad;
  }
  // A plain name with a dash and a digit is accepted, and loading it creates the file in the data
  // folder.
  EXPECT_TRUE(load("sqlite:other-1.db").ok());
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "other-1.db"));
  // A name that was never loaded is refused with this text rather than being opened on demand.
  auto unknown =
      wait([&](SqlStore::Done done) { store->execute("sqlite:never.db", "SELECT 1", {}, done); });
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Database sqlite:never.db is not loaded");
}

TEST_F(SqlStoreTest, StatementsCannotReachFilesOutsideTheirOwn) {
  ASSERT_TRUE(execute("CREATE TABLE t (a TEXT)").ok());
  ASSERT_TRUE(execute("INSERT INTO t VALUES ('row')").ok());
  testing::TempDir elsewhere;
  const auto outside = elsewhere.path() / "x.db";
  const auto copy = elsewhere.path() / "copy.db";
  const std::string refused =
      "ATTACH and VACUUM INTO are not allowed: the page's databases stay in the data folder";
  // The same fixed text comes back for a lower-case statement, a path bound as $1, a path built by
  // concatenation, and the store's own file under another alias, so the refusal does not depend on
  // how the path is spelled.
  const std::vector<std::pair<std::string, Json>> cases = {
      {"ATTACH '" + outside.string() + "' AS x", Json::array()},
      {"attach database '" + outside.string() + "' as x", Json::array()},
      {"ATTACH $1 AS x", {outside.string()}},
      {"ATTACH '" + elsewhere.path().string() + "/' || 'x.db' AS x", Json::array()},
      {"ATTACH 'corvane.db' AS again", Json::array()},
      {"VACUUM INTO '" + copy.string() + "'", Json::array()},
      {"vacuum main into $1", {copy.string()}},
  };
  for (const auto& [query, values] : cases) {
    auto answer = execute(query, values);
    ASSERT_FALSE(answer.ok()) << query;
    EXPECT_EQ(answer.error(), refused) << query;
  }
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_FALSE(std::filesystem::exists(copy));
  // The failed ATTACH left no schema named x behind on the connection.
  EXPECT_FALSE(select("SELECT * FROM x.sqlite_master").ok());
  // Compacting the database in place still works.
  EXPECT_TRUE(execute("VACUUM").ok());
  EXPECT_EQ(rows("SELECT a FROM t"), parse_json(R"([{"a":"row"}])").value());
}

TEST_F(SqlStoreTest, OneConnectionPerFileWithForeignKeysOn) {
  // Loading again keeps the connection: a temporary table lives only on its connection.
  ASSERT_TRUE(execute("CREATE TEMP TABLE scratch (x)").ok());
  // Loading a name that is already loaded succeeds and keeps the open connection, which is why the
  // temporary table is still usable.
  ASSERT_TRUE(load(kDb).ok());
  EXPECT_TRUE(execute("INSERT INTO scratch VALUES (1)").ok());

  // Foreign-key enforcement is on for the connection without the page asking for it.
  EXPECT_EQ(rows("PRAGMA foreign_keys"), parse_json(R"([{"foreign_keys":1}])").value());
  ASSERT_TRUE(execute("CREATE TABLE p (id INTEGER PRIMARY KEY)").ok());
  ASSERT_TRUE(execute("CREATE TABLE c (pid INTEGER REFERENCES p(id) ON DELETE CASCADE)").ok());
  auto orphan = execute("INSERT INTO c VALUES (5)");
  ASSERT_FALSE(orphan.ok());
  // The constraint error reaches the caller as SQLite's own message, unchanged.
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
  ASSERT_TRUE(execute("INSERT INTO p VALUES (1)").ok());
  ASSERT_TRUE(execute("INSERT INTO c VALUES (1)").ok());
  // ON DELETE CASCADE takes the child row with its parent, so the count below is 0.
  ASSERT_TRUE(execute("DELETE FROM p").ok());
  EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM c"), parse_json(R"([{"n":0}])").value());
}

TEST_F(SqlStoreTest, RunsStatementsInTheOrderTheyArrive) {
  ASSERT_TRUE(execute("CREATE TABLE t (n INTEGER)").ok());
  std::vector<std::future<Result<Json>>> answers;
  std::vector<std::promise<Result<Json>>> promises(200);
  // All 200 calls are queued before any answer is awaited. Each callback fulfils its own promise
  // by index, so the order in which answers arrive does not matter here.
  for (int i = 0; i < 200; ++i) {
    answers.push_back(promises[i].get_future());
    store->execute(kDb, "INSERT INTO t VALUES ($1)", {i},
                   [&promises, i](Result<Json> r) { promises[i].set_value(std::move(r)); });
  }
  for (auto& answer : answers) ASSERT_TRUE(answer.get().ok());
  Json stored = rows("SELECT n FROM t ORDER BY rowid");
  ASSERT_EQ(stored.size(), 200u);
  // Rowid order is insertion order, so stored[i] == i shows that the statements ran in the order
  // they were called.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(stored[i]["n"], i);
}

TEST_F(SqlStoreTest, ABatchRunsItsStatementsInOneTransaction) {
  ASSERT_TRUE(execute("CREATE TABLE t (k TEXT PRIMARY KEY, n INTEGER)").ok());
  ASSERT_TRUE(execute("INSERT INTO t VALUES ('old', 0), ('kept', 0)").ok());
  // A statement with "rows" runs once for each inner list. "kept" hits the conflict and is updated
  // to 1, while "new" and "other" are inserted, so the first result counts 3 rows.
  Json statements = parse_json(R"json([
    {"query": "INSERT INTO t (k, n) VALUES ($1, $2) ON CONFLICT(k) DO UPDATE SET n = $2",
     "rows": [["kept", 1], ["new", 2], ["other", 3]]},
    {"query": "SELECT COUNT(*) AS total FROM t"},
    {"query": "DELETE FROM t WHERE k NOT IN (SELECT value FROM json_each($1))"}
  ])json")
                        .value();
  // The list is bound as its JSON text, a plain string, which json_each reads back as rows. The
  // delete then removes only "old", which is why the third result counts 1.
  statements[2]["values"] = Json::array({Json::array({"kept", "new", "other"}).dump()});
  auto answer = wait([&](SqlStore::Done done) { store->batch(kDb, statements, std::move(done)); });
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Each result carries both fields: writes answer empty rows, and the select answers 0 rows
  // affected. Its total of 4 counts the batch's own uncommitted inserts beside "old".
  EXPECT_EQ(*answer, parse_json(R"json([
    {"rowsAffected": 3, "rows": []},
    {"rowsAffected": 0, "rows": [{"total": 4}]},
    {"rowsAffected": 1, "rows": []}
  ])json")
                         .value());
  EXPECT_EQ(rows("SELECT k, n FROM t ORDER BY k"),
            parse_json(R"([{"k":"kept","n":1},{"k":"new","n":2},{"k":"other","n":3}])").value());
}

TEST_F(SqlStoreTest, AFailingBatchLeavesNothingBehindAndTheNextCallsWork) {
  ASSERT_TRUE(execute("CREATE TABLE t (k TEXT PRIMARY KEY NOT NULL)").ok());
  ASSERT_TRUE(execute("INSERT INTO t VALUES ('before')").ok());
  struct Case {
    std::string label;
    std::string statements;
    std::string error;
  };
  // Each case makes its batch fail only after an earlier row or statement has already written
  // something, or would have: the DELETE ahead of each shape error would otherwise empty the
  // table. The failure must therefore undo that earlier work.
  const std::vector<Case> cases = {
      {"a failing row after good ones",
       R"json([{"query": "INSERT INTO t VALUES ($1)", "rows": [["a"], ["b"], [null]]}])json",
       "NOT NULL"},
      {"a failing statement after a good one",
       R"json([{"query": "DELETE FROM t"}, {"query": "INSERT INTO nowhere VALUES (1)"}])json",
       "no such table"},
      {"a statement without a query", R"json([{"query": "DELETE FROM t"}, {"values": []}])json",
       "query"},
      {"rows that are not lists",
       R"json([{"query": "DELETE FROM t"}, {"query": "SELECT $1", "rows": "x"}])json", "rows"},
      {"statements that are not a list", R"json({"query": "DELETE FROM t"})json",
       "statements must be a list"},
  };
  for (const auto& c : cases) {
    const Json statements = parse_json(c.statements).value();
    auto answer =
        wait([&](SqlStore::Done done) { store->batch(kDb, statements, std::move(done)); });
    ASSERT_FALSE(answer.ok()) << c.label;
    EXPECT_NE(answer.error().find(c.error), std::string::npos) << c.label << ": " << answer.error();
    // Checked after every case, not just at the end, so each failure is shown to roll back on its
    // own.
    EXPECT_EQ(rows("SELECT k FROM t"), parse_json(R"([{"k":"before"}])").value()) << c.label;
  }
  // No transaction was left open: a plain write is committed at once, for another reader too.
  ASSERT_TRUE(execute("INSERT INTO t VALUES ('after')").ok());
  // A second, read-only connection sees both committed rows ("before" and "after") only if the
  // store's connection has no transaction still open around the last insert.
  sqlite3* reader = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2((data_dir() / "corvane.db").c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
      SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT COUNT(*) FROM t", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 2);
  sqlite3_finalize(count);
  sqlite3_close_v2(reader);
}

TEST_F(SqlStoreTest, FilesArePrivateAndAReadOnlyReaderWorksDuringWrites) {
  // In WAL mode SQLite keeps -wal and -shm files beside the database, so the permission check
  // below covers all three files.
  ASSERT_TRUE(execute("PRAGMA journal_mode = WAL").ok());
  ASSERT_TRUE(execute("CREATE TABLE t (n INTEGER)").ok());
  ASSERT_TRUE(execute("INSERT INTO t VALUES (0)").ok());
  for (const char* name : {"corvane.db", "corvane.db-wal", "corvane.db-shm"}) {
    struct stat info {};
    ASSERT_EQ(::stat((data_dir() / name).c_str(), &info), 0) << name;
    // The 0777 mask drops the file-type bits, so only the permission bits are compared against
    // owner read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }

  // The MCP server's kind of connection: read-only, its own, reading while the page writes.
  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::string reader_error;
  // reader_error is written only on the reader thread and read after join(), which orders the two,
  // so it needs no lock.
  std::thread reader([&] {
    sqlite3* db = nullptr;
    const auto path = (data_dir() / "corvane.db").string();
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      reader_error = "open failed";
      sqlite3_close_v2(db);
      return;
    }
    // The busy timeout makes the reader wait for a lock instead of failing at once with
    // SQLITE_BUSY while the store writes.
    sqlite3_busy_timeout(db, kSqlBusyTimeoutMs);
    // The loop runs while the writes go on, and at least once, so a thread that starts late still
    // makes one read.
    while (writing || reads == 0) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM t", -1, &statement, nullptr) != SQLITE_OK ||
          sqlite3_step(statement) != SQLITE_ROW) {
        reader_error = sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        break;
      }
      sqlite3_finalize(statement);
      ++reads;
    }
    sqlite3_close_v2(db);
  });
  for (int i = 1; i <= 300; ++i) {
    auto written = execute("INSERT INTO t VALUES ($1)", {i});
    ASSERT_TRUE(written.ok()) << written.error();
  }
  writing = false;
  reader.join();
  EXPECT_EQ(reader_error, "");
  EXPECT_GT(reads.load(), 0);
  // One row inserted before the loop plus 300 inserted in it gives 301.
  EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM t"), parse_json(R"([{"n":301}])").value());
}

// The facility as the page reaches it: through the permission table of the host
// configuration, with the preloaded database opened at registration.
class SqlFacility : public testing::IsolatedDataHome {
 protected:
  void SetUp() override {
    IsolatedDataHome::SetUp();
    // The optional members are filled here, in dependency order: permissions and services are
    // built from config and so need it first.
    config.emplace(*build_host_config());
    permissions.emplace(config->permissions);
    // Only the config, cli and pool parts are supplied; the rest of the services are left
    // default-constructed.
    services.emplace(FacilityServices{*config, cli, pool, {}, {}, {}, {}, {}, {}, {}});
    register_sql_facility(table, *services);
  }
  void TearDown() override {
    table = FacilityTable();  // closes the store before the data folder goes
    IsolatedDataHome::TearDown();
  }

  // Every operation goes through the permission table with a window name, as the page's calls do.
  // Only the first reply sets the promise; the counter lives in a shared_ptr, so it stays valid
  // for a reply that arrives late, and exactly one reply is expected.
  Result<Json> call(const std::string& operation, Json args, const std::string& window = "main") {
    std::promise<Result<Json>> answer;
    auto future = answer.get_future();
    auto replies = std::make_shared<std::atomic<int>>(0);
    dispatch_facility(table, *permissions, FacilityCall{operation, std::move(args), window, {}},
                      [&answer, replies](Result<Json> r) {
                        if ((*replies)++ == 0) answer.set_value(std::move(r));
                      });
    auto result = future.get();
    EXPECT_EQ(replies->load(), 1) << operation;
    return result;
  }

  std::optional<HostConfig> config;
  std::optional<PermissionTable> permissions;
  // FacilityServices takes a CLI result; an error value serves here.
  Result<CliMatches> cli = make_error("unused");
  ThreadPool pool{4};
  std::optional<FacilityServices> services;
  FacilityTable table;
};

TEST_F(SqlFacility, ThePageLoadsWritesAndReadsItsDatabase) {
  // The configuration preloads the database, so it answers before the page loads it.
  auto preloaded = call("sql.select", {{"db", kDb}, {"query", "SELECT 1 AS one"}});
  ASSERT_TRUE(preloaded.ok()) << preloaded.error();
  EXPECT_EQ(*preloaded, parse_json(R"([{"one":1}])").value());
  auto loaded = call("sql.load", {{"db", kDb}});
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // sql.load answers the connection name that it loaded.
  EXPECT_EQ(*loaded, Json(kDb));
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "corvane.db"));
  ASSERT_TRUE(
      call("sql.execute", {{"db", kDb}, {"query", "CREATE TABLE t (a TEXT, b INTEGER)"}}).ok());
  auto inserted =
      call("sql.execute",
           {{"db", kDb}, {"query", "INSERT INTO t (b, a) VALUES ($2, $1)"}, {"values", {"x", 3}}});
  ASSERT_TRUE(inserted.ok()) << inserted.error();
  EXPECT_EQ((*inserted)["rowsAffected"], 1);
  EXPECT_EQ(*call("sql.select", {{"db", kDb}, {"query", "SELECT * FROM t"}}),
            parse_json(R"([{"a":"x","b":3}])").value());
  const Json statements = parse_json(R"json([
    {"query": "INSERT INTO t (a, b) VALUES ($1, $2)", "rows": [["y", 4], ["z", 5]]},
    {"query": "SELECT COUNT(*) AS n FROM t"}])json")
                              .value();
  auto batch = call("sql.batch", {{"db", kDb}, {"statements", statements}});
  ASSERT_TRUE(batch.ok()) << batch.error();
  // The count of 3 includes the row written before the batch and the two that the batch itself
  // inserts.
  EXPECT_EQ(*batch, parse_json(R"([{"rowsAffected": 2, "rows": []},
                                     {"rowsAffected": 0, "rows": [{"n": 3}]}])")
                        .value());
}

TEST_F(SqlFacility, RefusesOtherWindowsAndIllFormedCalls) {
  struct Case {
    std::string operation;
    Json args;
    std::string window;
    std::string error;
  };
  // The first case is refused because of its window, and the error names the window. The other
  // cases each miss a field or give the wrong type, or name a file outside the data folder.
  const std::vector<Case> cases = {
      {"sql.select", {{"db", kDb}, {"query", "SELECT 1"}}, "other", "other"},
      {"sql.load", Json::object(), "main", "db"},
      {"sql.execute", {{"db", kDb}}, "main", "query"},
      {"sql.execute",
       {{"db", kDb}, {"query", "SELECT $1"}, {"values", "x"}},
       "main",
       "values must be a list"},
      {"sql.load", {{"db", "sqlite:../elsewhere.db"}}, "main", "Invalid database"},
      {"sql.batch", {{"db", kDb}}, "main", "statements must be a list"},
      {"sql.batch", {{"statements", Json::array()}}, "main", "db"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.operation, c.args, c.window);
    ASSERT_FALSE(answer.ok()) << c.operation << " " << c.args.dump();
    EXPECT_NE(answer.error().find(c.error), std::string::npos) << answer.error();
  }
  // The refused load did not create its file one folder up.
  EXPECT_FALSE(std::filesystem::exists(data_dir().parent_path() / "elsewhere.db"));
}

}  // namespace
}  // namespace corvane::shell
