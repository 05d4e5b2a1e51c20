/*
 * Registers the page's four SQL operations on one SqlStore, which every handler shares through a
 * shared_ptr, so the store and its worker live as long as any handler does. Each handler reads its
 * arguments, passes the call's reply on to the store and returns success at once. The store
 * answers through that reply later, from its worker. Databases listed for preloading are queued
 * for opening first.
 */
#include "shell/sql/sql_facility.hpp"

#include <memory>

#include "shell/bridge/facility_args.hpp"
#include "shell/sql/sql_store.hpp"

namespace corvane::shell {

namespace {

// A statement call: {db, query, values}; `values` may be absent for a statement without
// placeholders.
template <class Run>
FacilityHandler statement_handler(std::shared_ptr<SqlStore> store, Run run) {
  // When required_text fails, TRY returns that failure from this lambda, so a call without a
  // usable db or query reaches no store method.
  return answers_later([store, run](const FacilityCall& call, FacilityReply reply) -> Status {
    auto db = TRY(required_text(call.operation, call.args, "db"));
    auto query = TRY(required_text(call.operation, call.args, "query"));
    // Arguments that are not an object give null values, and an object without "values" gives an
    // empty list. bind_all accepts both and fails only once a parameter has no value.
    Json values = call.args.is_object() ? call.args.value("values", Json::array()) : Json();
    run(*store, std::move(db), std::move(query), std::move(values), std::move(reply));
    return success();
  });
}

}  // namespace

void register_sql_facility(FacilityTable& table, FacilityServices& services) {
  auto store = std::make_shared<SqlStore>();
  for (const auto& connection : services.config.sql_preload) {
    // A failure here is reported again to the page when it loads the same database.
    store->load(connection, [](Result<Json>) {});
  }

  table.add("sql.load",
            answers_later([store](const FacilityCall& call, FacilityReply reply) -> Status {
              auto db = TRY(required_text(call.operation, call.args, "db"));
              store->load(std::move(db), std::move(reply));
              return success();
            }));
  table.add("sql.execute",
            statement_handler(store, [](SqlStore& s, std::string db, std::string query, Json values,
                                        FacilityReply reply) {
              s.execute(std::move(db), std::move(query), std::move(values), std::move(reply));
            }));
  table.add("sql.select",
            statement_handler(store, [](SqlStore& s, std::string db, std::string query, Json values,
                                        FacilityReply reply) {
              s.select(std::move(db), std::move(query), std::move(values), std::move(reply));
            }));
  table.add(
      "sql.batch", answers_later([store](const FacilityCall& call, FacilityReply reply) -> Status {
        auto db = TRY(required_text(call.operation, call.args, "db"));
        // Without "statements" this passes null, which run_batch refuses with "statements must be
        // a list".
        Json statements = call.args.is_object() ? call.args.value("statements", Json()) : Json();
        store->batch(std::move(db), std::move(statements), std::move(reply));
        return success();
      }));
}

}  // namespace corvane::shell
