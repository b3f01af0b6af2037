/*
 * Keeps JSON key-value stores in memory for the page's windows and writes them to files in the app
 * data folder. StorePlugin::handle turns a rid into a shared Store; load and get_store hand out
 * the rids. A change raises the store's revision and queues it with Saver, whose thread calls
 * Store::save; a store is dirty while its revision differs from the one last saved. Locks nest in
 * one order: the store map, then a store's write mutex, then its data. At exit the saving thread
 * has to end before the remaining stores are written.
 */
#include "shell/store_plugin.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/guarded.hpp"
#include "core/json_nesting.hpp"
#include "core/log.hpp"
#include "platform/atomic_file.hpp"
#include "platform/folders.hpp"
#include "platform/thread.hpp"
#include "shell/permissions.hpp"
#include "shell/plugin_util.hpp"
#include "shell/resource_table.hpp"

namespace tavrix::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLogTarget = "tavrix_desktop_lib::shell";
constexpr std::chrono::milliseconds kDefaultAutoSave{100};
// The parser recurses; a corrupt file must not be able to exhaust the stack.
constexpr std::size_t kMaxFileDepth = 512;

std::string not_found_text(std::uint64_t rid) {
  return "unknown store resource id " + std::to_string(rid);
}

struct StoreData {
  ordered_json entries = ordered_json::object();
  std::uint64_t revision = 0;  // counts the changes made in memory
};

// One open store file. Path, name, defaults and delay are fixed by the first load. The entries
// have their own lock in data, while write_mutex_ covers the file and saved_revision_, so page
// calls need not wait for the disk.
class Store {
 public:
  Store(fs::path file, std::string page_name, ordered_json initial, std::optional<std::chrono::milliseconds> delay,
        LoadedStore loaded)
      : path(std::move(file)), name(std::move(page_name)), defaults(std::move(initial)), autosave(delay) {
    auto locked = data.lock_ignoring_poison();
    locked->entries = std::move(loaded.entries);
    // A store that started clean from a corrupt file is written at the first chance.
    if (loaded.problem) locked->revision = 1;
  }

  const fs::path path;
  const std::string name;
  const ordered_json defaults;
  const std::optional<std::chrono::milliseconds> autosave;
  core::Guarded<StoreData> data;

  // Writes the entries unless the file already holds this revision (force writes anyway).
  // Snapshots are taken under the write lock, so files are written in the order of the changes.
  Status save(bool force) {
    std::lock_guard writing(write_mutex_);
    ordered_json snapshot;
    std::uint64_t revision = 0;
    {
      // The data lock lasts only for the copy. If revision 5 is copied and a change makes it 6
      // during the write, saved_revision_ becomes 5 and the store stays dirty.
      auto locked = data.lock();
      if (!locked) return fail(locked.error().text());
      snapshot = (*locked)->entries;
      revision = (*locked)->revision;
    }
    if (!force && revision == saved_revision_) return {};
    if (auto written = write_store_file(path, snapshot); !written) return written;
    // Reached only after a successful write, so a failed one leaves the store dirty for a later
    // try.
    saved_revision_ = revision;
    return {};
  }

  bool dirty() {
    std::lock_guard writing(write_mutex_);
    auto locked = data.lock_ignoring_poison();
    return locked->revision != saved_revision_;
  }

  // Replaces the entries, dropping unsaved changes. Holding write_mutex_ keeps a save from
  // replacing the file between the read and the swap.
  Status reload() {
    std::lock_guard writing(write_mutex_);
    LoadedStore loaded = read_store_file(path, defaults);
    auto locked = data.lock();
    if (!locked) return fail(locked.error().text());
    (*locked)->entries = std::move(loaded.entries);
    ++(*locked)->revision;
    // After a clean read the store counts as saved: revision 4 with 3 saved becomes 5 with 5
    // saved. After a problem it is 5 with 3 saved, so it is dirty and a later save writes the
    // defaults.
    if (!loaded.problem) saved_revision_ = (*locked)->revision;
    return {};
  }

