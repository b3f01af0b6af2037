// The shell with test commands; the page runs its checks and reports them through "report".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app_context.hpp"
#include "core/base64.hpp"
#include "core/panic.hpp"
#include "lib.hpp"
#include "runtime/runtime.hpp"
#include "session/play.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk.internal.hpp"
#include "support/page_program.hpp"

namespace tavrix::assets {
extern const AssetBundle kShellTestPage;
}

namespace {

using namespace tavrix;
using nlohmann::ordered_json;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

shell::App* g_app = nullptr;

// The steps of answering the file chooser, timed, on standard error: the test shows them when
// a step of the page did not end.
void note(const std::string& step) {
  std::fprintf(stderr, "[chooser %lld ms] %s\n", static_cast<long long>(g_get_monotonic_time() / 1000), step.c_str());
}

// RAM snapshots of a few sizes up to the cap, each sent twice: once as a JSON value that the
// bridge writes, once through its writer, as the relay sends them; the written one also goes to
// a label without a window. Every Base64 ending (one, two or no "=") below and above the size
// from which a payload goes through a shared block, and every byte value from 256 bytes on; two
// smaller than the one before them, in the memory that one left. Answers how many were sent, or
// false.
ordered_json emit_snapshots() {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kCap = play::kRamdumpCap;
  const std::vector<std::size_t> sizes = {
      0, 1, 2, 3, 4, 57, 256, kMiB - 64, kMiB, kMiB + 1, kMiB + 2, 3 * kMiB + 1, 2 * kMiB + 1, 2 * kMiB, kCap};
  auto handle = g_app->handle();
  bool sent = true;
  std::uint64_t seq = 1;
  for (const std::size_t size : sizes) {
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>((i * 7 + 3) & 0xFF);
    std::optional<play::RamdumpSignature> signature;
    if (seq % 2 == 0) signature = play::RamdumpSignature{7, 1700000000123, std::string(64, 'e')};
    ordered_json value = {{"dump", core::base64_encode(bytes)}, {"seq", seq}, {"epoch", 3}};
    if (signature) value["signature"] = {{"kid", signature->kid}, {"ms", signature->ms}, {"mac", signature->mac}};
    sent = handle->emit_to("main", "snapshot-as-value", value).has_value() && sent;
    const auto writer = play::ramdump_event_writer({bytes, seq, 3, signature});
    sent = handle->emit_written_to("main", play::kRamdumpEvent, writer).has_value() && sent;
    sent = handle->emit_written_to("game-window", play::kRamdumpEvent, writer).has_value() && sent;
    ++seq;
  }
  return sent ? ordered_json(sizes.size()) : ordered_json(false);
}

// Answers the file chooser that the page's picture input opened, with what it showed.
struct ChooserAnswer {
  shell::ResponderPtr responder;
  std::string path;
};

GtkFileChooser* open_chooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooser* found = nullptr;
  for (GList* item = windows; item && !found; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (GTK_IS_FILE_CHOOSER(widget) && gtk_widget_get_visible(widget)) found = GTK_FILE_CHOOSER(widget);
  }
  g_list_free(windows);
  return found;
}

bool filter_takes(GtkFileFilter* filter, const char* name) {
  if (!filter) return true;
  GtkFileFilterInfo info{};
  info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
  const std::string filename = std::string("/somewhere/") + name;
  info.filename = filename.c_str();
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

std::string button_label(GtkDialog* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  return button && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : "";
}

bool holds_selection(GtkFileChooser* chooser, const std::string& path) {
  gchar* chosen = gtk_file_chooser_get_filename(chooser);
  const bool selected = chosen && path == chosen;
  g_free(chosen);
  return selected;
}

gboolean accept(gpointer data) {
  note("accept");
  gtk_dialog_response(GTK_DIALOG(data), GTK_RESPONSE_ACCEPT);
  g_object_unref(data);
  return G_SOURCE_REMOVE;
}

// Accepts once the chooser holds the file, however long its folder takes to read, as a user
// would, and not before (an accept with nothing selected is not taken).
void on_selection_changed(GtkFileChooser* chooser, gpointer data) {
  if (!holds_selection(chooser, *static_cast<std::string*>(data))) return;
  g_signal_handlers_disconnect_by_func(chooser, reinterpret_cast<gpointer>(on_selection_changed), data);
  g_idle_add(accept, g_object_ref(chooser));
}

// The chooser's list of files: the one tree view among its widgets.
void collect_tree_views(GtkWidget* widget, gpointer views) {
  if (GTK_IS_TREE_VIEW(widget)) static_cast<std::vector<GtkTreeView*>*>(views)->push_back(GTK_TREE_VIEW(widget));
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect_tree_views, views);
}

