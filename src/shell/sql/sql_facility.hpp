// The page's "sql" facility: "sql.load", "sql.execute", "sql.select" and "sql.batch" (several
// statements in one transaction) on the databases of the application data folder, each call
// run on the SQL worker in arrival order.
#pragma once

#include "shell/bridge/facility_table.hpp"

namespace corvane::shell {

// Also opens the host configuration's preloaded databases.
void register_sql_facility(FacilityTable& table, FacilityServices& services);

}  // namespace corvane::shell