 private:
  std::mutex write_mutex_;
  // Starts level with a fresh StoreData, so a store loaded without a problem is clean.
  std::uint64_t saved_revision_ = 0;
};

using StorePtr = std::shared_ptr<Store>;

// Writes changed stores a short delay after their first unsaved change, on its own thread.
class Saver {
 public:
  ~Saver() { stop(); }

  void schedule(const StorePtr& store, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (!thread_.joinable()) {
      auto started = platform::spawn_named_thread("tavrix-store", 0, [this] { loop(); });
      if (!started) {
        // The change stays in memory; the next save or the exit writes it.
        log::warn(kLogTarget, "[store] cannot start the saving thread: " + started.error());
        return;
      }
      thread_ = std::move(*started);
    }
    // A store already waiting keeps its earlier turn: changes ride along, none waits longer.
    due_.emplace(store, Clock::now() + delay);
    // Wakes the loop even from a timed wait: a store due in 100 ms must cut short a wait of 5000
    // ms for another.
    changed_.notify_all();
  }

  // Ends the thread after the write in progress; stores still waiting are left to the caller.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      due_.clear();
      changed_.notify_all();
    }
    // Joined outside the lock, because after a write the loop has to take mutex_ again before it
    // can see stopping_.
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Sleeps until the earliest due time, then writes the stores whose time has come. Every wake-up
  // starts again at the top, so a spurious one does no harm.
  void loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (due_.empty()) {
        changed_.wait(lock);
        continue;
      }
      auto earliest = due_.begin()->second;
      for (const auto& [store, when] : due_) earliest = std::min(earliest, when);
      if (Clock::now() < earliest) {
        changed_.wait_until(lock, earliest);
        continue;
      }
      // The pointers in ready keep the stores alive even if the plug-in forgets them during the
      // write. They leave due_ beforehand, so a change made meanwhile gets a new turn.
      std::vector<StorePtr> ready;
      const auto now = Clock::now();
      for (auto it = due_.begin(); it != due_.end();) {
        if (it->second <= now) {
          ready.push_back(it->first);
          it = due_.erase(it);
        } else {
          ++it;
        }
      }
      lock.unlock();
      for (const auto& store : ready) {
        // A failed write is not queued again here; the store stays dirty, and its next change, a
        // save call or the exit tries again.
        if (auto saved = store->save(false); !saved) log::warn(kLogTarget, "[store] " + saved.error());
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  // Keyed by the store's pointer, so a store has at most one turn however many changes it gathers.
  std::map<StorePtr, Clock::time_point> due_;
  bool stopping_ = false;
  platform::Thread thread_;
};

// The outer Result carries a bad option; an empty inner optional means no automatic saving.
// Absent, null and true give 100 ms, false gives empty, and 250 gives 250 ms.
Result<std::optional<std::chrono::milliseconds>> autosave_option(const json& options) {
  const auto found = options.find("autoSave");
  if (found == options.end() || found->is_null()) return std::optional(kDefaultAutoSave);
  if (found->is_boolean()) {
    return found->get<bool>() ? std::optional(kDefaultAutoSave) : std::optional<std::chrono::milliseconds>();
  }
  const auto delay = non_negative_integer(*found);
  // The limit is one day: 86400000 passes and 86400001 is refused. A delay of 0 makes the store
  // due at once.
  if (delay && *delay <= 24ULL * 3600 * 1000) return std::optional(std::chrono::milliseconds(*delay));
  return fail(invalid_arg_text("load", "autoSave", "expected a boolean or a number of milliseconds"));
}

class StorePlugin final : public StoreFiles {
 public:
  std::string name() const override { return std::string(kStorePluginName); }

