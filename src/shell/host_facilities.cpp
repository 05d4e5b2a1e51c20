// Command-line matches, application facts, events and process control.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "shell/facilities.hpp"
#include "shell/facility_args.hpp"

namespace corvane::shell {

namespace {

// Event names stay plain so that they can never break out of the script that delivers them.
bool valid_event_name(const std::string& name) {
  // The lambda takes unsigned char so that isalnum never sees a negative value for bytes above
  // 127; "file-drop:done/1" passes, while "a b" and "" fail.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == ':' || c == '/';
  });
}

}  // namespace

void register_host_facilities(FacilityTable& table, FacilityServices& services) {
  table.add("cli.cli_matches", [&services](const FacilityCall&, FacilityReply reply) {
    // A failed command-line parse is stored in services.cli, so every call reports that same error
    // again.
    if (!services.cli) return reply(Error{services.cli.error()});
    reply(cli_matches_json(*services.cli));
  });

  table.add("app.version", [&services](const FacilityCall&, FacilityReply reply) {
    reply(Json(services.config.identity.version));
  });
  table.add("app.name", [&services](const FacilityCall&, FacilityReply reply) {
    reply(Json(services.config.identity.product_name));
  });

  table.add("event.emit", [&services](const FacilityCall& call, FacilityReply reply) {
    auto name = required_text(call.operation, call.args, "event");
    if (!name) return reply(Error{name.error()});
    if (!valid_event_name(*name)) {
      return reply(make_error(fmt::format("{}: invalid event name `{}`", call.operation, *name)));
    }
    // The payload is optional: args that are not an object, or have no "payload" key, give JSON
    // null.
    const Json payload = call.args.is_object() ? call.args.value("payload", Json()) : Json();
    services.emit(*name, payload);
    reply(Json(nullptr));
  });

  table.add("process.exit", [&services](const FacilityCall& call, FacilityReply reply) {
    // "code" defaults to 0 when absent and is narrowed to int with static_cast.
    auto code = optional_integer(call.operation, call.args, "code", 0);
    if (!code) return reply(Error{code.error()});
    // The reply goes out before exit_process, so the caller already has its answer whatever
    // exit_process then does to the process.
    reply(Json(nullptr));
    services.exit_process(static_cast<int>(*code));
  });
  table.add("process.restart", [&services](const FacilityCall&, FacilityReply reply) {
    auto status = services.restart_process();
    if (!status) return reply(Error{status.error()});
    reply(Json(nullptr));
  });
}

void register_opener_facility(FacilityTable& table, FacilityServices& services) {
  table.add("opener.open_url", [&services](const FacilityCall& call, FacilityReply reply) {
    auto url = required_text(call.operation, call.args, "url");
    if (!url) return reply(Error{url.error()});
    // call.allow holds the caller's permitted scope; a URL outside it is refused before
    // services.open_url is reached.
    if (!url_in_scope(call.allow, *url)) {
      return reply(make_error(fmt::format("Not allowed to open URL: {}", *url)));
    }
    auto status = services.open_url(*url);
    if (!status) return reply(Error{status.error()});
    reply(Json(nullptr));
  });
}

void register_dialog_facility(FacilityTable& table, FacilityServices& services) {
  table.add("dialog.open", [&services](const FacilityCall& call, FacilityReply reply) {
    auto directory = optional_flag(call.operation, call.args, "directory", false);
    auto multiple = optional_flag(call.operation, call.args, "multiple", false);
    auto title = optional_text(call.operation, call.args, "title");
    auto start = optional_text(call.operation, call.args, "defaultPath");
    // The first failure is reported, in the order directory, multiple, title, defaultPath.
    for (const auto* failed : {&directory, &multiple}) {
      if (!*failed) return reply(Error{failed->error()});
    }
    for (const auto* failed : {&title, &start}) {
      if (!*failed) return reply(Error{failed->error()});
    }
    // Only directory true with multiple false is supported; file picks and multi-picks are
    // refused.
    if (!*directory || *multiple) {
      return reply(make_error("dialog.open: only a single folder can be picked"));
    }
    // An empty defaultPath is treated as no starting folder at all.
    FolderPick pick{*title, start->empty() ? std::nullopt : std::optional(*start)};
    services.pick_folder(std::move(pick), [reply](std::optional<std::string> folder) {
      // A cancelled pick answers null rather than an error.
      reply(folder ? Json(*folder) : Json(nullptr));
    });
  });

  // Builds one handler per mode: question false for dialog.message, true for dialog.ask.
  auto message_box = [&services](bool question) {
    return [&services, question](const FacilityCall& call, FacilityReply reply) {
      auto message = required_text(call.operation, call.args, "message");
      auto title =
          optional_text(call.operation, call.args, "title", services.config.identity.product_name);
      auto kind = optional_text(call.operation, call.args, "kind", "info");
      // Questions default to "Yes" and "No"; plain messages default both labels to empty.
      auto ok = optional_text(call.operation, call.args, "okLabel", question ? "Yes" : "");
      auto cancel = optional_text(call.operation, call.args, "cancelLabel", question ? "No" : "");
      for (const auto* failed : {&message, &title, &kind, &ok, &cancel}) {
        if (!*failed) return reply(Error{failed->error()});
      }
      // The cancel label is used only for questions, even when a plain message was given one.
      MessageBox box{*title, *message, DialogKind::Info, *ok, question ? *cancel : "", question};
      if (*kind == "warning") {
        box.kind = DialogKind::Warning;
      } else if (*kind == "error") {
        box.kind = DialogKind::Error;
      } else if (*kind != "info") {
        return reply(make_error(fmt::format("{}: unknown kind `{}`", call.operation, *kind)));
      }
      services.show_message(std::move(box), [reply, question](bool accepted) {
        // dialog.message answers null whichever way the box was closed; dialog.ask answers true or
        // false.
        reply(question ? Json(accepted) : Json(nullptr));
      });
    };
  };
  table.add("dialog.message", message_box(false));
  table.add("dialog.ask", message_box(true));
}

}  // namespace corvane::shell
