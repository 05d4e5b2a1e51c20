// Command-line matches, application facts, events and process control.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "shell/bridge/facilities.hpp"
#include "shell/bridge/facility_args.hpp"

namespace corvane::shell {

namespace {

// Event names stay plain so that they can never break out of the script that delivers them.
bool valid_event_name(const std::string& name) {
  // c is taken as unsigned char so isalnum never sees a negative value. Quotes, backslashes,
  // spaces and angle brackets are refused, and so is an empty name.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == ':' || c == '/';
  });
}

}  // namespace

void register_host_facilities(FacilityTable& table, FacilityServices& services) {
  table.add("cli.cli_matches", [&services](const FacilityCall&) -> Result<Json> {
    // services.cli is itself a Result. If reading the command line failed, TRY hands that failure
    // to the page instead of matches.
    return cli_matches_json(TRY(services.cli));
  });

  table.add("app.version",
            [&services](const FacilityCall&) { return Json(services.config.identity.version); });
  table.add("app.name", [&services](const FacilityCall&) {
    return Json(services.config.identity.product_name);
  });

  table.add("event.emit", [&services](const FacilityCall& call) -> Result<Json> {
    const auto name = TRY(required_text(call.operation, call.args, "event"));
    if (!valid_event_name(name)) {
      return make_error(fmt::format("{}: invalid event name `{}`", call.operation, name));
    }
    // payload is optional. Args that are not an object, or lack a payload key, give a null payload
    // rather than an error.
    const Json payload = call.args.is_object() ? call.args.value("payload", Json()) : Json();
    services.emit(name, payload);
    return Json(nullptr);
  });

  // The answer goes before the process does.
  table.add("process.exit",
            answers_later([&services](const FacilityCall& call, FacilityReply reply) -> Status {
              // code defaults to 0 and is narrowed to int. A mistyped code fails before any reply
              // is sent.
              const auto code = TRY(optional_integer(call.operation, call.args, "code", 0));
              reply(Json(nullptr));
              services.exit_process(static_cast<int>(code));
              return success();
            }));
  table.add("process.restart", [&services](const FacilityCall&) -> Result<Json> {
    // A restart failure comes back to the page as an error; success answers null.
    TRY(services.restart_process());
    return Json(nullptr);
  });
}

void register_opener_facility(FacilityTable& table, FacilityServices& services) {
  table.add("opener.open_url", [&services](const FacilityCall& call) -> Result<Json> {
    const auto url = TRY(required_text(call.operation, call.args, "url"));
    // The URL must match the patterns in call.allow. Otherwise it is refused before open_url is
    // ever called.
    if (!url_in_scope(call.allow, url)) {
      return make_error(fmt::format("Not allowed to open URL: {}", url));
    }
    TRY(services.open_url(url));
    return Json(nullptr);
  });
}

void register_dialog_facility(FacilityTable& table, FacilityServices& services) {
  table.add(
      "dialog.open",
      answers_later([&services](const FacilityCall& call, FacilityReply reply) -> Status {
        // All four arguments are read before the check below, so a mistyped one fails first.
        const bool directory = TRY(optional_flag(call.operation, call.args, "directory", false));
        const bool multiple = TRY(optional_flag(call.operation, call.args, "multiple", false));
        auto title = TRY(optional_text(call.operation, call.args, "title"));
        auto start = TRY(optional_text(call.operation, call.args, "defaultPath"));
        // Only directory true with multiple false passes. File picks and multiple picks are
        // refused.
        if (!directory || multiple) {
          return make_error("dialog.open: only a single folder can be picked");
        }
        // An empty defaultPath becomes no starting folder.
        FolderPick pick{std::move(title),
                        start.empty() ? std::nullopt : std::optional(std::move(start))};
        services.pick_folder(std::move(pick), [reply](std::optional<std::string> folder) {
          // reply is captured by value and called when the picker finishes: with the folder, or
          // null if none was chosen. The handler itself returns at once.
          reply(folder ? Json(*folder) : Json(nullptr));
        });
        return success();
      }));

  // One factory serves both operations. question selects Yes and No as default labels, adds a
  // cancel button and answers a boolean. A plain message gets empty default labels and answers
  // null.
  auto message_box = [&services](bool question) {
    return answers_later(
        [&services, question](const FacilityCall& call, FacilityReply reply) -> Status {
          auto message = TRY(required_text(call.operation, call.args, "message"));
          auto title = TRY(optional_text(call.operation, call.args, "title",
                                         services.config.identity.product_name));
          const auto kind = TRY(optional_text(call.operation, call.args, "kind", "info"));
          auto ok = TRY(optional_text(call.operation, call.args, "okLabel", question ? "Yes" : ""));
          auto cancel =
              TRY(optional_text(call.operation, call.args, "cancelLabel", question ? "No" : ""));
          // For a plain message any cancelLabel given is dropped. An unknown kind still fails
          // below, before anything is shown.
          MessageBox box{std::move(title),
                         std::move(message),
                         DialogKind::Info,
                         std::move(ok),
                         question ? std::move(cancel) : "",
                         question};
          if (kind == "warning") {
            box.kind = DialogKind::Warning;
          } else if (kind == "error") {
            box.kind = DialogKind::Error;
          } else if (kind != "info") {
            return make_error(fmt::format("{}: unknown kind `{}`", call.operation, kind));
          }
          services.show_message(std::move(box), [reply, question](bool accepted) {
            // For "dialog.ask", accepted becomes true or false; "dialog.message" always answers
            // null.
            reply(question ? Json(accepted) : Json(nullptr));
          });
          return success();
        });
  };
  table.add("dialog.message", message_box(false));
  table.add("dialog.ask", message_box(true));
}

}  // namespace corvane::shell