  // Returns true once the call is answered or its answer is under way. The operation is looked up
  // before rid is judged, so an unknown one gives false even with a bad rid.
  bool handle(App& app, PluginCall& call) override {
    if (call.op == "load") return load(app, call);
    if (call.op == "get_store") return get_store(app, call);
    const auto rid = resource_id_arg(call.args, "rid");
    using Handler = void (StorePlugin::*)(PluginCall&, const StorePtr&);
    static const std::map<std::string, Handler, std::less<>> kOps = {
        {"get", &StorePlugin::get},       {"set", &StorePlugin::set},       {"has", &StorePlugin::has},
        {"delete", &StorePlugin::remove}, {"clear", &StorePlugin::clear},   {"reset", &StorePlugin::reset},
        {"keys", &StorePlugin::keys},     {"values", &StorePlugin::values}, {"entries", &StorePlugin::entries},
        {"length", &StorePlugin::length}, {"reload", &StorePlugin::reload}, {"save", &StorePlugin::save},
        {"close", &StorePlugin::close},
    };
    const auto op = kOps.find(call.op);
    if (op == kOps.end()) return false;
    if (!rid) {
      call.responder->reject(invalid_arg_text(call.op, "rid", "expected a resource id"));
      return true;
    }
    const auto store = rids_.get(call.window_label, *rid);
    if (!store) {
      call.responder->reject(not_found_text(*rid));
      return true;
    }
    (this->*(op->second))(call, store);
    return true;
  }

  // Looks among the loaded stores first, then in the file; a missing file gives an empty object.
  // The map's lock ends before the file is read, and this path neither loads a store nor moves a
  // file.
  std::optional<ordered_json> current_entries(App& app, std::string_view name) override {
    auto path = resolve(app, name);
    if (!path) return std::nullopt;
    {
      auto stores = stores_.lock_ignoring_poison();
      if (const auto found = stores->find(*path); found != stores->end()) {
        auto locked = found->second->data.lock();
        if (!locked) return std::nullopt;
        return (*locked)->entries;
      }
    }
    auto file = read_store_object(*path);
    if (file.error) return std::nullopt;
    return file.object ? std::move(*file.object) : ordered_json::object();
  }

  // Stopping the saver drops its queue, so each loaded store is then written here if its revision
  // is unsaved, autosave or not. A failure is logged and the others still get their turn.
  void on_exit(App&) override {
    saver_.stop();
    auto stores = stores_.lock_ignoring_poison();
    for (const auto& [path, store] : *stores) {
      if (auto saved = store->save(false); !saved) log::warn(kLogTarget, "[store] " + saved.error());
    }
  }

 private:
  // Used by load, get_store and current_entries alike, so they accept the same names and find a
  // store under the same key.
  Result<fs::path> resolve(App& app, std::string_view name) {
    const FolderVars folders = app.folders();
    auto path = store_file_path(folders.app_data, name);
    if (!path) return path;
    // A symbolic link inside the app data folder must not lead the file elsewhere.
    if (!path_in_scope({"$APPDATA/**"}, *path, folders)) {
      return fail("store path must stay inside the app data folder: " + std::string(name));
    }
    return path;
  }

  bool load(App& app, PluginCall& call) {
    auto name = string_arg(call.args, "path", "load");
    // A bad path is carried over into options, so the one check below covers both and *name can be
    // used after it.
    auto options = name ? options_arg(call.args, "load") : Result<json>(fail(name.error()));
    if (!options) {
      call.responder->reject(options.error());
      return true;
    }
    const auto found_defaults = options->find("defaults");
    ordered_json defaults = ordered_json::object();
    if (found_defaults != options->end() && !found_defaults->is_null()) {
      if (!found_defaults->is_object()) {
        call.responder->reject(invalid_arg_text("load", "defaults", "expected an object"));
        return true;
      }
      defaults = ordered_json(*found_defaults);
    }
    auto autosave = autosave_option(*options);
    if (!autosave) {
      call.responder->reject(autosave.error());
      return true;
    }
    // The label, name and options are captured as copies, so the work does not depend on call once
    // handle has returned.
    answer_off_main_thread(call.responder, [this, &app, label = call.window_label, responder = call.responder,
                                            name = *name, defaults = std::move(defaults), autosave = *autosave] {
      auto path = resolve(app, name);
      if (!path) {
        responder->reject(path.error());
        return;
      }
      // One lock for finding, making and handing out, so that a store is never let go between.
      auto stores = stores_.lock_ignoring_poison();
      // For a new path this leaves a null entry, which must be filled before let_go_of_unheld
      // walks the map and dereferences the stores it finds unheld.
      StorePtr& store = (*stores)[*path];
      if (!store) {
        LoadedStore loaded = read_store_file(*path, defaults);
        if (loaded.problem) log::warn(kLogTarget, "[store] " + *loaded.problem);
        store = std::make_shared<Store>(*path, name, defaults, autosave, std::move(loaded));
        if (store->autosave && store->dirty()) saver_.schedule(store, *store->autosave);
      }
      // The rid comes before the sweep, or a new store would itself count as unheld and be
      // dropped. Adding it can also push out the window's oldest rid, whose store the sweep may
      // then let go.
      const auto rid = rids_.find_or_add(label, store);
      let_go_of_unheld(*stores);
      responder->resolve(rid);
    });
    return true;
  }

