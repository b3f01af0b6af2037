/*
 * Turns a page's dialog requests into typed request structures and hands them to the native
 * dialogs. DialogPlugin::handle picks the parser for the operation, rejects the call at once when
 * an argument is wrong, and otherwise dispatches the finished request so that the dialog can be
 * shown. The answer travels back through the responder, in a callback that runs when the user
 * closes the dialog. The parsers stop at the first bad argument and return its error, so a
 * half-valid request shows no dialog.
 */
#include "shell/dialog_plugin.hpp"

#include <algorithm>

#include "shell/plugin_util.hpp"

namespace tavrix::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// The first of the names that is present; both spellings of a label are accepted.
Result<std::optional<std::string>> label_arg(const json& args, std::string_view name, std::string_view other) {
  // Only a missing first name lets the second be read. An empty text counts as present: okLabel ""
  // beside okButtonLabel "Go" yields "", which the caller then treats as no label.
  auto first = optional_string_arg(args, name, "message");
  if (!first || *first) return first;
  return optional_string_arg(args, other, "message");
}

// The dot names and a slash would lead to a folder instead of naming a file. An empty text passes,
// so the caller sorts that out first.
bool is_bare_name(std::string_view text) {
  return text != "." && text != ".." && text.find('/') == std::string_view::npos &&
         text.find('\0') == std::string_view::npos;
}

// Two or three lower-case letters: a folder name under the toolkit's translations.
bool is_language_code(std::string_view text) {
  return (text.size() == 2 || text.size() == 3) &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Absent and empty both mean no proposal. An absolute path is normalised as text only, so
// "/home/a/../b.txt" becomes "/home/b.txt". A bare "notes.txt" is accepted for save and refused
// for open.
Result<std::optional<fs::path>> default_path_arg(const json& args, std::string_view op) {
  auto text = optional_string_arg(args, "defaultPath", op);
  if (!text) return fail(text.error());
  if (!*text || (*text)->empty()) return std::optional<fs::path>();
  const fs::path path(**text);
  if (path.is_absolute()) return std::optional(path.lexically_normal());
  // A save dialog proposes a bare name in the folder it opens on.
  if (op == "save" && is_bare_name(**text)) return std::optional(path);
  return fail(invalid_arg_text(
      op, "defaultPath", op == "save" ? "expected an absolute path or a file name" : "expected an absolute path"));
}

Result<std::vector<FileFilter>> filters_arg(const json& args, std::string_view op) {
  std::vector<FileFilter> filters;
  const auto found = args.find("filters");
  if (found == args.end() || found->is_null()) return filters;
  const std::string expected = "expected a list of {name, extensions}";
  if (!found->is_array()) return fail(invalid_arg_text(op, "filters", expected));
  for (const auto& item : *found) {
    if (!item.is_object()) return fail(invalid_arg_text(op, "filters", expected));
    const auto name = item.find("name");
    const auto extensions = item.find("extensions");
    if (name == item.end() || !name->is_string() || extensions == item.end() || !extensions->is_array()) {
      return fail(invalid_arg_text(op, "filters", expected));
    }
    FileFilter filter{name->get<std::string>(), {}};
    for (const auto& extension : *extensions) {
      if (!extension.is_string() || extension.get<std::string>().empty() ||
          extension.get<std::string>().find('/') != std::string::npos) {
        return fail(invalid_arg_text(op, "filters", "expected extensions as non-empty texts without /"));
      }
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Fills request in place and may leave it half filled on failure, so callers must drop it then. op
// goes into the error texts and lets default_path_arg tell a save from an open.
Status common_file_args(const json& args, std::string_view op, FileDialogRequest& request) {
  auto title = optional_string_arg(args, "title", op);
  if (!title) return fail(title.error());
  request.title = *title;
  auto path = default_path_arg(args, op);
  if (!path) return fail(path.error());
  request.default_path = *path;
  auto filters = filters_arg(args, op);
  if (!filters) return fail(filters.error());
  request.filters = std::move(*filters);
  auto accept = optional_string_arg(args, "acceptLabel", op);
  if (!accept) return fail(accept.error());
  // An empty label is left unset, so that the dialog falls back to GTK's own word rather than
  // showing a blank button.
  if (*accept && !(*accept)->empty()) request.accept_label = **accept;
  auto cancel = optional_string_arg(args, "cancelLabel", op);
  if (!cancel) return fail(cancel.error());
  if (*cancel && !(*cancel)->empty()) request.cancel_label = **cancel;
  auto language = optional_string_arg(args, "language", op);
  if (!language) return fail(language.error());
  // Unlike the labels, an empty language is refused, as are "FR" and "fr-CA".
  if (*language && !is_language_code(**language))
    return fail(invalid_arg_text(op, "language", "expected a language code such as \"fr\""));
  request.language = *language;
  auto create = bool_arg(args, "canCreateDirectories", op, true);
  if (!create) return fail(create.error());
  request.can_create_directories = *create;
  return {};
}

class DialogPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kDialogPluginName); }

  // Returns false only for an operation it does not know; a rejected call still counts as handled.
  bool handle(App& app, PluginCall& call) override {
    if (call.op == "message") {
      auto request = parse_message_request(call.args);
      if (!request) {
        call.responder->reject(request.error());
        return true;
      }
      // Dialogs may only be shown on the main thread, hence the dispatch. The lambda keeps its own
      // label, request and responder because it may run after handle has returned; app is held by
      // reference and must outlive it.
      app.dispatch([&app, label = call.window_label, request = std::move(*request), responder = call.responder] {
        show_message_dialog(app, label, request, [responder](bool ok) { responder->resolve(ok); });
      });
      return true;
    }
    if (call.op != "open" && call.op != "save") return false;
    auto request = call.op == "open" ? parse_open_request(call.args) : parse_save_request(call.args);
    if (!request) {
      call.responder->reject(request.error());
      return true;
    }
    const bool many = request->multiple;
    const bool saving = request->mode == FileDialogRequest::Mode::Save;
    app.dispatch(
        [&app, label = call.window_label, request = std::move(*request), responder = call.responder, many, saving] {
          show_file_dialog(app, label, request, [&app, label, responder, many, saving](std::vector<std::string> paths) {
            // The user chose where this page may write a text file.
            if (saving) {
              // Recorded before the answer is sent, so the choice is in place when the page reacts
              // to it. A cancelled dialog has no paths and adds nothing.
              for (const auto& path : paths) app.save_choices().add(label, path);
            }
            // Emptiness is tested first since front() needs an element. With multiple, a single
            // choice still comes back as a list of one.
            if (paths.empty())
              responder->resolve(nullptr);
            else if (many)
              responder->resolve(ordered_json(paths));
            else
              responder->resolve(paths.front());
          });
        });
    return true;
  }
};

}  // namespace

