/*
 * Keeps the page's SQLite connections, one per "sqlite:NAME" string, and runs every request as a
 * task on one in-order worker; connections_ is read and written only inside those tasks. load
 * opens a file in the data folder with mode 0600, with an authorizer that refuses other files, and
 * with foreign keys on. execute, select and batch look the connection up, prepare exactly one
 * statement per query, bind the JSON values by parameter number and turn the rows back into JSON.
 * Each request's Done callback gets one Result on the worker. A request for a connection never
 * loaded fails with "is not loaded".
 */
#include "shell/sql/sql_store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "support/app_data_dir.hpp"
#include "support/utf8.hpp"

namespace corvane::shell {

namespace {

constexpr std::string_view kScheme = "sqlite:";

// A name holding "/" is refused, so a file name always names an entry directly in the data folder.
bool file_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Lets a prepared statement be finalized on every return path, the failing ones included.
struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

constexpr std::string_view kOtherFileRefused =
    "ATTACH and VACUUM INTO are not allowed: the page's databases stay in the data folder";

// The page's statements stay inside their own file: attaching another one (ATTACH, and the
// copy VACUUM INTO writes) would read and create files anywhere. A plain VACUUM attaches an
// unnamed temporary database (the literal '') and stays allowed; a name that is no literal (a
// bound value, an expression) is not known yet and is refused.
int refuse_other_files(void*, int action, const char* file, const char*, const char*, const char*) {
  // Actions other than ATTACH all pass; for ATTACH, only the empty literal passes.
  return action == SQLITE_ATTACH && (!file || *file) ? SQLITE_DENY : SQLITE_OK;
}

std::string sqlite_error(sqlite3* db) {
  // Only the authorizer above denies anything.
  if (sqlite3_errcode(db) == SQLITE_AUTH) return std::string(kOtherFileRefused);
  return sqlite3_errmsg(db);
}

// Prepares exactly one statement: a second one after it is refused rather than silently
// dropped.
Result<Statement> prepare_one(sqlite3* db, const std::string& query) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), static_cast<int>(query.size()), &raw, &tail) !=
      SQLITE_OK) {
    return make_error(sqlite_error(db));
  }
  Statement statement(raw);
  // A query holding only blanks or comments prepares with SQLITE_OK to no statement at all.
  if (!statement) return make_error("No SQL statement was given");
  const char* end = query.c_str() + query.size();
  // The text after the first statement is prepared too. Blanks or comments there prepare to
  // nothing and are accepted, so "SELECT 1; " passes. "SELECT 1; SELECT 2" yields a second
  // statement, and a tail that fails to prepare also lands here; both give the one-statement
  // error.
  if (tail && tail < end) {
    sqlite3_stmt* next = nullptr;
    const int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, nullptr);
    // The second statement is only probed and is finalized at once; finalizing null does nothing.
    sqlite3_finalize(next);
    if (rc != SQLITE_OK || next) return make_error("Only one SQL statement is allowed per call");
  }
  return statement;
}

// "$3", "?3", ":3" and "@3" name the third value. SQLite numbers named parameters by first
// appearance, so the value is looked up by the name, never by the parameter's index.
Result<std::size_t> value_position(const char* name, int index) {
  // SQLite numbers a bare "?" one past the highest parameter number so far, so "SELECT ?, ?" takes
  // positions 0 and 1.
  if (!name) return static_cast<std::size_t>(index - 1);  // a bare "?"
  std::string_view text(name);
  // The first character is the prefix ($, ?, : or @). The rest must be a decimal number from 1 up,
  // at most nine digits so stoul cannot overflow: "$3" gives position 2, while "$0", "$03" and
  // "$name" are refused.
  std::string_view digits = text.substr(1);
  if (digits.empty() || digits.size() > 9 || digits.front() == '0' ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return make_error(fmt::format("Unsupported parameter name {}: use $1, $2, ...", text));
  }
  return static_cast<std::size_t>(std::stoul(std::string(digits)) - 1);
}