GtkTreeView* file_list(GtkFileChooser* chooser) {
  std::vector<GtkTreeView*> views;
  collect_tree_views(GTK_WIDGET(chooser), &views);
  return views.size() == 1 ? views.front() : nullptr;
}

void select_file(GtkFileChooser* chooser, const std::string& path) {
  note("select " + path);
  gtk_file_chooser_select_filename(chooser, path.c_str());
}

struct Pick {
  GtkFileChooser* chooser;
  std::string path;
};

gboolean select_picked(gpointer data) {
  std::unique_ptr<Pick> pick(static_cast<Pick*>(data));
  select_file(pick->chooser, pick->path);
  g_object_unref(pick->chooser);
  return G_SOURCE_REMOVE;
}

// The list is given its files when the folder has been read, before the chooser selects what
// it was asked to or, with nothing asked, its first row: the file is selected after that.
void on_list_model(GtkTreeView* list, GParamSpec*, gpointer data) {
  if (!gtk_tree_view_get_model(list)) return;
  const Pick pick = *static_cast<Pick*>(data);
  g_signal_handlers_disconnect_by_func(list, reinterpret_cast<gpointer>(on_list_model), data);
  note("listed");
  g_object_ref(pick.chooser);
  g_idle_add(select_picked, new Pick(pick));
}

// Selects the file once the chooser lists its folder, as a user picks from that list. Asked
// before, the chooser reads the folder a second time; when the first reading ends before the
// second, the file selected at its end goes with the list the second one replaces, the chooser
// selects its first row (a folder) instead, and the accept opens that folder.
void select_once_listed(GtkFileChooser* chooser, const std::string& path) {
  GtkTreeView* list = file_list(chooser);
  if (!list || gtk_tree_view_get_model(list)) {
    select_file(chooser, path);
    return;
  }
  g_signal_connect_data(
      list, "notify::model", G_CALLBACK(on_list_model), new Pick{chooser, path},
      [](gpointer data, GClosure*) { delete static_cast<Pick*>(data); }, GConnectFlags{});
}

std::string owned_text(gchar* text) {
  std::string out = text ? text : "(none)";
  g_free(text);
  return out;
}

void note_chooser_steps(GtkFileChooser* chooser) {
  g_signal_connect(chooser, "current-folder-changed", G_CALLBACK(+[](GtkFileChooser* changed, gpointer) {
                     note("folder " + owned_text(gtk_file_chooser_get_current_folder(changed)));
                   }),
                   nullptr);
  g_signal_connect(chooser, "selection-changed", G_CALLBACK(+[](GtkFileChooser* changed, gpointer) {
                     note("selection " + owned_text(gtk_file_chooser_get_filename(changed)));
                   }),
                   nullptr);
  g_signal_connect(chooser, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { note("closed"); }), nullptr);
}

