// Where the web view may go: the program's page only by the shell's own load or a reload, frames
// of the page never past their inline document, and new-window links to the default browser.
#include <gtest/gtest.h>

#include "shell/host/navigation.hpp"

namespace corvane::shell {
namespace {

using Kind = NavigationKind;
using Verdict = NavigationVerdict;

// Each case pairs a request with the page shown before it; cases whose shown page is {"", true}
// are labelled as the shell loading, and all other cases show the program's page.
TEST(Navigation, OnlyTheTopFrameLoadsThePageAndFramesKeepTheirInlineDocument) {
  constexpr std::string_view page = "corvane://app/index.html";
  struct Case {
    const char* label;
    NavigationRequest request;
    ShownPage shown;
    Verdict verdict;
  };
  // LoadPage is given only to the program's own address, and only while the shell loads or as a
  // Reload of that same page. The same address arriving as Other, LinkClick, FormSubmit or
  // BackForward is refused, and so is a new window of it.
  const Case cases[] = {
      {"the shell's own first load", {page, Kind::Other}, {"", true}, Verdict::LoadPage},
      {"a reload of the page shown", {page, Kind::Reload}, {page, false}, Verdict::LoadPage},
      {"an iframe's srcdoc document", {"about:srcdoc", Kind::Other}, {page, false}, Verdict::Stay},
      {"an iframe's blank document", {"about:blank", Kind::Other}, {page, false}, Verdict::Stay},
      {"a frame moving to the program's page", {page, Kind::Other}, {page, false}, Verdict::Refuse},
      {"a link in a frame to the program's page",
       {page, Kind::LinkClick},
       {page, false},
       Verdict::Refuse},
      {"a frame moving to another own path",
       {"corvane://app/favicon.png", Kind::Other},
       {page, false},
       Verdict::Refuse},
      {"a frame's form sent to the program's page",
       {page, Kind::FormSubmit},
       {page, false},
       Verdict::Refuse},
      {"a history step to the program's page",
       {page, Kind::BackForward},
       {page, false},
       Verdict::Refuse},
      {"a reload of another address",
       {"corvane://app/other.html", Kind::Reload},
       {page, false},
       Verdict::Refuse},
      {"a page of another origin",
       {"http://127.0.0.1:9/x", Kind::Other},
       {page, false},
       Verdict::Refuse},
      {"a page of another origin while the shell loads",
       {"https://example.com/", Kind::Other},
       {"", true},
       Verdict::Refuse},
      {"a data document", {"data:text/html,<p>x</p>", Kind::Other}, {page, false}, Verdict::Refuse},
      {"a look-alike origin",
       {"corvane://app.evil/index.html", Kind::Other},
       {page, false},
       Verdict::Refuse},
      {"a new-window link to the web",
       {"https://laravel.com/docs", Kind::LinkClick, true, true},
       {page, false},
       Verdict::OpenInBrowser},
      {"a Ctrl-click on a mail link",
       {"mailto:a@b.c", Kind::LinkClick, false, true},
       {page, false},
       Verdict::OpenInBrowser},
      {"a new-window link to a file",
       {"file:///etc/passwd", Kind::LinkClick, true, true},
       {page, false},
       Verdict::Refuse},
      {"window.open without a click",
       {"https://example.com/", Kind::Other, true, false},
       {page, false},
       Verdict::Refuse},
      {"a new window of the program's page",
       {page, Kind::Other, true, false},
       {"", true},
       Verdict::Refuse},
      {"a plain click on a web link",
       {"https://example.com/", Kind::LinkClick},
       {page, false},
       Verdict::Refuse},
  };
  // The label is printed on a mismatch, so a wrong verdict names its case.
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.request, c.shown), c.verdict) << c.label;
  }
}

}  // namespace
}  // namespace corvane::shell