Status bind_value(sqlite3* db, sqlite3_stmt* statement, int index, const char* name,
                  const Json& value) {
  int rc = SQLITE_OK;
  switch (value.type()) {
    case Json::value_t::null:
      rc = sqlite3_bind_null(statement, index);
      break;
    case Json::value_t::boolean:
      rc = sqlite3_bind_int(statement, index, value.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      rc = sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // An unsigned value above the int64 range is bound as the nearest double, so
      // 18446744073709551615 binds as 1.8446744073709552e19; smaller ones bind exactly as int64.
      rc = number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? sqlite3_bind_double(statement, index, static_cast<double>(number))
               : sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(number));
      break;
    }
    case Json::value_t::number_float:
      rc = sqlite3_bind_double(statement, index, value.get<double>());
      break;
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      // SQLITE_TRANSIENT makes SQLite copy the text, since the JSON string stays the caller's.
      rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
      break;
    }
    // Arrays and objects have no SQL counterpart and fail the call before the statement runs.
    default:
      return make_error(fmt::format("Unsupported value for parameter {}: {}", name ? name : "?",
                                    value.type_name()));
  }
  if (rc != SQLITE_OK) return make_error(sqlite_error(db));
  return success();
}

Status bind_all(sqlite3* db, sqlite3_stmt* statement, const Json& values) {
  // Null stands for absent values and passes here; a statement with parameters then fails below
  // with a missing value.
  if (!values.is_null() && !values.is_array()) return make_error("values must be a list");
  const int count = sqlite3_bind_parameter_count(statement);
  // Each parameter index is bound from the value its name picks, so "$2" used twice shares one
  // index and one value, and values past the highest number are ignored. With [5], "SELECT ?, ?"
  // fails on ?2 because position 1 is past the end.
  for (int index = 1; index <= count; ++index) {
    const char* name = sqlite3_bind_parameter_name(statement, index);
    const auto position = TRY(value_position(name, index));
    if (!values.is_array() || position >= values.size()) {
      return make_error(fmt::format("Missing value for parameter {}",
                                    name ? std::string(name) : fmt::format("?{}", index)));
    }
    TRY(bind_value(db, statement, index, name, values[position]));
  }
  return success();
}

Json column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return Json(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
      return Json(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      std::string_view text(bytes,
                            static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
      // Text that is not valid UTF-8 goes through decode_utf8_lossy rather than being passed on as
      // raw bytes.
      return Json(is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
      // A blob answers as a list of byte numbers: bytes 01 FF give [1, 255], and an empty blob
      // gives [].
      Json list = Json::array();
      for (int i = 0, n = sqlite3_column_bytes(statement, column); i < n; ++i) {
        list.push_back(bytes[i]);
      }
      return list;
    }
    // SQLITE_NULL answers null.
    default:
      return Json(nullptr);
  }
}

// Runs a bound statement to its end; answers its rows when `rows` is set.
Status run(sqlite3* db, sqlite3_stmt* statement, Json* rows) {
  // The column count is fixed for a prepared statement, so it is read once before stepping.
  const int columns = sqlite3_column_count(statement);
  for (;;) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) return success();
    if (rc != SQLITE_ROW) return make_error(sqlite_error(db));
    if (!rows) continue;
    Json row = Json::object();
    for (int column = 0; column < columns; ++column) {
      // Rows are keyed by column name. Two columns with the same name leave one key, which holds
      // the later column's value.
      row[sqlite3_column_name(statement, column)] = column_value(statement, column);
    }
    rows->push_back(std::move(row));
  }
}

// The database file and its journal files are private to the user; SQLite gives the
// journal files the mode of the database file.
Status create_private_file(const std::filesystem::path& path) {
  // The mode given to O_CREAT applies only to a file this call creates, and it passes through the
  // umask, so fchmod sets 0600 on both new and existing files.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  const int changed = ::fchmod(fd, 0600);
  // errno is saved before close, which may change it.
  const int saved = errno;
  ::close(fd);
  if (changed != 0) return make_error(fmt::format("{}: {}", path.string(), std::strerror(saved)));
  return success();
}

}  // namespace