void accept_once_selected(GtkFileChooser* chooser, const std::string& path) {
  note_chooser_steps(chooser);
  g_signal_connect_data(
      chooser, "selection-changed", G_CALLBACK(on_selection_changed), new std::string(path),
      [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags{});
  select_once_listed(chooser, path);
}

// Looks for the chooser until the product shows it: the page bounds the step.
gboolean answer_chooser(gpointer data) {
  auto* answer = static_cast<ChooserAnswer*>(data);
  GtkFileChooser* chooser = open_chooser();
  if (!chooser) return G_SOURCE_CONTINUE;
  note("shown in " + owned_text(gtk_file_chooser_get_current_folder(chooser)));
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  const char* filter_name = filter ? gtk_file_filter_get_name(filter) : nullptr;
  ordered_json seen = {{"found", true},
                       {"title", gtk_window_get_title(GTK_WINDOW(chooser))},
                       {"filter", filter_name ? filter_name : ""},
                       {"takes", ordered_json::array()},
                       {"multiple", gtk_file_chooser_get_select_multiple(chooser) == TRUE}};
  for (const char* name : {"photo.png", "SCAN.JPG", "a.jpeg", "b.webp", "notes.txt", "png", "photo.png.exe"}) {
    if (filter_takes(filter, name)) seen["takes"].push_back(name);
  }
  if (GTK_IS_DIALOG(chooser)) {
    seen["accept"] = button_label(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    seen["cancel"] = button_label(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    accept_once_selected(chooser, answer->path);
  }
  answer->responder->resolve(seen);
  delete answer;
  return G_SOURCE_REMOVE;
}

// Clicks the page's picture input from the native side, as a user's click would.
void choose_picture(shell::ResponderPtr responder, std::string path) {
  auto* app = dynamic_cast<shell::gtk::GtkApp*>(g_app);
  auto* entry = app ? app->entry("main") : nullptr;
  if (!entry) {
    responder->reject("no main window");
    return;
  }
  note("click");
  shell::gtk::run_script(entry->view, "document.querySelector('[data-picture-input]').click()");
  g_timeout_add(100, answer_chooser, new ChooserAnswer{std::move(responder), std::move(path)});
}

bool dispatch(shell::CommandRequest& request) {
  auto responder = request.responder;
  const auto& name = request.name;
  if (name == "echo") {
    responder->resolve(ordered_json::parse(request.args.dump()));
  } else if (name == "light_throw") {
    throw std::runtime_error("light boom");
  } else if (name == "task_throw") {
    runtime::runtime().spawn([responder] { throw std::runtime_error("task boom"); });
  } else if (name == "blocking_progress") {
    auto id = shell::parse_channel_reference(request.args.value("onProgress", nlohmann::json()));
    if (!id) {
      responder->reject("no channel");
      return true;
    }
    auto channel = request.channel(*id);
    runtime::runtime().spawn_blocking<std::string>(
        [channel] {
          for (int percent = 0; percent <= 100; percent += 10) channel.send(percent);
          return std::string("done");
        },
        [responder](std::expected<std::string, runtime::JoinError> result) {
          if (result)
            responder->resolve(*result);
          else
            responder->reject(result.error().text());
        });
  } else if (name == "blocking_throw") {
    runtime::runtime().spawn_blocking<int>([]() -> int { throw std::runtime_error("blocking boom"); },
                                           [responder](std::expected<int, runtime::JoinError> result) {
                                             if (result)
                                               responder->resolve(*result);
                                             else
                                               responder->reject("test task interrupted: " + result.error().text());
                                           });
  } else if (name == "emit_to_page") {
    auto handle = g_app->handle();
    auto to_all = handle->emit("test-event", ordered_json{{"n", 1}, {"text", "é</script>\u2028"}});
    auto to_missing = handle->emit_to("game-window", "ignored", nullptr);
    auto to_main = handle->emit_to("main", "test-event-main", ordered_json{{"n", 2}});
    // A written payload with no plain string: the whole text is parsed as JSON in the page.
    const std::string text = ordered_json{{"n", 3}, {"text", "é</script>\u2028"}}.dump(-1, ' ', true);
    auto written = handle->emit_written_to(
        "main", "test-event-written", JsonWriter{text.size(), [&text](char* out) { text.copy(out, text.size()); }});
    // One large enough for a shared block, with no Base64 member: the extension parses all of it.
    const std::string large =
        ordered_json{{"n", 4}, {"text", std::string(2 << 20, 'x') + "\u00e9"}}.dump(-1, ' ', true);
    auto written_large = handle->emit_written_to(
        "main", "test-event-written", JsonWriter{large.size(), [&large](char* out) { large.copy(out, large.size()); }});
    responder->resolve(to_all.has_value() && to_missing.has_value() && to_main.has_value() && written.has_value() &&
                       written_large.has_value());
  } else if (name == "emit_snapshots") {
    responder->resolve(emit_snapshots());
  } else if (name == "note_chooser_step") {
    note("page: " + request.args.value("step", std::string()));
    responder->resolve(nullptr);
  } else if (name == "media_paths") {
    responder->resolve(ordered_json{{"inside", env("TAVRIX_TEST_MEDIA_INSIDE")},
                                    {"outside", env("TAVRIX_TEST_MEDIA_OUTSIDE")},
                                    {"escape", env("TAVRIX_TEST_MEDIA_ESCAPE")}});
  } else if (name == "choose_picture") {
    g_app->dispatch([responder, path = request.args.value("path", std::string())] { choose_picture(responder, path); });
  } else if (name == "report") {
    std::ofstream(env("TAVRIX_TEST_REPORT")) << request.args.dump(2);
    responder->resolve(nullptr);
    g_app->dispatch([] { g_app->exit(0); });
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto hooks = testing::start_page_program(assets::kShellTestPage, dispatch, g_app);
  for (const auto& arg : args) {
    if (arg == "--panic-context")
      hooks.build_context = []() -> shell::AppContext { throw std::runtime_error("no context"); };
    if (arg == "--fail-setup")
      hooks.setup = [](shell::App&) -> Status { return fail("the tray icon cannot be built"); };
  }
  lib::run(std::move(args), std::move(hooks));
}
