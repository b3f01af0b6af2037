// The page's own file inputs open our file chooser rather than WebKit's: titled, worded and
// filtered as the input asks (data-chooser-* attributes and its accept list), dark as the other
// native dialogs.
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "shell/dialog_plugin.hpp"
#include "shell/gtk.internal.hpp"

namespace tavrix::shell::gtk {
namespace {

using nlohmann::json;

// Asks the page for the words of the file input it last clicked (recorded by the bridge shim).
constexpr char kWordsScript[] =
    "(() => { const words = window.__TAVRIX_FILE_INPUT__; "
    "return JSON.stringify(typeof words === 'function' ? words() : {}); })()";

// Data of the run-file-chooser handler, one per view. The signal connection owns it and deletes it
// when the handler goes. The label is a copy, because the caller's string need not outlive the
// connection.
struct ViewOwner {
  GtkApp* app;
  std::string label;
};

// State of one click while the page's script runs. The request pointer carries the reference taken
// in on_run_file_chooser, which answer gives back; deleting this struct does not release it.
struct ChooserCall {
  GtkApp* app;
  std::string label;
  WebKitFileChooserRequest* request;
};

// A missing key, a value that is not a string and an empty string all give nullopt, so the dialog
// falls back to its own title and labels.
std::optional<std::string> word(const json& words, const char* key) {
  const auto found = words.find(key);
  if (found == words.end() || !found->is_string() || found->get<std::string>().empty()) return std::nullopt;
  return found->get<std::string>();
}

// The accept list's file extensions (".png" -> "png"); MIME types are left to WebKit's checks.
std::vector<std::string> accepted_extensions(std::string_view accept) {
  std::vector<std::string> extensions;
  while (!accept.empty()) {
    const auto comma = accept.find(',');
    std::string_view token = accept.substr(0, comma);
    accept = comma == std::string_view::npos ? std::string_view{} : accept.substr(comma + 1);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    if (token.size() > 1 && token.front() == '.') extensions.emplace_back(token.substr(1));
  }
  return extensions;
}

FileDialogRequest chooser_request(const json& words, bool multiple) {
  FileDialogRequest request;
  request.multiple = multiple;
  request.can_create_directories = false;
  request.title = word(words, "title");
  request.accept_label = word(words, "accept");
  request.cancel_label = word(words, "cancel");
  auto extensions = accepted_extensions(word(words, "types").value_or(""));
  // A list with MIME types alone yields no extensions and so no filter, rather than a filter
  // without patterns that would hide the files.
  if (!extensions.empty()) {
    request.filters.push_back(FileFilter{word(words, "filter").value_or(""), std::move(extensions)});
  }
  return request;
}

// An evaluation error, text that is not JSON, or JSON that is not an object all become an empty
// object, so the chooser still opens with default words.
json page_words(WebKitWebView* view, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, &error);
  if (!value) {
    g_clear_error(&error);
    return json::object();
  }
  gchar* text = jsc_value_to_string(value);
  // The false turns exceptions off: bad text gives a discarded value, which fails is_object below.
  // An exception here would have to pass through the C code that called on_words.
  json words = json::parse(text ? text : "", nullptr, false);
  g_free(text);
  g_object_unref(value);
  return words.is_object() ? words : json::object();
}

// Ends the request and drops the reference taken in on_run_file_chooser, so it must run once per
// request. No paths means that the user cancelled.
void answer(WebKitFileChooserRequest* request, const std::vector<std::string>& paths) {
  if (paths.empty()) {
    webkit_file_chooser_request_cancel(request);
  } else {
    // The array borrows its strings from paths and must end with a null pointer, which is how
    // WebKit finds its length.
    std::vector<const gchar*> files;
    for (const auto& path : paths) files.push_back(path.c_str());
    files.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, files.data());
  }
  g_object_unref(request);
}

void on_words(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ChooserCall> call(static_cast<ChooserCall*>(data));
  auto* view = WEBKIT_WEB_VIEW(source);
  const json words = page_words(view, result);
  g_object_unref(view);
  // Copied out because call is deleted when this function returns, while the dialog answers later
  // from the main loop.
  WebKitFileChooserRequest* request = call->request;
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  show_file_dialog(*call->app, call->label, chooser_request(words, multiple),
                   [request](std::vector<std::string> paths) { answer(request, paths); });
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {
  auto* owner = static_cast<ViewOwner*>(data);
  // Both references bridge the asynchronous script: the view's is released in on_words, the
  // request's in answer. Returning TRUE tells WebKit that the request is handled here, so its own
  // chooser stays closed.
  g_object_ref(request);
  g_object_ref(view);
  auto* call = new ChooserCall{owner->app, owner->label, request};
  webkit_web_view_evaluate_javascript(view, kWordsScript, -1, nullptr, nullptr, nullptr, on_words, call);
  return TRUE;
}

}  // namespace

void handle_file_inputs(GtkApp& app, WebKitWebView* view, const std::string& label) {
  g_signal_connect_data(
      view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), new ViewOwner{&app, label},
      [](gpointer data, GClosure*) { delete static_cast<ViewOwner*>(data); }, GConnectFlags{});
}

}  // namespace tavrix::shell::gtk