Result<std::string> sql_file_name(std::string_view connection) {
  // "sqlite:notes.db" gives "notes.db"; "sqlite:", "sqlite:../x", "sqlite:a..b" and "sqlite:dir/x"
  // are refused.
  if (connection.substr(0, kScheme.size()) != kScheme) {
    return make_error(fmt::format("Invalid database {}: expected sqlite:NAME", connection));
  }
  const std::string_view name = connection.substr(kScheme.size());
  bool plain = !name.empty() && name.find("..") == std::string_view::npos;
  for (char c : name) plain = plain && file_name_char(c);
  if (!plain) {
    return make_error(
        fmt::format("Invalid database {}: only a file name in the data folder", connection));
  }
  return std::string(name);
}

SqlStore::SqlStore(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {
  // The InOrder pool runs each task after those posted before it, which keeps every call's answer
  // in arrival order.
  worker_.emplace(ThreadPool::InOrder{});
}

SqlStore::~SqlStore() {
  // Statements already sent still run, so nothing the page wrote is dropped at exit.
  worker_.reset();
  // Closed only once the worker is gone, so no task is still using a handle.
  for (auto& [name, handle] : connections_) sqlite3_close_v2(handle);
}

void SqlStore::post(std::function<void()> task) {
  worker_->submit(std::move(task));
}

Result<Json> SqlStore::open(const std::string& connection) {
  // A second load of the same string answers the string again without reopening the file.
  if (connections_.count(connection)) return Json(connection);
  const auto name = TRY(sql_file_name(connection));
  std::filesystem::path dir = data_dir_;
  // An empty data_dir_ is resolved on every open, so a failure to resolve fails only that load.
  if (dir.empty()) dir = TRY(resolve_app_data_dir());
  TRY(ensure_private_dir(dir));
  const auto path = dir / name;
  TRY(create_private_file(path));

  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 usually returns a handle even on failure; that handle carries the message
    // and must still be closed. A null handle means it could not allocate one.
    std::string text = db ? sqlite_error(db) : "out of memory";
    sqlite3_close_v2(db);
    return make_error(text);
  }
  // Waits up to kSqlBusyTimeoutMs (5000 ms) for another connection's lock before a statement fails
  // as busy.
  sqlite3_busy_timeout(db, kSqlBusyTimeoutMs);
  sqlite3_set_authorizer(db, refuse_other_files, nullptr);
  // Foreign keys hold per connection, and this is the page's only one to the file.
  char* message = nullptr;
  if (sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite_error(db);
    sqlite3_free(message);
    sqlite3_close_v2(db);
    return make_error(text);
  }
  // Only a fully set-up handle enters the map. On any failure above, the handle is closed, so a
  // later load tries again from scratch.
  connections_.emplace(connection, db);
  return Json(connection);
}

Result<sqlite3*> SqlStore::find(const std::string& connection) {
  auto found = connections_.find(connection);
  if (found != connections_.end()) return found->second;
  // Found only after a successful load; until then the call fails even if the file exists.
  return make_error(fmt::format("Database {} is not loaded", connection));
}

void SqlStore::load(std::string connection, Done done) {
  post([this, connection = std::move(connection), done = std::move(done)] {
    // open runs on the worker, so connections_ changes only there.
    done(open(connection));
  });
}

void SqlStore::execute(std::string connection, std::string query, Json values, Done done) {
  statement(std::move(connection), std::move(query), std::move(values), std::move(done),
            [](sqlite3* db, sqlite3_stmt* prepared) -> Result<Json> {
              TRY(run(db, prepared, nullptr));
              // sqlite3_changes keeps the count of the last writing statement, so a read or a
              // PRAGMA would otherwise report someone else's rows.
              const bool writes = sqlite3_stmt_readonly(prepared) == 0;
              Json answer = Json::object();
              answer["rowsAffected"] =
                  writes ? static_cast<std::int64_t>(sqlite3_changes64(db)) : 0;
              // The connection's latest inserted rowid, which a statement that inserts nothing
              // leaves as it was.
              answer["lastInsertId"] = static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
              return answer;
            });
}

void SqlStore::select(std::string connection, std::string query, Json values, Done done) {
  statement(std::move(connection), std::move(query), std::move(values), std::move(done),
            [](sqlite3* db, sqlite3_stmt* prepared) -> Result<Json> {
              // A select matching nothing answers an empty list.
              Json rows = Json::array();
              TRY(run(db, prepared, &rows));
              return rows;
            });
}