Result<MessageDialogRequest> parse_message_request(const json& args) {
  MessageDialogRequest request;
  auto message = string_arg(args, "message", "message");
  if (!message) return fail(message.error());
  request.message = *message;
  auto title = optional_string_arg(args, "title", "message");
  if (!title) return fail(title.error());
  request.title = *title;
  auto kind = optional_string_arg(args, "kind", "message");
  if (!kind) return fail(kind.error());
  // Info is the default, so only the other values need a case. The match is exact: "Error" is
  // refused.
  if (*kind && **kind == "warning")
    request.kind = MessageKind::Warning;
  else if (*kind && **kind == "error")
    request.kind = MessageKind::Error;
  else if (*kind && **kind != "info") {
    return fail(invalid_arg_text("message", "kind", "expected \"info\", \"warning\" or \"error\""));
  }
  auto ok = label_arg(args, "okLabel", "okButtonLabel");
  if (!ok) return fail(ok.error());
  if (*ok && !(*ok)->empty()) request.ok_label = **ok;
  auto cancel = label_arg(args, "cancelLabel", "cancelButtonLabel");
  if (!cancel) return fail(cancel.error());
  // An empty cancel label counts as none, which leaves the dialog with just its OK button.
  if (*cancel && !(*cancel)->empty()) request.cancel_label = **cancel;
  return request;
}

Result<FileDialogRequest> parse_open_request(const json& args) {
  FileDialogRequest request;
  if (auto common = common_file_args(args, "open", request); !common) return fail(common.error());
  auto directory = bool_arg(args, "directory", "open", false);
  if (!directory) return fail(directory.error());
  request.mode = *directory ? FileDialogRequest::Mode::OpenFolder : FileDialogRequest::Mode::OpenFile;
  auto multiple = bool_arg(args, "multiple", "open", false);
  if (!multiple) return fail(multiple.error());
  request.multiple = *multiple;
  return request;
}

// directory and multiple are not read here. multiple stays false, so handle answers a save with a
// single path.
Result<FileDialogRequest> parse_save_request(const json& args) {
  FileDialogRequest request;
  if (auto common = common_file_args(args, "save", request); !common) return fail(common.error());
  request.mode = FileDialogRequest::Mode::Save;
  return request;
}

std::string extension_pattern(std::string_view extension) {
  // Must come before the loop, which would turn it into "*.[*]" and match only names ending in
  // ".*".
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (const char c : extension) {
    // Only ASCII letters have two forms here; digits and the bytes of non-ASCII characters are the
    // same in both and are copied as they are. So "Mp3" becomes "*.[mM][pP]3".
    const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (lower != upper) {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Taken literally, as a one-character class.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::unique_ptr<Plugin> make_dialog_plugin() {
  return std::make_unique<DialogPlugin>();
}

}  // namespace tavrix::shell
