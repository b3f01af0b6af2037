// Loaded by WebKit into each web process: delivers events whose JSON payload comes in a shared
// block, so that a large payload reaches the page without a copy through the message pipe or
// a script text.
#include <gio/gunixfdlist.h>
#include <glib/gstdio.h>
#include <webkit2/webkit-web-extension.h>

#include <string>

namespace {

// Also named in the shell that sends it.
constexpr char kEventMessage[] = "tavrix-event";

struct Event {
  const char* name = nullptr;
  const char* target = nullptr;
  guint64 size = 0;
  // The plain string member, when the key is not empty: its characters are parsed apart.
  const char* plain_key = nullptr;
  guint64 plain_offset = 0;
  guint64 plain_size = 0;
};

// The plain string from the bytes as they are, never parsed.
JSCValue* plain_string(JSCContext* context, const char* text, const Event& event) {
  GBytes* bytes = g_bytes_new_static(text + event.plain_offset, event.plain_size);
  JSCValue* plain = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return plain;
}

// The payload; its plain string member, which the text leaves empty, is made apart, so that
// the long string is never read by the JSON parser.
JSCValue* payload_value(JSCContext* context, const char* text, const Event& event) {
  if (*event.plain_key == '\0') return jsc_value_new_from_json(context, text);
  if (event.plain_offset > event.size || event.plain_size > event.size - event.plain_offset) return nullptr;
  std::string rest(text, event.plain_offset);
  rest.append(text + event.plain_offset + event.plain_size);
  JSCValue* payload = jsc_value_new_from_json(context, rest.c_str());
  if (payload == nullptr || !jsc_value_is_object(payload) || !jsc_value_object_has_property(payload, event.plain_key)) {
    return payload;
  }
  JSCValue* plain = plain_string(context, text, event);
  if (plain != nullptr && jsc_value_is_string(plain)) jsc_value_object_set_property(payload, event.plain_key, plain);
  if (plain != nullptr) g_object_unref(plain);
  return payload;
}

// The block's first size bytes are the payload, then a NUL; anything else is dropped.
void deliver(WebKitWebPage* page, const Event& event, int fd) {
  const guint64 size = event.size;
  GMappedFile* block = g_mapped_file_new_from_fd(fd, FALSE, nullptr);
  if (block == nullptr) return;
  const char* text = g_mapped_file_get_contents(block);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (g_mapped_file_get_length(block) > size && text[size] == '\0' && frame != nullptr) {
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* payload = payload_value(context, text, event);
    g_clear_pointer(&block, g_mapped_file_unref);
    JSCValue* ipc = jsc_context_get_value(context, "__TAVRIX_IPC__");
    if (payload != nullptr && jsc_value_is_object(ipc)) {
      JSCValue* result = jsc_value_object_invoke_method(ipc, "event", G_TYPE_STRING, event.name, JSC_TYPE_VALUE,
                                                        payload, G_TYPE_STRING, event.target, G_TYPE_NONE);
      if (result != nullptr) g_object_unref(result);
    }
    jsc_context_clear_exception(context);
    g_object_unref(ipc);
    if (payload != nullptr) g_object_unref(payload);
    g_object_unref(context);
  }
  if (block != nullptr) g_mapped_file_unref(block);
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kEventMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sststt)")) && fds != nullptr &&
      g_unix_fd_list_get_length(fds) == 1) {
    Event event;
    g_variant_get(parameters, "(&s&st&stt)", &event.name, &event.target, &event.size, &event.plain_key,
                  &event.plain_offset, &event.plain_size);
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd >= 0) {
      deliver(page, event, fd);
      g_close(fd, nullptr);
    }
  }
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