namespace {

Status exec_plain(sqlite3* db, const char* sql) {
  char* message = nullptr;
  // The message, when set, is allocated by SQLite and freed below.
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return success();
  std::string text = message ? message : sqlite_error(db);
  sqlite3_free(message);
  return make_error(text);
}

// One statement of a batch, run for each of its value lists.
Result<Json> run_batch_statement(sqlite3* db, const Json& entry) {
  if (!entry.is_object() || !entry.contains("query") || !entry["query"].is_string()) {
    return make_error("sql.batch: each statement needs a text \"query\"");
  }
  const auto prepared = TRY(prepare_one(db, entry["query"].get<std::string>()));
  sqlite3_stmt* statement = prepared.get();
  // With "rows", each value list is one run: {query, rows: [[1], [2]]} runs twice and sums both
  // runs' changes. Without it, the statement runs once with "values", or with [] when those are
  // absent.
  const bool many = entry.contains("rows");
  const Json single = Json::array({entry.value("values", Json::array())});
  const Json& lists = many ? entry["rows"] : single;
  // An empty rows list runs the statement zero times and answers rowsAffected 0 and rows [].
  if (!lists.is_array()) return make_error("sql.batch: rows must be a list of value lists");
  const bool writes = sqlite3_stmt_readonly(statement) == 0;
  const bool answers_rows = sqlite3_column_count(statement) > 0;
  std::int64_t affected = 0;
  Json rows = Json::array();
  for (const Json& values : lists) {
    // Resetting and clearing before each run starts every value list on a fresh statement, so no
    // binding carries over from the last one.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    TRY(bind_all(db, statement, values));
    // When the statement has columns, rows from all runs are gathered into one list.
    TRY(run(db, statement, answers_rows ? &rows : nullptr));
    if (writes) affected += sqlite3_changes64(db);
  }
  Json answer = Json::object();
  answer["rowsAffected"] = affected;
  answer["rows"] = std::move(rows);
  return answer;
}

// Every statement of the batch in one transaction: all of them hold, or none does.
Result<Json> run_batch(sqlite3* db, const Json& statements) {
  if (!statements.is_array()) return make_error("sql.batch: statements must be a list");
  // BEGIN IMMEDIATE takes the write lock at the start, so a busy file fails the batch before any
  // of its statements runs.
  TRY(exec_plain(db, "BEGIN IMMEDIATE"));
  Json answers = Json::array();
  for (const Json& entry : statements) {
    auto answer = run_batch_statement(db, entry);
    // The first failing statement rolls back all earlier ones, and its error becomes the batch's
    // answer; the rollback's own result is ignored.
    if (!answer) {
      (void)exec_plain(db, "ROLLBACK");
      return answer;
    }
    answers.push_back(std::move(answer).value());
  }
  // A COMMIT that fails can leave the transaction open; rolling back keeps the next call from
  // running inside it.
  if (auto committed = exec_plain(db, "COMMIT"); !committed) {
    (void)exec_plain(db, "ROLLBACK");
    return std::move(committed).failure();
  }
  // An empty statements list commits an empty transaction and answers [].
  return answers;
}

}  // namespace

void SqlStore::batch(std::string connection, Json statements, Done done) {
  post([this, connection = std::move(connection), statements = std::move(statements),
        done = std::move(done)] {
    // TRY returns its failure from the inner lambda only, so done always gets exactly one Result.
    done([&]() -> Result<Json> { return run_batch(TRY(find(connection)), statements); }());
  });
}

void SqlStore::statement(std::string connection, std::string query, Json values, Done done,
                         Step step) {
  post([this, connection = std::move(connection), query = std::move(query),
        values = std::move(values), done = std::move(done), step = std::move(step)] {
    // The prepared statement is finalized when this inner lambda returns, before done runs.
    done([&]() -> Result<Json> {
      sqlite3* db = TRY(find(connection));
      const auto prepared = TRY(prepare_one(db, query));
      TRY(bind_all(db, prepared.get(), values));
      return step(db, prepared.get());
    }());
  });
}

}  // namespace corvane::shell
