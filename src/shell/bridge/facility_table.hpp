// The host facilities the page calls by "facility.operation" ("dialog.open", "sql.execute"),
// and the services of the desktop shell that their handlers may use.
//
// A facility is one registration function (see facilities.hpp) that adds a handler per
// operation. A handler runs on the main thread. One that answers at once returns its answer and
// the table replies with it, as the command table does; one that answers later (from a dialog,
// the pool, the HTTP client) replies itself exactly once, from any thread: the bridge carries
// the answer back to the main thread for the page.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/permissions.hpp"
#include "shell/host/cli_parser.hpp"
#include "shell/host/host_config.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/thread_pool.hpp"

namespace corvane::shell {

struct FacilityCall {
  std::string operation;           // "facility.operation"
  Json args;                       // the page's argument object
  std::string window;              // label of the calling window
  std::vector<std::string> allow;  // URL patterns of the grant (empty: no URL scope)
};

using FacilityReply = std::function<void(Result<Json>)>;
// Answers at once: the table replies with what it returns.
using FacilityBody = std::function<Result<Json>(const FacilityCall&)>;
// Replies itself.
using FacilityHandler = std::function<void(const FacilityCall&, FacilityReply)>;
// Hands the reply on to whatever answers later; a failure it returns instead is the answer, so
// that the arguments are read with TRY. It returns a failure only where it has not replied.
using FacilityStart = std::function<Status(const FacilityCall&, FacilityReply)>;
FacilityHandler answers_later(FacilityStart start);

class FacilityTable {
 public:
  void add(std::string operation, FacilityBody body);
  void add(std::string operation, FacilityHandler handler);
  const FacilityHandler* find(std::string_view operation) const;

 private:
  std::map<std::string, FacilityHandler, std::less<>> handlers_;
};

enum class DialogKind { Info, Warning, Error };

struct FolderPick {
  std::string title;
  std::optional<std::string> start_folder;
};

struct MessageBox {
  std::string title;
  std::string message;
  DialogKind kind = DialogKind::Info;
  std::string ok_label;      // empty: the platform's own label
  std::string cancel_label;  // set for a question; empty for a plain message
  bool question = false;
};

// What the shell lends to facility handlers. Every member is set by the shell; tests set
// their own.
struct FacilityServices {
  const HostConfig& config;
  const Result<CliMatches>& cli;
  ThreadPool& pool;
  // Both callable from any thread.
  std::function<void(const std::string& event, const Json& payload)> emit;
  std::function<void(std::function<void()>)> run_on_main;
  // Main thread only; each answers through its callback once.
  std::function<Status(const std::string& url)> open_url;
  std::function<void(int code)> exit_process;
  std::function<Status()> restart_process;
  std::function<void(FolderPick, std::function<void(std::optional<std::string>)>)> pick_folder;
  std::function<void(MessageBox, std::function<void(bool)>)> show_message;
};

// Checks the permission table, then runs the handler; a missing handler is refused like an
// operation that is not granted. Replies once.
void dispatch_facility(const FacilityTable& table, const PermissionTable& permissions,
                       FacilityCall call, FacilityReply reply);

}  // namespace corvane::shell
