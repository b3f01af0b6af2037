// Key-value store files such as app.json in the app data folder.
//
// Page operations, "plugin:store|<op>" (rid: the number load or get_store gave this window):
//   load      {path, options?: {defaults?: object, autoSave?: bool | ms}}  -> rid
//             path is a file name relative to the app data folder. The store starts as the
//             defaults overlaid by the file's entries. autoSave true (the default) writes the file
//             100 ms after the first unsaved change, a number sets that delay, false turns it off.
//             Loading a path already open answers the same store (its first defaults stay).
//   get_store {path}             -> rid or null (null while the program has not loaded it)
//   get       {rid, key}         -> [value or null, exists]
//   set       {rid, key, value}  -> null
//   has       {rid, key}         -> bool
//   delete    {rid, key}         -> bool (whether the key was there)
//   clear     {rid}              -> null (no keys at all)
//   reset     {rid}              -> null (back to the defaults)
//   keys / values / entries {rid} -> [key...] / [value...] / [[key, value]...]; length {rid} -> n
//   reload    {rid}              -> null (defaults overlaid by the file again)
//   save      {rid}              -> null, once the file is written
//   close     {rid}              -> null (the rid ends; the store stays loaded, changes still get written)
// A window holds at most kMaxStoresPerWindow stores: loading one more drops its oldest rid (as
// file handles go), and a store no window holds any more is written and let go.
// Every change is kept in memory at once; the file is written whole to a temporary file that is
// then renamed over it, so it is never half-written. Unsaved stores are written before the
// process exits or restarts, whatever autoSave says.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kStorePluginName = "store";
inline constexpr std::string_view kCorruptStoreSuffix = ".corrupt";
inline constexpr std::size_t kMaxStoresPerWindow = 64;

// The plug-in as the shell's own code sees it.
class StoreFiles : public Plugin {
 public:
  // The entries a page's store file holds now: the loaded store's, its unsaved changes
  // included, else the file's own. No value for a path outside the app data folder or a file
  // that is not one JSON object: the page's calls then load it as usual.
  virtual std::optional<nlohmann::ordered_json> current_entries(App& app, std::string_view name) = 0;
};

std::unique_ptr<StoreFiles> make_store_plugin();

// The application's store plug-in, or null when it has none.
StoreFiles* find_store_plugin(App& app);

// The store file a page's path names: a relative path inside the app data folder, without "..".
Result<std::filesystem::path> store_file_path(const std::filesystem::path& app_data, std::string_view name);

struct LoadedStore {
  nlohmann::ordered_json entries = nlohmann::ordered_json::object();
  // Why the file's entries were not used (the store then holds only the defaults).
  std::optional<std::string> problem;
};

// A store file's object as it is on disk: none when there is no file; an error when it cannot be
// read or is not one JSON object (not_object tells the two apart). Nothing is changed.
struct StoreFileObject {
  std::optional<nlohmann::ordered_json> object;
  std::optional<std::string> error;
  bool not_object = false;
};
StoreFileObject read_store_object(const std::filesystem::path& path);

// The defaults overlaid by the file's entries. A missing file gives the defaults; a file that is
// not one JSON object (truncated, garbage, a list...) is renamed to <name>.corrupt, so that
// the next save starts clean, and gives the defaults.
LoadedStore read_store_file(const std::filesystem::path& path, const nlohmann::ordered_json& defaults);

// The file's text: the entries as one indented JSON object.
std::string store_file_text(const nlohmann::ordered_json& entries);

// Replaces the file whole (temporary file, flush, rename).
Status write_store_file(const std::filesystem::path& path, const nlohmann::ordered_json& entries);

}  // namespace tavrix::shell
