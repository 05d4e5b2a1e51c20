/*
 * Opens an SQLite database read-only and reads its projects and routes into records. Each read
 * prepares a statement, steps it row by row and converts each row through RowReader. RowReader
 * checks column type and UTF-8 before a value is taken, so one ill-fitting column fails the whole
 * read with a message naming it. load_projects gathers rows through collect. load_routes builds on
 * visit_routes, copying each row's views before the statement steps on.
 */
#include "mcp_server/db.hpp"

#include <fmt/format.h>

#include <memory>

#include "support/utf8.hpp"

namespace corvane::mcp {

namespace {

constexpr const char* kProjectsSql =
    "SELECT id, name, path, base_url, settings FROM projects ORDER BY name";
constexpr const char* kRoutesSql =
    "SELECT id, project_id, method, uri, name, controller, middleware, parameters, body_fields\n"
    "             FROM routes WHERE project_id = ?1 ORDER BY uri, method";

// How long a read waits on a lock held by another connection before it fails as busy.
constexpr int kBusyTimeoutMs = 5000;

struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Gives type names for error messages; any code not listed, SQLITE_BLOB among them, reads as Blob.
const char* type_name(int type) {
  switch (type) {
    case SQLITE_NULL:
      return "Null";
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    default:
      return "Blob";
  }
}

// Where the first ill-formed UTF-8 sequence starts.
std::size_t first_invalid_utf8(std::string_view bytes) {
  // At each position the window grows from one to four bytes until it is a valid sequence. Take
  // "a", then a valid two-byte sequence, then a lone continuation byte: `at` goes 0, 1, 3, and
  // stops at 3. With all bytes valid it returns the size.
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t length = 1;
    while (length <= 4 && !is_valid_utf8(bytes.substr(at, length))) ++length;
    if (length > 4) break;
    at += length;
  }
  return at;
}

// Reads the columns of one row; the first that does not fit ends the row with its error.
class RowReader {
 public:
  // Both pointers are borrowed; names needs an entry for every index read, since error messages
  // index it.
  RowReader(sqlite3_stmt* statement, const char* const* names)
      : statement_(statement), names_(names) {}

  Result<std::int64_t> integer(int index) const {
    TRY(accept(index, SQLITE_INTEGER));
    return sqlite3_column_int64(statement_, index);
  }

  // Valid until the statement steps on.
  Result<std::string_view> text(int index) const {
    TRY(accept(index, SQLITE_TEXT));
    return read_text(index);
  }

  Result<std::optional<std::string_view>> optional_text(int index) const {
    // NULL is checked first, so it yields an empty optional rather than a type error.
    if (sqlite3_column_type(statement_, index) == SQLITE_NULL) {
      return std::optional<std::string_view>();
    }
    return std::optional<std::string_view>(TRY(text(index)));
  }

 private:
  Status accept(int index, int wanted) const {
    const int type = sqlite3_column_type(statement_, index);
    // No conversion is attempted: an integer stored where text is expected fails rather than being
    // read as digits.
    if (type == wanted) return success();
    return make_error(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type),
                                  index, names_[index]));
  }

  Result<std::string_view> read_text(int index) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    const int size = sqlite3_column_bytes(statement_, index);
    // A null pointer is read as empty text, so the view never wraps null.
    std::string_view view(bytes ? bytes : "", static_cast<std::size_t>(size));
    if (!is_valid_utf8(view)) {
      return make_error(
          fmt::format("Conversion error from type Text at index: {}, invalid utf-8 sequence "
                      "from index {}",
                      index, first_invalid_utf8(view)));
    }
    return view;
  }

  sqlite3_stmt* statement_;
  const char* const* names_;
};

Result<Statement> prepare(const ReadOnlyDb& db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.handle(), sql, -1, &raw, nullptr) != SQLITE_OK) {
    // Finalizing is harmless when raw is still null; the message comes from the connection.
    sqlite3_finalize(raw);
    return make_error(sqlite3_errmsg(db.handle()));
  }
  return Statement(raw);
}

// Steps through every row; `read_row` converts one or fails with the first column that does not
// fit.
template <class Row, class ReadRow>
Result<std::vector<Row>> collect(const ReadOnlyDb& db, sqlite3_stmt* statement,
                                 const char* const* names, ReadRow read_row) {
  std::vector<Row> rows;
  while (true) {
    const int step = sqlite3_step(statement);
    // Rows come back in the statement's order; no rows gives an empty vector, not an error.
    if (step == SQLITE_DONE) return rows;
    if (step != SQLITE_ROW) return make_error(sqlite3_errmsg(db.handle()));
    // The first row that fails ends the read, and the rows gathered so far go with the vector.
    rows.push_back(TRY(read_row(RowReader(statement, names))));
  }
}

}  // namespace

