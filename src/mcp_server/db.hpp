// Read-only access to the page's database: one connection per tool call and the two reads the
// tools need, each row turned into a plain record.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace corvane::mcp {

struct ProjectRow {
  std::int64_t id = 0;
  std::string name;
  std::string path;
  std::string base_url;
  std::string settings;
};

// One row of the routes read. `RouteRow` owns its texts; `RouteView` holds them as the statement
// does, as views that last until the next row.
template <class Text>
struct RouteColumns {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  Text method;
  Text uri;
  std::optional<Text> name;
  std::optional<Text> controller;
  Text middleware;
  Text parameters;
  Text body_fields;
};
using RouteRow = RouteColumns<std::string>;
using RouteView = RouteColumns<std::string_view>;

// A read-only connection, closed when it goes.
class ReadOnlyDb {
 public:
  explicit ReadOnlyDb(sqlite3* handle) : handle_(handle) {}
  ReadOnlyDb(ReadOnlyDb&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  ReadOnlyDb& operator=(ReadOnlyDb&&) = delete;
  ~ReadOnlyDb();
  sqlite3* handle() const { return handle_; }

 private:
  sqlite3* handle_;
};

// Never creates the file. Fails with "Failed to open database: {reason}".
Result<ReadOnlyDb> open_readonly_db(const std::string& db_path);
// Every project, by name.
Result<std::vector<ProjectRow>> load_projects(const ReadOnlyDb& db);
// The routes of one project, by URI then method.
Result<std::vector<RouteRow>> load_routes(const ReadOnlyDb& db, std::int64_t project_id);
// The same read without copies: every column of every row is checked as load_routes checks it,
// and each row is handed to `visit` while the statement stands on it. On failure the caller
// drops whatever it made of the rows it was shown.
Status visit_routes(const ReadOnlyDb& db, std::int64_t project_id,
                    const std::function<void(const RouteView&)>& visit);

}  // namespace corvane::mcp
