#include "shell/host/navigation.hpp"

#include "shell/bridge/bridge.hpp"

namespace corvane::shell {

namespace {

bool opener_scheme(std::string_view uri) {
  for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
    if (uri.starts_with(scheme)) return true;
  }
  return false;
}

}  // namespace

NavigationVerdict decide_navigation(const NavigationRequest& request, const ShownPage& shown) {
  if (!request.new_window && !request.opener_click) {
    if (request.uri == "about:blank" || request.uri == "about:srcdoc") {
      return NavigationVerdict::Stay;
    }
    // The web view does not say which frame asks. No frame ever shows the program's page but
    // the top one, so only the shell's own load and a reload of the page shown can be the top
    // frame's; anything else is a frame of the page trying to leave its inline document.
    if (is_own_origin(request.uri)) {
      if (shown.shell_load_pending) return NavigationVerdict::LoadPage;
      if (request.kind == NavigationKind::Reload && request.uri == shown.uri) {
        return NavigationVerdict::LoadPage;
      }
      return NavigationVerdict::Refuse;
    }
  }
  if (request.opener_click && opener_scheme(request.uri)) return NavigationVerdict::OpenInBrowser;
  return NavigationVerdict::Refuse;
}

}  // namespace corvane::shell