  // A store no window holds any more is written if it has to be and forgotten: a later load
  // reads its file again. What a window may hold is capped, so this caps what stays loaded.
  void let_go_of_unheld(std::map<fs::path, StorePtr>& stores) {
    // The caller holds the lock on stores_, so get_store cannot hand out a store while it is being
    // dropped.
    for (auto it = stores.begin(); it != stores.end();) {
      if (rids_.holds(it->second)) {
        ++it;
        continue;
      }
      // Written even with autosave off, since erasing would lose the changes. If the write fails,
      // the store stays in the map and the next load tries again.
      if (auto saved = it->second->save(false); !saved) {
        log::warn(kLogTarget, "[store] " + saved.error());
        ++it;
        continue;
      }
      it = stores.erase(it);
    }
  }

  bool get_store(App& app, PluginCall& call) {
    auto name = string_arg(call.args, "path", "get_store");
    if (!name) {
      call.responder->reject(name.error());
      return true;
    }
    answer_off_main_thread(call.responder,
                           [this, &app, label = call.window_label, responder = call.responder, name = *name] {
                             auto path = resolve(app, name);
                             if (!path) {
                               responder->reject(path.error());
                               return;
                             }
                             // Under the lock a load lets go of stores under.
                             auto stores = stores_.lock_ignoring_poison();
                             const auto found = stores->find(*path);
                             if (found == stores->end())
                               responder->resolve(nullptr);
                             else
                               responder->resolve(rids_.find_or_add(label, found->second));
                           });
    return true;
  }

  // Runs change on the entries; a change that returns true counts as one and is saved later.
  template <class Change>
  void change(PluginCall& call, const StorePtr& store, Change&& change_entries) {
    ordered_json answer;
    {
      auto locked = store->data.lock();
      if (!locked) {
        call.responder->reject(locked.error().text());
        return;
      }
      const bool changed = change_entries((*locked)->entries, answer);
      if (!changed) {
        call.responder->resolve(std::move(answer));
        return;
      }
      // Raised under the same lock as the change, so a snapshot cannot pair one state's entries
      // with another's number.
      ++(*locked)->revision;
    }
    // Without autosave the change stays in memory until a save call, the exit or let_go_of_unheld
    // writes it.
    if (store->autosave) saver_.schedule(store, *store->autosave);
    call.responder->resolve(std::move(answer));
  }

  template <class Read>
  void read(PluginCall& call, const StorePtr& store, Read&& read_entries) {
    auto locked = store->data.lock();
    if (!locked) {
      call.responder->reject(locked.error().text());
      return;
    }
    call.responder->resolve(read_entries((*locked)->entries));
  }

  // Rejects the call itself on a bad key; the callers then just return, so the call is answered
  // once.
  std::optional<std::string> key_arg(PluginCall& call) {
    auto key = string_arg(call.args, "key", call.op);
    if (key) return *key;
    call.responder->reject(key.error());
    return std::nullopt;
  }

