// Loaded by the web process, beside the page. Hands a long text answer of the program to the
// page's bridge as a string made straight from its bytes: carried in a settle script instead, the
// text would be escaped into a literal and parsed whole on the page's main thread first.
//
// Messages from the program: "corvane.settle-text:ID" with the UTF-8 bytes of a text settles call
// ID with the text, as `window.__corvane.settle(ID, true, text)` would. To the program, once per
// page: "corvane.text-answers", so that it sends long texts this way only where this module runs.
#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

constexpr const char* kSettleText = "corvane.settle-text";
constexpr const char* kTextAnswers = "corvane.text-answers";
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

void settle_with_text(WebKitWebPage* page, gint64 id, GBytes* bytes) {
  auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kMainContext));
  if (!context) return;
  // The bridge's hooks as the page's own script left them; no script is evaluated here.
  JSCValue* hooks = jsc_context_get_value(context, "__corvane");
  if (jsc_value_is_object(hooks)) {
    JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
    JSCValue* result =
        jsc_value_object_invoke_method(hooks, "settle", G_TYPE_DOUBLE, static_cast<double>(id),
                                       G_TYPE_BOOLEAN, TRUE, JSC_TYPE_VALUE, text, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(text);
  }
  g_object_unref(hooks);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  const std::size_t prefix = std::strlen(kSettleText);
  if (std::strncmp(name, kSettleText, prefix) != 0 || name[prefix] != ':') return FALSE;
  char* end = nullptr;
  const gint64 id = g_ascii_strtoll(name + prefix + 1, &end, 10);
  GVariant* text = webkit_user_message_get_parameters(message);
  if (end == name + prefix + 1 || *end != '\0' || !text ||
      !g_variant_is_of_type(text, G_VARIANT_TYPE_BYTESTRING)) {
    return TRUE;
  }
  GBytes* bytes = g_variant_get_data_as_bytes(text);
  settle_with_text(page, id, bytes);
  g_bytes_unref(bytes);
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
