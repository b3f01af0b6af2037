// HKEY_CURRENT_USER as one JSON file under the XDG config folder, shared by every part of the
// program that writes the registry. Each change reads the file, edits the tree and replaces the
// file through a temporary one, under a lock that other processes honour too.
#include "platform/registry.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "platform/file_read.hpp"
#include "platform/folders.hpp"
#include "platform/thread.hpp"

namespace tavrix::platform::registry {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// load() accepts this number alone, so raising it makes existing files count as unreadable and
// start empty unless load() learns to convert them.
constexpr int kStoreVersion = 1;
constexpr std::string_view kLogTarget = "tavrix_desktop_lib::platform";
// Written into the file for a human reader; load() does not check it.
constexpr std::string_view kHive = "HKEY_CURRENT_USER";

// One node of the tree, owning everything below it. Vectors keep values and subkeys in the order
// they were added, and lookups scan them in turn. The root has an empty name.
struct Key {
  std::string name;
  std::vector<std::pair<std::string, Value>> values;
  std::vector<Key> subkeys;
};

// Ignores case for ASCII letters alone, so "Run" equals "RUN", while bytes outside A-Z must match
// exactly. Lookups of keys and values go through here; a plain == would allow two entries that
// differ just in case.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Splits at backslashes: "A\B" gives {"A", "B"}. An empty path gives no parts and stands for the
// hive itself.
Result<std::vector<std::string>> split_key(std::string_view path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    const auto end = path.find('\\', start);
    const auto part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Refuses a leading, trailing or doubled backslash, since each leaves an empty part: "A\" ends
    // with one. A part may have 255 bytes, not 256.
    if (part.empty() || part.size() > 255) return fail("invalid registry key name: " + std::string(path));
    parts.emplace_back(part);
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The pointer leads into key.subkeys, so adding or erasing a child there can invalidate it.
Key* find_child(Key& key, std::string_view name) {
  for (auto& child : key.subkeys) {
    if (same_name(child.name, name)) return &child;
  }
  return nullptr;
}

// Never creates anything: null as soon as one part is missing. No parts give the root itself.
Key* find_key(Key& root, const std::vector<std::string>& parts) {
  Key* key = &root;
  for (const auto& part : parts) {
    key = find_child(*key, part);
    if (!key) return nullptr;
  }
  return key;
}

// Walks like find_key but adds the missing parts. changed is set when a key is added and otherwise
// left as it was, so one flag can gather several edits.
Key& create_key(Key& root, const std::vector<std::string>& parts, bool& changed) {
  Key* key = &root;
  for (const auto& part : parts) {
    Key* child = find_child(*key, part);
    if (!child) {
      // Growing this vector may move the siblings but not key itself, which lives in its parent's
      // vector, so the walk can go on from back().
      key->subkeys.push_back(Key{part, {}, {}});
      child = &key->subkeys.back();
      changed = true;
    }
    key = child;
  }
  return *key;
}

// Replaces the value of that name or appends a new one. A replaced value keeps the spelling of its
// first write. Another type counts as a change too, because the variant comparison looks at the
// type before the data.
void put_value(Key& key, std::string_view name, const Value& value, bool& changed) {
  for (auto& [existing, stored] : key.values) {
    if (same_name(existing, name)) {
      changed = changed || stored != value;
      stored = value;
      return;
    }
  }
  key.values.emplace_back(std::string(name), value);
  changed = true;
}

// Turns a key and, by recursion, its subkeys into JSON. Values and subkeys are arrays of objects
// rather than objects keyed by name, which keeps their order. key_from_json reads the same shape,
// so the two must change together.
ordered_json key_to_json(const Key& key, bool root) {
  ordered_json out = ordered_json::object();
  if (!root) out["name"] = key.name;
  ordered_json values = ordered_json::array();
  for (const auto& [name, value] : key.values) {
    ordered_json item;
    item["name"] = name;
    if (const auto* text = std::get_if<std::string>(&value)) {
      item["type"] = "REG_SZ";
      item["data"] = *text;
    } else {
      item["type"] = "REG_DWORD";
      item["data"] = std::get<std::uint32_t>(value);
    }
    values.push_back(std::move(item));
  }
  out["values"] = std::move(values);
  ordered_json subkeys = ordered_json::array();
  for (const auto& child : key.subkeys) subkeys.push_back(key_to_json(child, false));
  out["subkeys"] = std::move(subkeys);
  return out;
}

// Strict on purpose of the caller: the first malformed key or value at any depth fails the whole
// tree, so load() never works with half of it.
Result<Key> key_from_json(const ordered_json& in, bool root) {
  if (!in.is_object()) return fail("a key is not an object");
  Key key;
  if (!root) {
    const auto name = in.find("name");
    if (name == in.end() || !name->is_string() || name->get<std::string>().empty()) return fail("a key has no name");
    key.name = name->get<std::string>();
  }
  const auto values = in.find("values");
  const auto subkeys = in.find("subkeys");
  if (values == in.end() || !values->is_array() || subkeys == in.end() || !subkeys->is_array()) {
    return fail("a key lacks its values or subkeys");
  }
  for (const auto& item : *values) {
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string() || !item.contains("type") ||
        !item.contains("data")) {
      return fail("a value is malformed");
    }
    const auto name = item["name"].get<std::string>();
    const auto& data = item["data"];
    if (item["type"] == "REG_SZ" && data.is_string()) {
      // A REG_DWORD must be an unsigned integer of at most 32 bits: 4294967295 passes, while
      // 4294967296, -1 and 1.5 are refused instead of being cut to fit.
      key.values.emplace_back(name, data.get<std::string>());
    } else if (item["type"] == "REG_DWORD" && data.is_number_unsigned() && data.get<std::uint64_t>() <= 0xFFFFFFFFu) {
      key.values.emplace_back(name, static_cast<std::uint32_t>(data.get<std::uint64_t>()));
    } else {
      return fail("a value has an unknown type or data");
    }
  }
  for (const auto& item : *subkeys) {
    auto child = key_from_json(item, false);
    if (!child) return child;
    key.subkeys.push_back(std::move(*child));
  }
  return key;
}

// Holds the process-wide mutex and the file lock for one read-modify-write.
class StoreLock {
 public:
  // Takes the mutex first, then the file lock, and waits for both. On an early return the local
  // lock's destructor gives back what was taken so far.
  static Result<StoreLock> take(const fs::path& file) {
    StoreLock lock(mutex());
    if (auto made = create_private_dirs(file.parent_path()); !made) {
      return fail("cannot create the registry folder " + file.parent_path().string() + ": " + made.error());
    }
    // The lock has a file of its own because save() replaces the store by rename: a lock on the
    // store would stay with the old file, and the next process would lock the new one.
    const fs::path lock_file = file.string() + ".lock";
    lock.fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock.fd_ < 0) return fail("cannot open " + lock_file.string() + ": " + os_error_text(errno));
    while (::flock(lock.fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return fail("cannot lock " + lock_file.string() + ": " + os_error_text(errno));
    }
    return lock;
  }
  StoreLock(StoreLock&& other) noexcept : guard_(std::move(other.guard_)), fd_(std::exchange(other.fd_, -1)) {}
  StoreLock& operator=(StoreLock&&) = delete;
  // Closing the descriptor drops the file lock. This body runs before guard_ is destroyed, so the
  // mutex is released last. A moved-from lock holds -1 and closes nothing.
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  explicit StoreLock(std::mutex& mutex) : guard_(mutex) {}
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  std::unique_lock<std::mutex> guard_;
  int fd_ = -1;
};

// The store's bytes; none when there is no file. Something else at the path (a folder) is an
// error, so that it is reported instead of read as an empty store and overwritten.
Result<std::optional<std::string>> read_store_text(const fs::path& file) {
  auto input = InputFile::open(file);
  if (!input) {
    std::error_code ignored;
    // symlink_status does not follow links, so a link to nowhere counts as something at the path
    // and is reported, not taken for a missing store.
    if (!fs::exists(fs::symlink_status(file, ignored))) return std::optional<std::string>{};
    return fail("cannot read the registry store " + file.string() + ": " + input.error());
  }
  std::string text;
  std::array<std::byte, 64 * 1024> buffer{};
  for (;;) {
    auto got = input->read(buffer);
    if (!got) return fail("cannot read the registry store " + file.string() + ": " + got.error());
    if (*got == 0) return std::optional<std::string>{std::move(text)};
    text.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

// A missing file is an empty hive; a corrupt one is reported and treated as empty.
Result<Key> load(const fs::path& file) {
  // A read error is passed on, unlike corrupt content: with_store then stops before the edit and
  // leaves the file as it is.
  auto read = read_store_text(file);
  if (!read) return fail(read.error());
  if (!*read) return Key{};
  const std::string& text = **read;
  std::string problem;
  // With exceptions turned off, a syntax error yields a discarded value, which the next line
  // tests.
  const auto doc = ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    problem = "not a JSON object";
  } else if (!doc.contains("version") || doc["version"] != kStoreVersion) {
    problem = "unknown version";
  } else if (!doc.contains("root")) {
    problem = "no root key";
  } else if (auto root = key_from_json(doc["root"], true)) {
    return std::move(*root);
  } else {
    problem = root.error();
  }
  log::warn(kLogTarget,
            "[registry] " + file.string() + " is unreadable (" + problem + "); starting with an empty store");
  return Key{};
}

// write may take just a part of the bytes, so the loop drops what was written and goes on until
// nothing is left; a signal repeats the call.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

// Writes the whole tree to a temporary file and renames it over the store, so a reader sees the
// old content or the new, never a mixture. The caller must hold the StoreLock, as the temporary
// name is fixed.
Status save(const fs::path& file, const Key& root) {
  ordered_json doc;
  doc["version"] = kStoreVersion;
  doc["hive"] = kHive;
  doc["root"] = key_to_json(root, true);
  // Text that is not valid UTF-8 gets replacement characters; the default handler would throw
  // here.
  const std::string text = doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
  // In the same folder, because rename works just within one file system. HKCU.json gives
  // .HKCU.json.tmp.
  const fs::path temp = file.parent_path() / ("." + file.filename().string() + ".tmp");
  // The cause is passed as finished text, so unlink cannot overwrite the errno it was made from.
  const auto failed = [&](const std::string& cause) -> Status {
    ::unlink(temp.c_str());
    return fail("cannot write the registry store " + file.string() + ": " + cause);
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failed(os_error_text(errno));
  auto wrote = write_all(fd, text);
  // The data must be on disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (wrote && ::fsync(fd) != 0) wrote = fail(os_error_text(errno));
  ::close(fd);
  if (!wrote) return failed(wrote.error());
  if (::rename(temp.c_str(), file.c_str()) != 0) return failed(os_error_text(errno));
  return {};
}

// Runs one edit on a freshly loaded tree, with the lock held from before the load until after the
// save. Reads come through here too and simply leave changed false. The edit must not call another
// function that uses the store: the mutex is not recursive.
template <class Edit>
auto with_store(Edit&& edit) -> decltype(edit(std::declval<Key&>(), std::declval<bool&>())) {
  auto file = store_location();
  if (!file) return fail(file.error());
  auto lock = StoreLock::take(*file);
  if (!lock) return fail(lock.error());
  auto loaded = load(*file);
  if (!loaded) return fail(loaded.error());
  Key root = std::move(*loaded);
  bool changed = false;
  auto result = edit(root, changed);
  // result tests for success, not for the value inside, so a Result<bool> holding false passes. A
  // failed edit is not saved, whatever it did to the tree.
  if (result && changed) {
    if (auto saved = save(*file, root); !saved) return fail(saved.error());
  }
  return result;
}

}  // namespace

Result<fs::path> store_location() {
  // The registry belongs to the user, not to one application: its own folder in the config home.
  auto folder = app_data_dir("tavrix-winreg");
  if (!folder) return fail(folder.error());
  return *folder / "HKCU.json";
}

// Checks every key before the store is touched, so one bad key means nothing is written. The rest
// is one load and at most one save; if two writes name the same value, the later one wins.
Status set_values(std::span<const Write> writes) {
  std::vector<std::vector<std::string>> paths;
  for (const auto& write : writes) {
    auto parts = split_key(write.key);
    if (!parts) return fail(parts.error());
    paths.push_back(std::move(*parts));
  }
  return with_store([&](Key& root, bool& changed) -> Status {
    // An unchanged store is not rewritten.
    for (std::size_t i = 0; i < writes.size(); ++i) {
      put_value(create_key(root, paths[i], changed), writes[i].name, writes[i].value, changed);
    }
    return {};
  });
}

Status set_string(std::string_view key, std::string_view name, std::string_view value) {
  const Write write{std::string(key), std::string(name), std::string(value)};
  return set_values(std::span(&write, 1));
}

Status set_dword(std::string_view key, std::string_view name, std::uint32_t value) {
  const Write write{std::string(key), std::string(name), value};
  return set_values(std::span(&write, 1));
}

// Empty when either the key or the value is missing; an error means a bad key name or a store that
// could not be used.
Result<std::optional<Value>> get_value(std::string_view key, std::string_view name) {
  auto parts = split_key(key);
  if (!parts) return fail(parts.error());
  return with_store([&](Key& root, bool&) -> Result<std::optional<Value>> {
    Key* found = find_key(root, *parts);
    if (!found) return std::nullopt;
    for (const auto& [existing, value] : found->values) {
      if (same_name(existing, name)) return value;
    }
    return std::nullopt;
  });
}

// Keeps three outcomes apart: the text, empty for a missing value, and an error for a value of
// another type.
Result<std::optional<std::string>> get_string(std::string_view key, std::string_view name) {
  auto value = get_value(key, name);
  if (!value) return fail(value.error());
  if (!*value) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&**value)) return *text;
  return fail("registry value " + std::string(name) + " of " + std::string(key) + " is not a REG_SZ");
}