  void get(PluginCall& call, const StorePtr& store) {
    const auto key = key_arg(call);
    if (!key) return;
    read(call, store, [&](const ordered_json& entries) {
      const auto found = entries.find(*key);
      // The flag tells a stored null, [null, true], from a missing key, [null, false].
      return found == entries.end() ? ordered_json::array({nullptr, false}) : ordered_json::array({*found, true});
    });
  }

  void set(PluginCall& call, const StorePtr& store) {
    const auto key = key_arg(call);
    if (!key) return;
    const auto value = call.args.find("value");
    if (value == call.args.end()) {
      call.responder->reject(invalid_arg_text("set", "value", "missing required key"));
      return;
    }
    // The value is copied before the lock is taken. Setting an equal value still raises the
    // revision.
    change(call, store, [&, value = ordered_json(*value)](ordered_json& entries, ordered_json&) {
      entries[*key] = value;
      return true;
    });
  }

  void has(PluginCall& call, const StorePtr& store) {
    const auto key = key_arg(call);
    if (!key) return;
    read(call, store, [&](const ordered_json& entries) { return ordered_json(entries.contains(*key)); });
  }

  void remove(PluginCall& call, const StorePtr& store) {
    const auto key = key_arg(call);
    if (!key) return;
    change(call, store, [&](ordered_json& entries, ordered_json& answer) {
      // Deleting a missing key answers false and leaves the revision alone, so it causes no write.
      const bool existed = entries.erase(*key) > 0;
      answer = existed;
      return existed;
    });
  }

  void clear(PluginCall& call, const StorePtr& store) {
    change(call, store, [](ordered_json& entries, ordered_json&) {
      // An empty object, not null, because read_store_object accepts nothing but an object when
      // the file is read back.
      entries = ordered_json::object();
      return true;
    });
  }

  void reset(PluginCall& call, const StorePtr& store) {
    change(call, store, [&](ordered_json& entries, ordered_json&) {
      entries = store->defaults;
      return true;
    });
  }

  void keys(PluginCall& call, const StorePtr& store) {
    read(call, store, [](const ordered_json& entries) {
      ordered_json out = ordered_json::array();
      for (const auto& [key, value] : entries.items()) out.push_back(key);
      return out;
    });
  }

  void values(PluginCall& call, const StorePtr& store) {
    read(call, store, [](const ordered_json& entries) {
      ordered_json out = ordered_json::array();
      for (const auto& [key, value] : entries.items()) out.push_back(value);
      return out;
    });
  }

  void entries(PluginCall& call, const StorePtr& store) {
    read(call, store, [](const ordered_json& entries) {
      ordered_json out = ordered_json::array();
      for (const auto& [key, value] : entries.items()) out.push_back(ordered_json::array({key, value}));
      return out;
    });
  }

  void length(PluginCall& call, const StorePtr& store) {
    read(call, store, [](const ordered_json& entries) { return ordered_json(entries.size()); });
  }

  void reload(PluginCall& call, const StorePtr& store) {
    answer_off_main_thread(call.responder, [this, store, responder = call.responder] {
      auto reloaded = store->reload();
      if (!reloaded) {
        responder->reject(reloaded.error());
        return;
      }
      // Dirty at this point means that the file had a problem or that a change came in after the
      // reload.
      if (store->autosave && store->dirty()) saver_.schedule(store, *store->autosave);
      responder->resolve(nullptr);
    });
  }

  void save(PluginCall& call, const StorePtr& store) {
    answer_off_main_thread(call.responder, [store, responder = call.responder] {
      // Forced, so the file is written even when this revision is already saved, for example after
      // someone deleted it. A turn still queued in Saver then finds nothing new to write.
      auto saved = store->save(true);
      if (saved)
        responder->resolve(nullptr);
      else
        responder->reject(saved.error());
    });
  }

  // The store itself stays open in the program, so that a later load sees its unsaved changes.
  void close(PluginCall& call, const StorePtr&) {
    rids_.remove(call.window_label, *resource_id_arg(call.args, "rid"));
    call.responder->resolve(nullptr);
  }

  Saver saver_;
  core::Guarded<std::map<fs::path, StorePtr>> stores_;
  ResourceTable<Store> rids_{kMaxStoresPerWindow};
};

}  // namespace

