#include <gio/gunixfdlist.h>

#include <mutex>
#include <string_view>

#include "core/log.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"
#include "platform/folders.hpp"
#include "shell/gtk.internal.hpp"
#include "shell/web_extension/embedded.hpp"

namespace tavrix::shell::gtk {
namespace {

// Also named in the extension that takes it.
constexpr char kEventMessage[] = "tavrix-event";

struct PendingEvent {
  std::string event;
  std::string target;
  SharedPayload payload;
};

// The whole text, the member's Base64 made here from the block's bytes.
void send_as_text(WebKitWebView* view, const PendingEvent& pending) {
  const auto& payload = pending.payload;
  const std::size_t raw_size = payload.base64 ? payload.base64->bytes.size() : 0;
  const std::string_view rest(payload.block->data() + raw_size, payload.text_size);
  const std::string whole =
      payload.base64 ? with_base64_at(rest, payload.base64->offset, payload.base64->bytes) : std::string(rest);
  GVariant* text = g_variant_ref_sink(g_variant_new_string(whole.c_str()));
  run_event_with_text(view, pending.event, text, pending.target);
  g_variant_unref(text);
}

// Where the extension did not take the event (a web process that could not load it, or an
// engine that cannot write the Base64) the page gets the whole text.
void on_event_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingEvent> pending(static_cast<PendingEvent*>(data));
  GError* error = nullptr;
  auto* view = WEBKIT_WEB_VIEW(source);
  auto* reply = webkit_web_view_send_message_to_page_finish(view, result, &error);
  if (reply != nullptr) {
    g_object_unref(reply);
    return;
  }
  const bool unhandled = g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
  g_error_free(error);
  if (!unhandled) return;
  static std::once_flag said;
  std::call_once(said, [] {
    log::warn(kLogTarget, "[bridge] the web process extension did not take an event; sending it as text");
  });
  send_as_text(view, *pending);
}

}  // namespace

Status install_web_extension(WebKitWebContext* context, const std::filesystem::path& folder) {
  const std::string_view module(reinterpret_cast<const char*>(kWebExtension), kWebExtensionSize);
  const auto path = folder / "libtavrix-page-events.so";
  // Written once per build: a start that finds the same bytes leaves the file alone, so one
  // that a crash of the system lost is written again before a web process loads it. Replaced,
  // never written in place: a web process still running maps the old one.
  auto present = platform::read_file_bytes(path);
  if (!present || *present != module) {
    if (auto made = platform::create_private_dirs(folder); !made) return made;
    if (auto written = platform::write_file_atomically(path, module, platform::Durability::Replaced); !written) {
      return written;
    }
  }
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  return {};
}

void send_event_block(WebKitWebView* view, std::string_view event, const SharedPayload& payload,
                      std::string_view target) {
  auto* pending = new PendingEvent{std::string(event), std::string(target), payload};
  auto reader = payload.block->reader();
  if (!reader) {
    send_as_text(view, *pending);
    delete pending;
    return;
  }
  // The list takes the handle.
  int handle = static_cast<int>(*reader);
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&handle, 1);
  const auto& base64 = pending->payload.base64;
  auto* message = webkit_user_message_new_with_fd_list(
      kEventMessage,
      g_variant_new("(sstst)", pending->event.c_str(), pending->target.c_str(), static_cast<guint64>(payload.text_size),
                    base64 ? base64->key.c_str() : "", static_cast<guint64>(base64 ? base64->bytes.size() : 0)),
      fds);
  g_object_unref(fds);
  webkit_web_view_send_message_to_page(view, message, nullptr, on_event_reply, pending);
}

}  // namespace tavrix::shell::gtk
