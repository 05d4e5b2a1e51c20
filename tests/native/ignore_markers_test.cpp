// Ignore markers above classes, methods and closures; a marker counts only in the doc comment
// right above the declaration.
#include <gtest/gtest.h>

#include "commands/scanner/ignore_markers.hpp"

namespace corvane::scanner {
namespace {

TEST(ClassIsIgnored, MarkerInTheCommentAboveTheClass) {
  const struct {
    const char* label;
    const char* text;
    bool ignored;
  } cases[] = {
      {"attributes and final", "/** @corvane-ignore */\n#[Middleware('auth')]\nfinal class U {}",
       true},
      {"multi-line comment", "/**\n * Audit.\n *\n * @corvane-ignore\n */\nabstract class A {}",
       true},
      {"comment without marker", "/** Users. */\nclass U {}", false},
      {"marker in an earlier comment",
       "/** @corvane-ignore */\nnamespace App;\n/** Users. */\nclass U {}", false},
      {"marker above a method, not the class",
       "/** Users. */\nclass U {\n/** @corvane-ignore */\npublic function a() {}\n}", false},
      {"stars before the close", "/** @corvane-ignore **/ class U {}", true},
      {"plain block comment", "/* @corvane-ignore */ class U {}", false},
  };
  // The label goes into the failure message so a failing row names itself. EXPECT_EQ does not
  // abort, so the rest of the rows still run.
  for (const auto& c : cases) EXPECT_EQ(class_is_ignored(c.text), c.ignored) << c.label;
}

TEST(MethodIsIgnored, OnlyTheMarkedMethod) {
  // One controller holds every method case. Attributes and protected/static modifiers may stand
  // between a marked doc comment and its method. bare and locked carry the marker on the
  // declaration's own line, and the table below expects that form not to count.
  const std::string controller = R"(class UserController {
    /** @corvane-ignore */
    public function index() {}

    /** Store a user. */
    public function store() {}

    /**
     * Remove a user.
     * @corvane-ignore
     */
    #[Can('delete')]
    protected static function destroy(User $user) {}

    /** @corvane-ignore */ function bare() {}
    /** @corvane-ignore */ final public function locked() {}
    public function plain() {}
})";
  // "missing" names no method at all. "ind.x" would match index if the dot were a wildcard, so a
  // false result shows the name is compared as plain text.
  const struct {
    const char* method;
    bool ignored;
  } cases[] = {
      {"index", true},
      {"store", false},
      {"destroy", true},
      {"bare", false},
      {"locked", false},
      {"plain", false},
      {"missing", false},
      {"ind.x", false},
      // PHP finds a method whatever letter case the route writes it in.
      {"DESTROY", true},
      {"Index", true},
  };
  // The method name is the failure label, so each failing row is reported on its own.
  for (const auto& c : cases) {
    EXPECT_EQ(method_is_ignored(controller, c.method), c.ignored) << c.method;
  }
}

TEST(ClosureIsIgnored, DocCommentWithinNineLinesAbove) {
  const struct {
    const char* label;
    std::string text;
    std::uint64_t line;
    bool ignored;
  } cases[] = {
      {"directly above", "<?php\n\n\n/** @corvane-ignore */\nRoute::get('/', function () {});", 5,
       true},
      {"blank line between", "/** @corvane-ignore */\n\nRoute::get('/', fn);", 3, true},
      {"comment line between", "/** @corvane-ignore */\n// note\nRoute::get('/', fn);", 3, false},
      {"too far above", "/** @corvane-ignore */" + std::string(10, '\n') + "Route::get();", 12,
       false},
      {"nine lines above", "/** @corvane-ignore */" + std::string(9, '\n') + "Route::get();", 10,
       true},
      {"first line", "/** @corvane-ignore */ Route::get();", 1, false},
      {"past the end", "/** @corvane-ignore */\nRoute::get();", 9, false},
      {"line zero", "/** @corvane-ignore */\nRoute::get();", 0, false},
      {"windows line ends", "/** @corvane-ignore */\r\nRoute::get();\r\n", 2, true},
      {"another comment's end", "/** @corvane-ignore */\n/** plain */\nRoute::get();", 3, false},
  };
  // A failing row is reported by its label.
  for (const auto& c : cases) {
    EXPECT_EQ(closure_is_ignored(c.text, c.line), c.ignored) << c.label;
  }
}

}  // namespace
}  // namespace corvane::scanner
