/*
 * Takes one lock per distinct folder, keeps them in held_, and ties every backup record to one of
 * those locks. lock() must come first: it fetches the private state folder, sorts the folder
 * identities, acquires each lock and at once settles the record left under that identity. record()
 * then writes one JSON file per locked folder, and forget() deletes those files. A record that
 * forget() did not remove is what the next lock() of the same folder reads and acts on.
 */
#include "packages/install_folders.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "core/unicode_text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"
#include "platform/folders.hpp"

namespace tavrix::table_installer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStateFolder = "folder-state";

std::string shown(const fs::path& path) {
  return core::path_to_utf8(path);
}

std::string busy_text(const fs::path& folder, const FolderWait& wait) {
  // Rounded up to whole seconds: a limit of 1500 ms is shown as 2 s, the default 120000 ms as 120
  // s.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait.give_up_after).count();
  return "le dossier " + shown(folder) + " est pris par une autre installation ou désinstallation depuis " +
         std::to_string(seconds) + " s : réessayez quand elle sera finie";
}

// Puts one recorded older file back under its name, or removes it.
void settle(const Backup& backup) {
  // The outer result is the query's failure, the inner one an absent name; in both cases nothing
  // is touched.
  auto kept = platform::entry_state(backup.backup_path);
  if (!kept || !*kept) return;
  const platform::EntryState& state = **kept;
  if (!state.is_regular || !state.owned_by_user || state.device != backup.device || state.inode != backup.inode) {
    return;  // not the file this program set aside
  }
  std::error_code error;
  // With two links the content is still reachable under another name, so dropping the backup name
  // does not lose it; that is why only a single link is renamed back.
  auto standing = platform::entry_state(backup.final_path);
  if (standing && !*standing && state.links == 1) {
    fs::rename(backup.backup_path, backup.final_path, error);
    if (!error) return;
  }
  fs::remove(backup.backup_path, error);
}

// A missing, unreadable or malformed record gives an empty list: parse is told not to throw, and
// its discarded value is not an array.
std::vector<Backup> read_record(const fs::path& record, const fs::path& folder) {
  std::vector<Backup> out;
  auto text = platform::read_file_bytes(record);
  if (!text) return out;
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_array()) return out;
  for (const auto& item : json) {
    if (!item.is_object()) continue;
    const auto final_path = item.value("final", "");
    const auto backup_path = item.value("backup", "");
    if (final_path.empty() || backup_path.empty()) continue;
    out.push_back({folder, core::path_from_utf8(final_path), core::path_from_utf8(backup_path),
                   item.value("device", std::uint64_t{0}), item.value("inode", std::uint64_t{0})});
  }
  return out;
}

}  // namespace

std::string folder_wait_text(const fs::path& folder) {
  return "En attente : une autre installation ou désinstallation utilise " + shown(folder) + "…";
}

Result<LockedFolders> LockedFolders::lock(const std::vector<fs::path>& folders, const FolderWait& wait) {
  LockedFolders out;
  auto state = platform::app_private_dir(build::kIdentifier, kStateFolder);
  if (!state) return fail("impossible de verrouiller les dossiers : " + state.error());
  out.state_dir_ = *state;
  std::vector<std::pair<platform::FolderIdentity, fs::path>> found;
  for (const fs::path& folder : folders) {
    auto identity = platform::folder_identity(folder);
    if (!identity) continue;  // nothing there to work on
    // Two paths to one folder give equal identities; the first spelling is kept, and the same lock
    // is not requested twice.
    const bool seen = std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.first == *identity; });
    if (!seen) found.emplace_back(*identity, folder);
  }
  // Without a common order, one caller holding A and wanting B could block another holding B and
  // wanting A until both time out.
  std::sort(found.begin(), found.end());
  for (const auto& [identity, folder] : found) {
    // The limits start afresh for each folder, so two busy folders can together take almost twice
    // give_up_after.
    platform::LockWait lock_wait{wait.notice_after, wait.give_up_after, nullptr};
    if (wait.on_waiting) lock_wait.on_waiting = [&, folder = folder] { wait.on_waiting(folder_wait_text(folder)); };
    auto lock = platform::FolderLock::acquire(out.state_dir_, identity, lock_wait);
    if (!lock) {
      if (lock.error().timed_out) return fail(busy_text(folder, wait));
      return fail("impossible de verrouiller le répertoire " + shown(folder) + " : " + lock.error().text);
    }
    out.held_.push_back({folder, identity, std::move(*lock)});
    const fs::path record = out.record_path(out.held_.back());
    // Read only once the lock is held; earlier, the record could belong to an installation still
    // at work.
    for (const Backup& backup : read_record(record, folder)) settle(backup);
    std::error_code ignored;
    fs::remove(record, ignored);
  }
  return out;
}

fs::path LockedFolders::record_path(const Held& held) const {
  return state_dir_ / (held.identity.key() + ".backups");
}

// Compares identities, not path texts, so another spelling of a locked folder is found too. The
// pointer leads into held_ and holds only while that vector is unchanged.
const LockedFolders::Held* LockedFolders::holder_of(const fs::path& folder) const {
  auto identity = platform::folder_identity(folder);
  if (!identity) return nullptr;
  for (const Held& held : held_) {
    if (held.identity == *identity) return &held;
  }
  return nullptr;
}

Status LockedFolders::record(const std::vector<Backup>& backups) {
  // Grouped first so that each record file is written once, with its whole list. A backup in a
  // folder that is not locked fails here, before any file is written.
  std::map<const Held*, nlohmann::json> records;
  for (const Backup& backup : backups) {
    const Held* held = holder_of(backup.folder);
    if (held == nullptr) return fail("impossible de verrouiller le répertoire " + shown(backup.folder));
    auto& list = records.try_emplace(held, nlohmann::json::array()).first->second;
    list.push_back({{"final", shown(backup.final_path)},
                    {"backup", shown(backup.backup_path)},
                    {"device", backup.device},
                    {"inode", backup.inode}});
  }
  for (const auto& [held, list] : records) {
    // Bytes that are not valid UTF-8 are replaced; the default handler would throw.
    const std::string text = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (auto written = platform::write_file_atomically(record_path(*held), text); !written) return written;
  }
  return {};
}

// Only the record files go; the locks stay held as long as this object lives.
void LockedFolders::forget() {
  for (const Held& held : held_) {
    std::error_code ignored;
    fs::remove(record_path(held), ignored);
  }
}

}  // namespace tavrix::table_installer
