// Native message, open and save dialogs.
//
// Page operations, "plugin:dialog|<op>"; each answers when the user closes the dialog:
//   message {message, title?, kind?: "info" | "warning" | "error", okLabel?, cancelLabel?}
//           -> true when the OK button was pressed, false otherwise (Cancel, Escape, closed).
//           Without cancelLabel the dialog has only the OK button; with it, Cancel is the
//           default answer (focused, taken by Enter). okButtonLabel and
//           cancelButtonLabel are accepted as other names of the two labels.
//   open    {title?, defaultPath?, directory?, multiple?, filters?: [{name, extensions: [text]}],
//            canCreateDirectories?, acceptLabel?, cancelLabel?}
//           -> null when cancelled, else the chosen path, or a list of paths with multiple
//   save    {title?, defaultPath?, filters?, canCreateDirectories?, acceptLabel?, cancelLabel?}
//           -> null or the chosen path;
//           the path is also kept in App::save_choices for the window's current page
// A missing title is the product name. defaultPath is an absolute path: an existing folder opens
// there, anything else preselects that file name in its folder; without it the home folder opens. A save dialog also
// takes a bare file name (no "/"), proposed in the folder the dialog opens on. Extensions are given without the dot and
// match in any letter case; "*" matches every file.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kDialogPluginName = "dialog";

std::unique_ptr<Plugin> make_dialog_plugin();

enum class MessageKind { Info, Warning, Error };

struct MessageDialogRequest {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
  std::string ok_label = "OK";
  std::optional<std::string> cancel_label;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogRequest {
  enum class Mode { OpenFile, OpenFolder, Save };
  Mode mode = Mode::OpenFile;
  bool multiple = false;
  bool can_create_directories = true;
  std::optional<std::string> title;
  std::optional<std::filesystem::path> default_path;
  std::vector<FileFilter> filters;
  // The page's words for the two buttons; without them GTK's own, in the process's language.
  std::optional<std::string> accept_label;
  std::optional<std::string> cancel_label;
  // The page's language ("fr", "en"): the chooser's own words in it where GTK has them.
  std::optional<std::string> language;
};

Result<MessageDialogRequest> parse_message_request(const nlohmann::json& args);
Result<FileDialogRequest> parse_open_request(const nlohmann::json& args);
Result<FileDialogRequest> parse_save_request(const nlohmann::json& args);

// Once at start, before any thread runs (it sets the environment): lets each file chooser word
// GTK's own labels in its request's language, whatever the process's locale.
void prepare_dialog_language();

// A glob that matches the extension in any letter case ("vpx" -> "*.[vV][pP][xX]").
std::string extension_pattern(std::string_view extension);

// Shown over the window with this label; done runs once on the main thread when the dialog ends
// (not at all when the program ends first). Main thread only.
void show_message_dialog(App& app, const std::string& label, MessageDialogRequest request,
                         std::function<void(bool ok)> done);
// done gets the chosen paths, none when cancelled.
void show_file_dialog(App& app, const std::string& label, FileDialogRequest request,
                      std::function<void(std::vector<std::string> paths)> done);

}  // namespace tavrix::shell
