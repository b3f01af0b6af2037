// The dialogs of the dialog plug-in: GtkMessageDialog and GtkFileChooserDialog, answered through
// their response signals so the main loop keeps running while they are open. Each one fits the
// monitor it opens on and is centred on the program's window.
#include <libintl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "core/log.hpp"
#include "platform/folders.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/gtk.internal.hpp"

namespace tavrix::shell {
namespace {

namespace fs = std::filesystem;

GtkWindow* parent_window(App& app, const std::string& label) {
  auto* gtk_app = dynamic_cast<gtk::GtkApp*>(&app);
  auto* entry = gtk_app ? gtk_app->entry(label) : nullptr;
  return entry ? GTK_WINDOW(entry->window) : nullptr;
}

// The work area of the monitor the parent is on (the primary one without a parent).
GdkRectangle monitor_area(GtkWindow* parent) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = nullptr;
  GdkWindow* window = parent ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
  if (window) monitor = gdk_display_get_monitor_at_window(display, window);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 0, 0};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// Room left around a dialog on its monitor, so that its frame and buttons stay on screen.
constexpr int kMonitorMargin = 48;

// Caps the dialog's size to its monitor and centres it on its parent; GTK keeps a centred
// window inside the monitor once it fits.
void fit_dialog(GtkWindow* dialog, GtkWindow* parent) {
  const GdkRectangle area = monitor_area(parent);
  if (area.width > 0 && area.height > 0) {
    GdkGeometry hints{};
    hints.max_width = std::max(1, area.width - kMonitorMargin);
    hints.max_height = std::max(1, area.height - kMonitorMargin);
    gtk_window_set_geometry_hints(dialog, nullptr, &hints, GDK_HINT_MAX_SIZE);
  }
  gtk_window_set_position(dialog, parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
}

// Room around the text and between the buttons: without a window manager's frame the theme's
// message box is drawn edge to edge, its buttons squeezed under the text.
constexpr int kDialogBorder = 18;
constexpr int kButtonSpacing = 8;
constexpr int kMessageMinWidth = 360;

void give_room(GtkDialog* dialog) {
  gtk_container_set_border_width(GTK_CONTAINER(dialog), kDialogBorder);
  GtkWidget* content = gtk_dialog_get_content_area(dialog);
  gtk_box_set_spacing(GTK_BOX(content), kDialogBorder);
  GtkWidget* buttons = gtk_widget_get_parent(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_OK));
  if (GTK_IS_BOX(buttons)) gtk_box_set_spacing(GTK_BOX(buttons), kButtonSpacing);
  gtk_widget_set_size_request(GTK_WIDGET(dialog), kMessageMinWidth, -1);
}

template <class Done>
struct Pending {
  Done done;
  bool multiple = false;
};

template <class Done>
void free_pending(gpointer data, GClosure*) {
  std::unique_ptr<Pending<Done>>(static_cast<Pending<Done>*>(data));
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

using MessageDone = std::function<void(bool)>;
using FileDone = std::function<void(std::vector<std::string>)>;

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending<MessageDone>*>(data);
  const MessageDone done = std::move(pending->done);
  // Destroying the dialog frees pending; the answer goes out after.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (done) done(response == GTK_RESPONSE_OK);
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
  }
  g_slist_free_full(files, g_free);
  return paths;
}

void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending<FileDone>*>(data);
  const FileDone done = std::move(pending->done);
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
  if (!pending->multiple && paths.size() > 1) paths.resize(1);
  // Destroying the dialog disconnects and frees pending.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (done) done(std::move(paths));
}

const char* accept_label(FileDialogRequest::Mode mode) {
  switch (mode) {
    case FileDialogRequest::Mode::Save:
      return "_Save";
    case FileDialogRequest::Mode::OpenFolder:
      return "_Select";
    case FileDialogRequest::Mode::OpenFile:
      break;
  }
  return "_Open";
}

