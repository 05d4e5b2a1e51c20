// Loaded by the web process, beside the page. Hands a long text answer of the program to the
// page's bridge as a string made straight from its bytes: carried in a settle script instead, the
// text would be escaped into a literal and parsed whole on the page's main thread first.
//
// Messages from the program: "corvane.settle-text:ID" with the UTF-8 bytes of a text settles call
// ID with the text, as `window.__corvane.settle(ID, true, text)` would. A longer text comes in
// pieces: each "corvane.text-piece:ID" before the last one goes to `window.__corvane.piece(ID,
// text)`, and the page joins them when the call settles. Each piece is handed on in a turn of the
// main loop of its own, behind everything else the page has to do (drawing its frames among it).
// To the program, once per page: "corvane.text-answers", so that it sends long texts this way
// only where this module runs.
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <deque>

namespace {

constexpr const char* kSettleText = "corvane.settle-text";
constexpr const char* kTextPiece = "corvane.text-piece";
constexpr const char* kTextAnswers = "corvane.text-answers";
// The page's ids are doubles: one past 2^53 would be rounded to another call's.
constexpr gint64 kMaxExactId = (gint64{1} << 53) - 1;

// The page's data key for the JavaScript context of its main frame's present document.
constexpr const char* kMainContext = "corvane-main-context";

// Each new document of the main frame brings a new global object: its context replaces the
// last one the page holds, so that a settle reaches the bridge of the document showing.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  g_object_set_data_full(G_OBJECT(page), kMainContext, webkit_frame_get_js_context(frame),
                         g_object_unref);
}

void hand_on(WebKitWebPage* page, gint64 id, GBytes* bytes, bool last) {
  auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kMainContext));
  if (!context) return;
  // The bridge's hooks as the page's own script left them; no script is evaluated here.
  g_autoptr(JSCValue) hooks = jsc_context_get_value(context, "__corvane");
  if (!jsc_value_is_object(hooks)) return;
  g_autoptr(JSCValue) text = jsc_value_new_string_from_bytes(context, bytes);
  // Held only to be freed: the page's hooks answer nothing the extension reads.
  [[maybe_unused]] g_autoptr(JSCValue) result =
      last ? jsc_value_object_invoke_method(hooks, "settle", G_TYPE_DOUBLE, static_cast<double>(id),
                                            G_TYPE_BOOLEAN, TRUE, JSC_TYPE_VALUE, text, G_TYPE_NONE)
           : jsc_value_object_invoke_method(hooks, "piece", G_TYPE_DOUBLE, static_cast<double>(id),
                                            JSC_TYPE_VALUE, text, G_TYPE_NONE);
}

// The pieces received and not yet handed on, in the order they came; each holds a reference to
// its page and its bytes until it is handed on.
struct Piece {
  WebKitWebPage* page;
  gint64 id;
  GBytes* bytes;
  bool last;
};
std::deque<Piece> waiting;
guint waiting_source = 0;

gboolean hand_on_next(gpointer) {
  const Piece piece = waiting.front();
  waiting.pop_front();
  g_autoptr(WebKitWebPage) page = piece.page;
  g_autoptr(GBytes) bytes = piece.bytes;
  hand_on(page, piece.id, bytes, piece.last);
  if (!waiting.empty()) return G_SOURCE_CONTINUE;
  waiting_source = 0;
  return G_SOURCE_REMOVE;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  const bool last = std::strncmp(name, kSettleText, std::strlen(kSettleText)) == 0;
  if (!last && std::strncmp(name, kTextPiece, std::strlen(kTextPiece)) != 0) return FALSE;
  const std::size_t prefix = std::strlen(last ? kSettleText : kTextPiece);
  if (name[prefix] != ':') return FALSE;
  char* end = nullptr;
  errno = 0;
  const gint64 id = g_ascii_strtoll(name + prefix + 1, &end, 10);
  const bool exact = errno == 0 && id >= -kMaxExactId && id <= kMaxExactId;
  GVariant* text = webkit_user_message_get_parameters(message);
  if (end == name + prefix + 1 || *end != '\0' || !exact || !text ||
      !g_variant_is_of_type(text, G_VARIANT_TYPE_BYTESTRING)) {
    return TRUE;
  }
  g_autoptr(GBytes) bytes = g_variant_get_data_as_bytes(text);
  // A text of one piece, with nothing before it, is handed on at once.
  if (last && waiting.empty()) {
    hand_on(page, id, bytes, true);
    return TRUE;
  }
  waiting.push_back(
      {static_cast<WebKitWebPage*>(g_object_ref(page)), id, g_steal_pointer(&bytes), last});
  if (waiting_source == 0) waiting_source = g_idle_add(hand_on_next, nullptr);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kTextAnswers, nullptr),
                                       nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