Result<std::optional<std::uint32_t>> get_dword(std::string_view key, std::string_view name) {
  auto value = get_value(key, name);
  if (!value) return fail(value.error());
  if (!*value) return std::nullopt;
  if (const auto* number = std::get_if<std::uint32_t>(&**value)) return *number;
  return fail("registry value " + std::string(name) + " of " + std::string(key) + " is not a REG_DWORD");
}

Result<bool> key_exists(std::string_view key) {
  auto parts = split_key(key);
  if (!parts) return fail(parts.error());
  return with_store([&](Key& root, bool&) -> Result<bool> { return find_key(root, *parts) != nullptr; });
}

// True if a key was removed, false if there was none. Its subkeys go with it, since each key owns
// those below.
Result<bool> delete_tree(std::string_view key) {
  auto parts = split_key(key);
  if (!parts) return fail(parts.error());
  if (parts->empty()) return fail("the registry hive itself cannot be deleted");
  return with_store([&](Key& root, bool& changed) -> Result<bool> {
    // Copied because pop_back destroys the string. "A\B" leaves {"A"} as the parent to search; "A"
    // leaves no parts, which is the root.
    const std::string last = parts->back();
    parts->pop_back();
    Key* parent = find_key(root, *parts);
    if (!parent) return false;
    const auto child = std::ranges::find_if(parent->subkeys, [&](const Key& k) { return same_name(k.name, last); });
    if (child == parent->subkeys.end()) return false;
    parent->subkeys.erase(child);
    changed = true;
    return true;
  });
}