// A label given by the page is shown as it is: GTK would take its underscores for mnemonics.
std::string literal_label(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& item : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, item.name.c_str());
    for (const auto& extension : item.extensions) {
      gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void apply_default_path(GtkFileChooser* chooser, const FileDialogRequest& request) {
  // Without a place to start, the home folder rather than GTK's list of recent files.
  if (!request.default_path) {
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    return;
  }
  const fs::path& path = *request.default_path;
  if (path.is_relative()) {
    if (request.mode == FileDialogRequest::Mode::Save) gtk_file_chooser_set_current_name(chooser, path.c_str());
    return;
  }
  std::error_code error;
  if (fs::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (request.mode == FileDialogRequest::Mode::Save) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else if (fs::exists(path, error)) {
    gtk_file_chooser_select_filename(chooser, path.c_str());
  } else {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
}

// GTK greys a folder chooser's accept button by the selection alone, so a folder typed in the
// location entry (in "Recent", say, where nothing is selected) could not be accepted. The button follows what
// the chooser would answer, the typed text included.
void update_accept(GtkDialog* dialog) {
  GtkWidget* accept = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_ACCEPT);
  if (!accept) return;
  GSList* uris = gtk_file_chooser_get_uris(GTK_FILE_CHOOSER(dialog));
  gtk_widget_set_sensitive(accept, uris != nullptr);
  g_slist_free_full(uris, g_free);
}

// After the entry has settled: asked from within its change, the chooser re-reads the text
// while it is being completed.
gboolean update_accept_later(gpointer dialog) {
  update_accept(GTK_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

void on_location_changed(GtkEditable*, gpointer dialog) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, update_accept_later, g_object_ref(dialog), g_object_unref);
}

constexpr const char* kFollowedKey = "tavrix-accept-follows";

// The location entry is made when first shown; it is followed from its first focus.
void on_chooser_focus(GtkWindow* dialog, GtkWidget* focus, gpointer) {
  if (!GTK_IS_ENTRY(focus) || g_object_get_data(G_OBJECT(focus), kFollowedKey)) return;
  g_object_set_data(G_OBJECT(focus), kFollowedKey, GINT_TO_POINTER(1));
  g_signal_connect_object(focus, "changed", G_CALLBACK(on_location_changed), dialog, GConnectFlags{});
}

// GTK's own words (the chooser's places, its name field and columns) come from the gettext
// domain "gtk30", looked up for each language of $LANGUAGE in turn. A private language first in
// that list, bound for each chooser to a folder that holds the page's language under its name,
// makes them follow the page; every other domain, and the child processes, skip it.
constexpr const char* kPageLanguage = "tavrix-page";
constexpr const char* kToolkitDomain = "gtk30";

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The folder GTK bound its domain to at start, before any chooser changed it.
const std::string& toolkit_translations() {
  static const std::string folder = [] {
    const char* bound = bindtextdomain(kToolkitDomain, nullptr);
    return std::string(bound ? bound : "");
  }();
  return folder;
}

// A folder of the user's runtime folder where the private language is `language`; empty when
// it cannot be made.
fs::path page_language_folder(const std::string& language) {
  auto runtime = platform::user_runtime_dir();
  if (!runtime || toolkit_translations().empty()) return {};
  const fs::path folder = *runtime / "tavrix-dialog-words" / language;
  const fs::path link = folder / kPageLanguage;
  const fs::path target = fs::path(toolkit_translations()) / language;
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error && fs::is_symlink(fs::symlink_status(link, error)) && fs::read_symlink(link, error) == target)
    return folder;
  fs::remove(link, error);
  fs::create_directory_symlink(target, link, error);
  if (error) {
    log::warn("dialog", "cannot word the chooser in " + language + ": " + error.message());
    return {};
  }
  return folder;
}

void use_dialog_language(const std::optional<std::string>& language) {
  if (!language) return;
  const fs::path folder = page_language_folder(*language);
  if (!folder.empty()) bindtextdomain(kToolkitDomain, folder.c_str());
}

}  // namespace

void prepare_dialog_language() {
  const std::string all = environment_value("LC_ALL");
  std::string messages = all;
  if (messages.empty()) messages = environment_value("LC_MESSAGES");
  if (messages.empty()) messages = environment_value("LANG");
  const bool plain = messages.empty() || messages == "C" || messages == "POSIX";
  // gettext ignores $LANGUAGE under the plain C locale; its UTF-8 twin has the same messages.
  if (plain && all.empty()) setenv("LC_MESSAGES", "C.UTF-8", 1);
  std::string languages = environment_value("LANGUAGE");
  if (languages.empty() && !plain) languages = messages;
  const std::string list = languages.empty() ? kPageLanguage : std::string(kPageLanguage) + ":" + languages;
  setenv("LANGUAGE", list.c_str(), 1);
}

void show_message_dialog(App& app, const std::string& label, MessageDialogRequest request,
                         std::function<void(bool ok)> done) {
  GtkWindow* parent = parent_window(app, label);
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, parent ? GTK_DIALOG_DESTROY_WITH_PARENT : GtkDialogFlags{},
                             message_type(request.kind), GTK_BUTTONS_NONE, "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.value_or(app.context().config.product_name).c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  fit_dialog(GTK_WINDOW(dialog), parent);
  if (request.cancel_label) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.c_str(), GTK_RESPONSE_OK);
  // A question's default (Enter, the first focus) is its safe answer, the one that changes nothing.
  const gint safe = request.cancel_label ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK;
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), safe);
  give_room(GTK_DIALOG(dialog));
  auto pending = std::make_unique<Pending<MessageDone>>(Pending<MessageDone>{std::move(done)});
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), pending.release(),
                        free_pending<MessageDone>, GConnectFlags{});
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), safe));
  gtk_window_present(GTK_WINDOW(dialog));
}

void show_file_dialog(App& app, const std::string& label, FileDialogRequest request,
                      std::function<void(std::vector<std::string> paths)> done) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  if (request.mode == FileDialogRequest::Mode::OpenFolder) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  if (request.mode == FileDialogRequest::Mode::Save) action = GTK_FILE_CHOOSER_ACTION_SAVE;
  const std::string title = request.title.value_or(app.context().config.product_name);
  GtkWindow* parent = parent_window(app, label);
  use_dialog_language(request.language);
  // A dialog of our own rather than GtkFileChooserNative: its window can be sized and placed.
  const std::string cancel = request.cancel_label ? literal_label(*request.cancel_label) : "_Cancel";
  const std::string accept = request.accept_label ? literal_label(*request.accept_label) : accept_label(request.mode);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, action, cancel.c_str(), GTK_RESPONSE_CANCEL,
                                                  accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple && request.mode != FileDialogRequest::Mode::Save);
  gtk_file_chooser_set_create_folders(chooser, request.can_create_directories);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, request.filters);
  apply_default_path(chooser, request);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (parent) gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  fit_dialog(GTK_WINDOW(dialog), parent);
  auto pending = std::make_unique<Pending<FileDone>>(Pending<FileDone>{std::move(done), request.multiple});
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_file_response), pending.release(), free_pending<FileDone>,
                        GConnectFlags{});
  if (request.mode == FileDialogRequest::Mode::OpenFolder) {
    g_signal_connect_after(dialog, "set-focus", G_CALLBACK(on_chooser_focus), nullptr);
  }
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace tavrix::shell
