// Loaded by WebKit into each web process: delivers events whose payload comes in a shared block,
// so that a large payload reaches the page without a copy through the message pipe or a script
// text, and its Base64 member crosses as raw bytes that the page's engine encodes.
#include <gio/gunixfdlist.h>
#include <gio/gunixinputstream.h>
#include <webkit2/webkit-web-extension.h>

#include <string>

namespace {

// Also named in the shell that sends it.
constexpr char kEventMessage[] = "tavrix-event";

// The block holds raw_size bytes of the Base64 member, then text_size bytes of JSON text whose
// member (when the key is not empty) is an empty string, then a NUL.
struct Event {
  const char* name = nullptr;
  const char* target = nullptr;
  guint64 text_size = 0;
  const char* base64_key = nullptr;
  guint64 raw_size = 0;
};

// The next size bytes of the block, read without mapping it.
bool read_block(GInputStream* block, void* out, guint64 size) {
  gsize got = 0;
  return g_input_stream_read_all(block, out, size, &got, nullptr, nullptr) && got == size;
}

// The text with its NUL, or nothing when the block does not hold one there.
bool read_text(GInputStream* block, const Event& event, std::string& text) {
  text.resize(event.text_size + 1);
  if (!read_block(block, text.data(), text.size()) || text.back() != '\0') return false;
  text.pop_back();
  return true;
}

// The last payload's bytes, kept for the next one in the same page: a game's snapshots keep
// their size, and fresh memory costs far more than the copy into it. A payload of another size
// takes a view of them from half their size up, as the shell reuses its block. Let go a few
// seconds after their last use. Main thread only.
struct KeptBytes {
  JSCValue* buffer = nullptr;  // an ArrayBuffer
  guint release = 0;
};
KeptBytes g_kept;
constexpr guint kKeptSeconds = 10;

gboolean release_kept_bytes(gpointer) {
  g_clear_object(&g_kept.buffer);
  g_kept.release = 0;
  return G_SOURCE_REMOVE;
}

bool kept_bytes_serve(JSCContext* context, guint64 size) {
  if (g_kept.buffer == nullptr || jsc_value_get_context(g_kept.buffer) != context) return false;
  const gsize kept = jsc_value_array_buffer_get_size(g_kept.buffer);
  return kept >= size && kept / 2 <= size;
}

// A Uint8Array of this size in this context, over the kept bytes where they serve; a new reference.
JSCValue* byte_array(JSCContext* context, guint64 size) {
  if (g_kept.release != 0) g_source_remove(g_kept.release);
  g_kept.release = g_timeout_add_seconds(kKeptSeconds, release_kept_bytes, nullptr);
  if (kept_bytes_serve(context, size)) {
    return jsc_value_new_typed_array_with_buffer(g_kept.buffer, JSC_TYPED_ARRAY_UINT8, 0, static_cast<gssize>(size));
  }
  g_clear_object(&g_kept.buffer);
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  if (array != nullptr) g_kept.buffer = jsc_value_typed_array_get_buffer(array);
  return array;
}

// The member's Base64 as the engine's Uint8Array.prototype.toBase64 writes it: standard, padded,
// in one fresh string. Null when the bytes cannot be read or the engine has no such method.
JSCValue* base64_of_block(JSCContext* context, GInputStream* block, const Event& event) {
  JSCValue* bytes = byte_array(context, event.raw_size);
  if (bytes == nullptr) return nullptr;
  gsize length = 0;
  void* data = jsc_value_typed_array_get_data(bytes, &length);
  JSCValue* text = nullptr;
  if (length == event.raw_size && (length == 0 || read_block(block, data, length))) {
    text = jsc_value_object_invoke_method(bytes, "toBase64", G_TYPE_NONE);
    if (text != nullptr && !jsc_value_is_string(text)) g_clear_object(&text);
  }
  g_object_unref(bytes);
  jsc_context_clear_exception(context);
  return text;
}

enum class Delivery { delivered, dropped, not_taken };

// The payload, parsed from the text, with its Base64 member put in. The block is read from its
// start: the member's bytes, then the text.
Delivery make_payload(JSCContext* context, GInputStream* block, const Event& event, JSCValue*& payload) {
  JSCValue* base64 = nullptr;
  if (*event.base64_key != '\0') {
    base64 = base64_of_block(context, block, event);
    if (base64 == nullptr) return Delivery::not_taken;
  }
  std::string text;
  const bool read = read_text(block, event, text);
  if (read) payload = jsc_value_new_from_json(context, text.c_str());
  if (base64 != nullptr && payload != nullptr && jsc_value_is_object(payload) &&
      jsc_value_object_has_property(payload, event.base64_key)) {
    jsc_value_object_set_property(payload, event.base64_key, base64);
  }
  if (base64 != nullptr) g_object_unref(base64);
  return read ? Delivery::delivered : Delivery::dropped;
}

Delivery deliver(WebKitWebPage* page, const Event& event, GInputStream* block) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (frame == nullptr) return Delivery::dropped;
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* payload = nullptr;
  const Delivery made = make_payload(context, block, event, payload);
  JSCValue* ipc = jsc_context_get_value(context, "__TAVRIX_IPC__");
  if (made == Delivery::delivered && payload != nullptr && jsc_value_is_object(ipc)) {
    JSCValue* result = jsc_value_object_invoke_method(ipc, "event", G_TYPE_STRING, event.name, JSC_TYPE_VALUE, payload,
                                                      G_TYPE_STRING, event.target, G_TYPE_NONE);
    if (result != nullptr) g_object_unref(result);
  }
  jsc_context_clear_exception(context);
  g_object_unref(ipc);
  if (payload != nullptr) g_object_unref(payload);
  g_object_unref(context);
  return made;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kEventMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  Delivery delivery = Delivery::dropped;
  if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sstst)")) && fds != nullptr &&
      g_unix_fd_list_get_length(fds) == 1) {
    Event event;
    g_variant_get(parameters, "(&s&st&st)", &event.name, &event.target, &event.text_size, &event.base64_key,
                  &event.raw_size);
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd >= 0) {
      GInputStream* block = g_unix_input_stream_new(fd, TRUE);
      delivery = deliver(page, event, block);
      g_object_unref(block);
    }
  }
  // Not taken: the shell sends the whole text instead.
  if (delivery == Delivery::not_taken) return FALSE;
  // The reply tells the shell that this extension took the message.
  webkit_user_message_send_reply(message, webkit_user_message_new(kEventMessage, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
