// The baseline of the start-up and memory benchmarks: a bare WebKitGTK window of the product's
// size that loads a blank page of the product's own scheme and shows itself once the page has
// loaded. Nothing else: no bridge, no plug-ins, no front end. With --click-page it loads instead a
// page of two buttons at the top, each of which draws a page of its own below them: what a click
// costs a bare WebKitGTK window, for the click benchmark.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr char kScheme[] = "tavrix-app";
constexpr char kBlankPage[] = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>";
constexpr char kTitle[] = "WebKit baseline";
constexpr char kClickPage[] = R"(<!doctype html><html><head><meta charset="utf-8"><style>
body { margin: 0; font: 16px sans-serif; background: #0b1016; color: #e8ecf0; }
nav { height: 56px; display: flex; align-items: center; }
nav button { position: absolute; top: 12px; width: 160px; height: 32px; }
main { display: grid; grid-template-columns: repeat(6, 1fr); gap: 16px; padding: 20px; }
main div { height: 120px; border-radius: 12px; padding: 8px; }
</style></head><body><nav><button style="left: 20px">One</button><button style="left: 220px">Two</button></nav>
<main></main><script>
const main = document.querySelector("main");
function show(page) {
  main.replaceChildren();
  for (let i = 0; i < 24; i += 1) {
    const card = document.createElement("div");
    card.style.background = `hsl(${(page * 140 + i * 9) % 360} 60% 30%)`;
    card.textContent = `Page ${page + 1}, card ${i + 1}`;
    main.append(card);
  }
}
document.querySelectorAll("nav button").forEach((button, page) => button.addEventListener("click", () => show(page)));
show(0);
</script></body></html>)";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  const std::string_view page = path == "/click.html" ? std::string_view(kClickPage) : std::string_view(kBlankPage);
  auto* stream = g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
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
  webkit_web_context_register_uri_scheme(context, kScheme, serve_page, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kScheme);

  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), 1366, 768);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  const bool click_page = argc > 1 && std::string_view(argv[1]) == "--click-page";
  const char* page = click_page ? "/click.html" : "/index.html";
  webkit_web_view_load_uri(view, (std::string(kScheme) + "://localhost" + page).c_str());
  gtk_main();
  return EXIT_SUCCESS;
}