// Judges the text alone, without touching the disk. "app.json" and "sub/app.json" pass; an empty
// name, an absolute path and "sub/../app.json" are refused, though the last would end up inside
// the folder.
Result<fs::path> store_file_path(const fs::path& app_data, std::string_view name) {
  const fs::path relative(name);
  if (name.empty() || relative.has_root_path() || relative.has_root_name()) {
    return fail("store path must be relative to the app data folder: " + std::string(name));
  }
  for (const auto& part : relative) {
    if (part == "..") return fail("store path must stay inside the app data folder: " + std::string(name));
  }
  // Normalizing gives "./app.json" and "app.json" the same path, and so the same store. Names such
  // as "." and "sub/" leave no file name and fail the next check.
  const fs::path path = (app_data / relative).lexically_normal();
  if (!path.has_filename()) return fail("store path must name a file: " + std::string(name));
  return path;
}

StoreFileObject read_store_object(const fs::path& path) {
  StoreFileObject result;
  std::error_code error;
  const auto status = fs::status(path, error);
  // Tested before error, because status may set error for a missing file too, which is no failure
  // here.
  if (status.type() == fs::file_type::not_found) return result;
  if (error) {
    result.error = "cannot read " + path.string() + ": " + error.message();
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    result.error = "cannot read " + path.string();
    return result;
  }
  ordered_json file;
  // Text nested too deeply is not parsed and file stays null. Bad text, an empty file included,
  // comes back as a discarded value instead of an exception; both count as not_object.
  if (core::nesting_within(text, kMaxFileDepth)) file = ordered_json::parse(text, nullptr, false);
  if (file.is_discarded() || !file.is_object()) {
    result.error = path.string() + " is not a JSON object";
    result.not_object = true;
    return result;
  }
  result.object = std::move(file);
  return result;
}

LoadedStore read_store_file(const fs::path& path, const ordered_json& defaults) {
  LoadedStore loaded;
  loaded.entries = defaults.is_object() ? defaults : ordered_json::object();
  auto file = read_store_object(path);
  if (file.error && !file.not_object) {
    loaded.problem = *file.error + "; starting from the defaults";
    return loaded;
  }
  if (file.not_object) {
    fs::path aside = path;
    // Appends without a separator: app.json becomes app.json.corrupt. The rename replaces an
    // earlier file of that name, so only the latest is kept.
    aside += kCorruptStoreSuffix;
    std::error_code error;
    fs::rename(path, aside, error);
    loaded.problem = *file.error + "; starting from the defaults" +
                     (error ? " (cannot move it aside: " + error.message() + ")"
                            : " (the old file is kept as " + aside.filename().string() + ")");
    return loaded;
  }
  if (!file.object) return loaded;
  // Overlays top-level keys only: defaults {a:1, b:2} and file {b:3, c:4} give {a:1, b:3, c:4}. A
  // nested object from the file replaces the default one whole.
  for (auto& [key, value] : file.object->items()) loaded.entries[key] = std::move(value);
  return loaded;
}

std::string store_file_text(const ordered_json& entries) {
  // Invalid UTF-8 becomes the replacement character; the library's default handler would throw,
  // and the store could not be saved.
  return entries.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

Status write_store_file(const fs::path& path, const ordered_json& entries) {
  // A name such as "sub/app.json" needs its folder made before the file can be written.
  if (auto made = platform::create_private_dirs(path.parent_path()); !made) {
    return fail("cannot write " + path.string() + ": " + made.error());
  }
  return platform::write_file_atomically(path, store_file_text(entries));
}

std::unique_ptr<StoreFiles> make_store_plugin() {
  return std::make_unique<StorePlugin>();
}

// The cast gives null both for a null pointer and for a plug-in of this name that is not a
// StoreFiles.
StoreFiles* find_store_plugin(App& app) {
  return dynamic_cast<StoreFiles*>(app.plugin(kStorePluginName));
}

}  // namespace tavrix::shell