namespace {

// The stand-in fails only where the store cannot be saved or a name is unusable; it reports
// those as Windows would: ERROR_INVALID_NAME and ERROR_ACCESS_DENIED.
std::string win32_status(std::uint32_t code) {
  return "WIN32_ERROR(" + std::to_string(code) + ")";
}

}  // namespace

Status write_hkcu_dwords(std::string_view key, std::span<const std::pair<std::string, std::uint32_t>> values) {
  const std::string shown(key);
  auto parts = split_key(key);
  if (!parts) return fail("cannot open HKCU\\" + shown + ": " + win32_status(123));
  // Each value is its own store update so that a failure leaves the values after it unwritten.
  const auto opened = with_store([&](Key& root, bool& changed) -> Status {
    // Done even when there are no values, so the key exists after a successful call.
    create_key(root, *parts, changed);
    return {};
  });
  if (!opened) return fail("cannot open HKCU\\" + shown + ": " + win32_status(5));
  for (const auto& [name, data] : values) {
    const auto wrote = with_store([&](Key& root, bool& changed) -> Status {
      // The key is looked up again, since each update loads a new tree and another process may
      // have deleted the key in between.
      put_value(create_key(root, *parts, changed), name, Value(data), changed);
      return {};
    });
    if (!wrote) return fail("cannot write HKCU\\" + shown + "\\" + name + ": " + win32_status(5));
  }
  return {};
}

}  // namespace tavrix::platform::registry
