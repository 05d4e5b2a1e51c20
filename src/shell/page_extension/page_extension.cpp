// Loaded by the web process, beside the page. Hands a long text answer of the program to the
// page's bridge as a string made straight from its bytes: carried in a settle script instead, the
// text would be escaped into a literal and parsed whole on the page's main thread first.
//
// Messages from the program: "corvane.settle-text:ID" with the UTF-8 bytes of a text settles call
// ID with the text, as `window.__corvane.settle(ID, true, text)` would. To the program, once per
// page: "corvane.text-answers", so that it sends long texts this way only where this module runs.
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kSettleText = "corvane.settle-text";
constexpr const char* kTextAnswers = "corvane.text-answers";
// The page's ids are doubles: one past 2^53 would be rounded to another call's.
constexpr gint64 kMaxExactId = (gint64{1} << 53) - 1;

void settle_with_text(WebKitWebPage* page, gint64 id, GBytes* bytes) {
  JSCContext* context = webkit_frame_get_js_context(webkit_web_page_get_main_frame(page));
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
  g_object_unref(context);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  const std::size_t prefix = std::strlen(kSettleText);
  if (std::strncmp(name, kSettleText, prefix) != 0 || name[prefix] != ':') return FALSE;
  char* end = nullptr;
  errno = 0;
  const gint64 id = g_ascii_strtoll(name + prefix + 1, &end, 10);
  const bool exact = errno == 0 && id >= -kMaxExactId && id <= kMaxExactId;
  GVariant* text = webkit_user_message_get_parameters(message);
  if (end == name + prefix + 1 || *end != '\0' || !exact || !text ||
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
}