ReadOnlyDb::~ReadOnlyDb() {
  // A moved-from connection holds null and closes nothing; sqlite3_close_v2 defers the close while
  // statements remain unfinalized.
  if (handle_) sqlite3_close_v2(handle_);
}

Result<ReadOnlyDb> open_readonly_db(const std::string& db_path) {
  // c_str would end the path at its first NUL and open a different file, so such a path is
  // refused.
  if (db_path.find('\0') != std::string::npos) {
    return make_error("Failed to open database: the path contains a NUL character");
  }
  if (!is_valid_utf8(db_path)) {
    return make_error("Failed to open database: the path is not valid UTF-8");
  }
  sqlite3* raw = nullptr;
  // READONLY without CREATE never makes the file, and NOMUTEX leaves thread safety of the
  // connection to its caller. EXRESCODE makes errors carry extended codes.
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const int opened = sqlite3_open_v2(db_path.c_str(), &raw, flags, nullptr);
  // Wrapped before the check, so a handle that SQLite returns along with a failure is still
  // closed.
  ReadOnlyDb db(raw);
  if (opened != SQLITE_OK) {
    // Without a handle, only the generic text for the result code is available.
    const char* message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened);
    return make_error(fmt::format("Failed to open database: {}: {}", message, db_path));
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return db;
}

Result<std::vector<ProjectRow>> load_projects(const ReadOnlyDb& db) {
  static const char* const names[] = {"id", "name", "path", "base_url", "settings"};
  auto statement = prepare(db, kProjectsSql);
  // The prepare failure is re-made in this function's result type.
  if (!statement) return make_error(statement.error());
  return collect<ProjectRow>(db, statement->get(), names,
                             [](const RowReader& in) -> Result<ProjectRow> {
                               ProjectRow row;
                               row.id = TRY(in.integer(0));
                               row.name = TRY(in.text(1));
                               row.path = TRY(in.text(2));
                               row.base_url = TRY(in.text(3));
                               row.settings = TRY(in.text(4));
                               return row;
                             });
}

Status visit_routes(const ReadOnlyDb& db, std::int64_t project_id,
                    const std::function<void(const RouteView&)>& visit) {
  static const char* const names[] = {"id",         "project_id", "method",
                                      "uri",        "name",       "controller",
                                      "middleware", "parameters", "body_fields"};
  auto statement = prepare(db, kRoutesSql);
  if (!statement) return make_error(statement.error());
  // Binds ?1; the statement is prepared afresh on every call, so no earlier binding lingers.
  sqlite3_bind_int64(statement->get(), 1, project_id);
  while (true) {
    const int step = sqlite3_step(statement->get());
    if (step == SQLITE_DONE) return success();
    if (step != SQLITE_ROW) return make_error(sqlite3_errmsg(db.handle()));
    const RowReader in(statement->get(), names);
    RouteView row;
    row.id = TRY(in.integer(0));
    row.project_id = TRY(in.integer(1));
    row.method = TRY(in.text(2));
    row.uri = TRY(in.text(3));
    row.name = TRY(in.optional_text(4));
    row.controller = TRY(in.optional_text(5));
    row.middleware = TRY(in.text(6));
    row.parameters = TRY(in.text(7));
    row.body_fields = TRY(in.text(8));
    // The views last only during visit; the next sqlite3_step may free their bytes.
    visit(row);
  }
}

Result<std::vector<RouteRow>> load_routes(const ReadOnlyDb& db, std::int64_t project_id) {
  std::vector<RouteRow> rows;
  const auto owned = [](std::optional<std::string_view> text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
  };
  auto read = visit_routes(db, project_id, [&](const RouteView& view) {
    // Each view is copied into owned strings before visit returns, while the statement still
    // stands on the row.
    rows.push_back(RouteRow{view.id, view.project_id, std::string(view.method),
                            std::string(view.uri), owned(view.name), owned(view.controller),
                            std::string(view.middleware), std::string(view.parameters),
                            std::string(view.body_fields)});
  });
  // On failure the rows copied so far are dropped with the vector.
  if (!read) return make_error(read.error());
  return rows;
}

}  // namespace corvane::mcp
