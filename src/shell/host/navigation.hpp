// Where the web view may go. The window shows the program's own page and nothing else: only the
// page load the shell starts itself (and a reload of the page shown) may load it, a frame inside
// the page keeps the document its element gave it, and links meant for a new window go to the
// default browser.
#pragma once

#include <string>
#include <string_view>

namespace corvane::shell {

enum class NavigationKind { LinkClick, FormSubmit, BackForward, Reload, FormResubmit, Other };

struct NavigationRequest {
  std::string_view uri;
  NavigationKind kind = NavigationKind::Other;
  bool new_window = false;  // the page asked for another window (target "_blank", window.open)
  // A primary-button link click that asks for a new window (target "_blank", or Ctrl or Shift
  // held), without Meta or Alt.
  bool opener_click = false;
};

// What the web view knows of its top frame when it asks.
struct ShownPage {
  std::string_view uri;             // the top frame's address now
  bool shell_load_pending = false;  // the shell has asked for its page and it has not started
};

enum class NavigationVerdict {
  LoadPage,       // the top frame (re)loads the program's page: a new page load begins
  Stay,           // a frame's own inline document (about:blank, about:srcdoc)
  OpenInBrowser,  // handed to the default browser instead
  Refuse,
};

NavigationVerdict decide_navigation(const NavigationRequest& request, const ShownPage& shown);

}  // namespace corvane::shell
