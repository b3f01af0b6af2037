// The baseline of the start-up and memory benchmarks: a bare WebKitGTK window of the product's
// size that loads a blank page of the product's own scheme and shows itself once the page has
// loaded. Nothing else: no bridge, no plug-ins, no front end.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

namespace {

constexpr char kScheme[] = "tavrix-app";
constexpr char kBlankPage[] = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>";
constexpr char kTitle[] = "WebKit baseline";

void serve_blank(WebKitURISchemeRequest* request, gpointer) {
  auto* stream = g_memory_input_stream_new_from_data(kBlankPage, sizeof kBlankPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kBlankPage - 1, "text/html");
  g_object_unref(stream);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(window));
}

// The profile's folders under the cache folder, as the product keeps its own.
std::string cache_folder(const char* leaf) {
  return std::string(g_get_user_cache_dir()) + "/webkit-baseline/" + leaf;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  auto* manager =
      webkit_website_data_manager_new("base-data-directory", cache_folder("webview").c_str(), "base-cache-directory",
                                      cache_folder("webview-cache").c_str(), nullptr);
  auto* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context, kScheme, serve_blank, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kScheme);

  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), 1366, 768);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, (std::string(kScheme) + "://localhost/index.html").c_str());
  gtk_main();
  return EXIT_SUCCESS;
}
