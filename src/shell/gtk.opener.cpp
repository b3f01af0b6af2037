// The file manager's ShowItems call on the session bus, for the opener plug-in.
#include <gio/gio.h>

#include <memory>

#include "shell/opener_plugin.hpp"

namespace tavrix::shell {
namespace {

// Longest time the blocking ShowItems call may hold up its calling thread, in milliseconds.
constexpr int kCallTimeoutMs = 3000;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct CharFree {
  void operator()(gchar* text) const { g_free(text); }
};

// Takes ownership of the error. The message is copied into the returned string before the error is
// freed, and a null error still gives a text.
std::string error_text(GError* raw) {
  std::unique_ptr<GError, ErrorFree> error(raw);
  return error ? error->message : "unknown error";
}

}  // namespace

Status show_items_in_file_manager(const std::vector<std::filesystem::path>& items) {
  GError* raw_error = nullptr;
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  if (!bus) return fail("no session bus: " + error_text(raw_error));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& item : items) {
    // GLib makes URIs from absolute paths only. One item that cannot be converted fails the whole
    // call, before anything is sent.
    std::unique_ptr<gchar, CharFree> uri(g_filename_to_uri(item.c_str(), nullptr, &raw_error));
    if (!uri) {
      // The builder still owns the strings added so far, and on this path no g_variant_new
      // consumes it.
      g_variant_builder_clear(&uris);
      return fail(error_text(raw_error));
    }
    g_variant_builder_add(&uris, "s", uri.get());
  }
  // "(ass)" is an array of strings followed by one string. g_variant_new empties the builder, and
  // the call takes over the floating tuple, so neither is freed here.
  std::unique_ptr<GVariant, VariantUnref> reply(
      g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                  "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw_error));
  if (!reply) return fail(error_text(raw_error));
  return {};
}

}  // namespace tavrix::shell
