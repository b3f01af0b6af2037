// The baseline of the start-up and memory benchmarks: a bare WebKitGTK window of the product's
// size that loads a blank page of the product's own scheme and shows itself once the page has
// loaded. Nothing else: no bridge, no plug-ins, no front end. With --click-page it loads instead a
// page of two buttons at the top, each of which draws a page of its own below them: what a click
// costs a bare WebKitGTK window, for the click benchmark. With --scroll-page cards=N it loads a
// plain page of a banner, a row of up to ten cards and N poster cards in a grid, as the
// catalogue's page has them (with rows=N, N rows of a friends list in a column of the sidebar's
// width), that the document itself scrolls: what scrolling them costs a bare WebKitGTK window,
// for the lists benchmark.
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

constexpr char kScrollPage[] = R"page(<!doctype html><html><head><meta charset="utf-8"><style>
body { margin: 0; font: 16px sans-serif; background: #0b1016; color: #e8ecf0; }
.cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(160px, 1fr)); gap: 16px; padding: 24px; }
.poster { width: 100%; aspect-ratio: 2 / 3; border-radius: 12px; display: block; }
.cards p { margin: 6px 2px 0; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.cards p + p, .row-of-cards p + p { margin-top: 0; font-size: 14px; color: #94a3b8; }
.banner { display: block; width: calc(100% - 48px); height: 320px; margin: 24px 24px 0; border-radius: 16px; object-fit: cover; }
.row-of-cards { display: flex; gap: 16px; padding: 24px 24px 0; overflow: hidden; }
.row-of-cards > div { width: 160px; flex-shrink: 0; }
.row-of-cards p { margin: 6px 2px 0; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.rows { width: 17rem; margin-left: auto; padding: 4px; }
.row { display: flex; align-items: center; gap: 8px; height: 36px; padding: 6px 8px; }
.avatar { width: 32px; height: 32px; border-radius: 50%; display: flex; align-items: center; justify-content: center; font-size: 12px; }
.row p { margin: 0; font-size: 14px; } .row p + p { font-size: 12px; color: #94a3b8; }
</style></head><body><script>
const wanted = new URLSearchParams(location.search);
const poster = document.createElement("canvas");
poster.width = 120;
poster.height = 180;
const paint = poster.getContext("2d");
const shade = paint.createLinearGradient(0, 0, 120, 180);
shade.addColorStop(0, "#1e3a8a");
shade.addColorStop(1, "#f59e0b");
paint.fillStyle = shade;
paint.fillRect(0, 0, 120, 180);
const posterUrl = poster.toDataURL();
const list = document.createElement("div");
if (wanted.has("rows")) {
  list.className = "rows";
  for (let i = 0; i < Number(wanted.get("rows")); i += 1)
    list.insertAdjacentHTML("beforeend", `<div class="row"><span class="avatar" style="background: hsl(${i * 37 % 360} 50% 35%)">A${i % 10}</span><div><p>ami${i + 1}</p><p>Hors ligne</p></div></div>`);
} else {
  // The catalogue's page: a featured banner and a row of up to ten new tables above the grid.
  const count = Number(wanted.get("cards") ?? 0);
  const card = (i) => `<div><img class="poster" src="${posterUrl}" alt=""><p>Table ${i + 1}</p><p>Maker · 1992</p></div>`;
  list.insertAdjacentHTML("beforeend", `<img class="banner" src="${posterUrl}" alt="">`);
  list.insertAdjacentHTML("beforeend", `<div class="row-of-cards">${Array.from({ length: Math.min(count, 10) }, (_, i) => card(i)).join("")}</div>`);
  const grid = document.createElement("div");
  grid.className = "cards";
  for (let i = 0; i < count; i += 1) grid.insertAdjacentHTML("beforeend", card(i));
  list.append(grid);
}
document.body.append(list);
</script></body></html>)page";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  std::string_view page = kBlankPage;
  if (path == "/click.html") page = kClickPage;
  if (path == "/scroll.html") page = kScrollPage;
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
  std::string page = "/index.html";
  if (argc > 1 && std::string_view(argv[1]) == "--click-page") page = "/click.html";
  if (argc > 2 && std::string_view(argv[1]) == "--scroll-page") page = std::string("/scroll.html?") + argv[2];
  webkit_web_view_load_uri(view, (std::string(kScheme) + "://localhost" + page).c_str());
  gtk_main();
  return EXIT_SUCCESS;
}
