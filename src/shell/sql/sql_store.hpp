// SQLite databases of the application data folder for the page: one connection per file,
// opened with foreign keys on and a busy timeout, and one worker thread that runs every
// statement in the order it arrived. No display needed.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/result.hpp"
#include "support/thread_pool.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::shell {

// The file name of a connection string "sqlite:NAME": a plain file name in the data folder
// (letters, digits, ".", "_", "-"; never "..").
Result<std::string> sql_file_name(std::string_view connection);

// How long a statement waits for a lock that another connection (the MCP server's reader)
// holds before it fails with "database is locked".
inline constexpr int kSqlBusyTimeoutMs = 5000;

class SqlStore {
 public:
  using Done = std::function<void(Result<Json>)>;

  // `data_dir` empty: the application data folder, resolved at each load.
  explicit SqlStore(std::filesystem::path data_dir = {});
  ~SqlStore();
  SqlStore(const SqlStore&) = delete;
  SqlStore& operator=(const SqlStore&) = delete;

  // Each answers once, on the worker thread, after the calls queued before it.
  // Opens the file (mode 0600) unless it is open already; answers the connection string.
  void load(std::string connection, Done done);
  // Answers {"rowsAffected", "lastInsertId"}.
  void execute(std::string connection, std::string query, Json values, Done done);
  // Answers the rows as objects keyed by column, in column order.
  void select(std::string connection, std::string query, Json values, Done done);
  // Runs `statements` ([{query, values} or {query, rows: [values, ...]}]) in one transaction
  // that nothing else sent to this store interleaves with: all of them take effect or, at the
  // first failure, none. Answers one {"rowsAffected", "rows"} per statement; a statement with
  // `rows` runs once per value list and its counts are summed.
  void batch(std::string connection, Json statements, Done done);

 private:
  // Runs `step` on the prepared and bound statement of one call, on the worker.
  using Step = std::function<Result<Json>(sqlite3*, sqlite3_stmt*)>;
  void statement(std::string connection, std::string query, Json values, Done done, Step step);
  void post(std::function<void()> task);
  Result<Json> open(const std::string& connection);
  Result<sqlite3*> find(const std::string& connection);

  std::filesystem::path data_dir_;
  std::map<std::string, sqlite3*> connections_;  // worker thread only

  // Gone before the connections close: it runs what was sent first.
  std::optional<ThreadPool> worker_;
};

}  // namespace corvane::shell
