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

struct RouteRow {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string method;
  std::string uri;
  std::optional<std::string> name;
  std::optional<std::string> controller;
  std::string middleware;
  std::string parameters;
  std::string body_fields;
};

// One row of the routes read as the statement holds it: the texts are views that last until the
// next row.
struct RouteView {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string_view method;
  std::string_view uri;
  std::optional<std::string_view> name;
  std::optional<std::string_view> controller;
  std::string_view middleware;
  std::string_view parameters;
  std::string_view body_fields;
};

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
