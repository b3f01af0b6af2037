/*
 * Copies one regular file onto a target name by writing a temporary file in the target's folder
 * and renaming it into place, so the name shows either the old content or the complete new one.
 * copy_file_replacing vets the source, clears leftovers, streams the data into a FolderTemp, syncs
 * it, settles its mode and renames it. Work on the target goes through one open folder descriptor,
 * so checks, temporary file and rename concern the same folder even if its path changes meanwhile.
 * A failure before the rename leaves the FolderTemp destructor to remove the temporary file.
 */
#include "platform/file_copy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <random>
#include <string_view>

#include "platform/linux/unique_fd.hpp"
#include "platform/thread.hpp"

namespace tavrix::platform {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;
using Copy = std::expected<void, FileCopyError>;

constexpr std::size_t kBlock = 65'536;
// random_tag writes this many characters and is_leftover_name demands exactly as many; leftovers
// are recognised only while both use the same length and alphabet.
constexpr std::size_t kTagLength = 6;
constexpr int kFreshNameAttempts = 100;
constexpr std::string_view kTagChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::unexpected<FileCopyError> io_failure(int errnum) {
  return std::unexpected(FileCopyError{FileCopyError::Kind::Io, os_error_text(errnum)});
}
std::unexpected<FileCopyError> not_regular(const fs::path& path) {
  return std::unexpected(FileCopyError{FileCopyError::Kind::NotRegular, path.string()});
}

std::string random_tag() {
  // One engine per thread, seeded on first use, so no lock is needed. Uniqueness is not promised
  // here: FolderTemp::create retries on a name that is taken.
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kTagChars.size() - 1);
  std::string tag(kTagLength, ' ');
  for (char& c : tag) c = kTagChars[pick(engine)];
  return tag;
}

// The temporary name prefix of copies onto name.
std::string temp_prefix(const std::string& name) {
  return "." + name + ".";
}

// True for the prefix followed by exactly one tag. With prefix ".a.txt." (7 characters),
// ".a.txt.Xy12Zz" has 13 and matches; ".a.txt.Xy12Z" is too short, and ".a.txt.Xy-2Zz" holds a
// character outside the alphabet.
bool is_leftover_name(std::string_view entry, const std::string& prefix) {
  if (entry.size() != prefix.size() + kTagLength || !entry.starts_with(prefix)) return false;
  return entry.substr(prefix.size()).find_first_not_of(kTagChars) == std::string_view::npos;
}

// The umask, which the process cannot read without changing it (and racing other threads).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value is octal text after blanks, which stoul skips: "0022" becomes 022, that is 18 in
    // decimal.
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  // Reached when the status file cannot be read or has no Umask line.
  return 022;
}

// What stands at name: nothing, or a regular file (its metadata); anything else is refused.
std::expected<std::optional<struct stat>, FileCopyError> regular_or_nothing(int folder, const std::string& name,
                                                                            const fs::path& shown) {
  struct stat info {};
  // The link itself is examined, not what it points to, so a symbolic link at the target fails the
  // regular-file test below and is refused.
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return io_failure(errno);
  }
  if (!S_ISREG(info.st_mode)) return not_regular(shown);
  return info;
}

// Best effort: a failure here is not reported and does not stop the copy.
void remove_leftovers(int folder, const std::string& name) {
  // closedir closes the descriptor that fdopendir took over, so a duplicate is handed in and the
  // caller's stays open. Duplicates share one read position, which is why the listing is rewound
  // first.
  const int listing = ::dup(folder);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  ::rewinddir(dir);
  const std::string prefix = temp_prefix(name);
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_leftover_name(entry->d_name, prefix)) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A matching name is not enough: the entry must also be a regular file owned by the effective
    // user.
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(dir);
}

// A temporary file created exclusively in the folder, removed again unless renamed into place.
class FolderTemp {
 public:
  static std::expected<FolderTemp, FileCopyError> create(int folder, const std::string& name) {
    // Only a taken name is worth another tag; any other error would come again and is returned at
    // once.
    for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
      std::string temp = temp_prefix(name) + random_tag();
      // Private while written; its final mode comes once it is whole.
      const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) return FolderTemp(folder, UniqueFd(fd), std::move(temp));
      if (errno != EEXIST) return io_failure(errno);
    }
    return io_failure(EEXIST);
  }
  // Empties the other object's name, so that only the new owner unlinks the file when it is
  // destroyed.
  FolderTemp(FolderTemp&& other) noexcept
      : folder_(other.folder_), fd_(std::move(other.fd_)), name_(std::exchange(other.name_, {})) {}
  FolderTemp& operator=(FolderTemp&&) = delete;
  ~FolderTemp() {
    if (name_.empty()) return;
    fd_.close();
    ::unlinkat(folder_, name_.c_str(), 0);
  }

  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }
  // Call only after the rename succeeded. The empty name tells the destructor that nothing is left
  // to remove.
  void renamed() { name_.clear(); }

 private:
  FolderTemp(int folder, UniqueFd fd, std::string name) : folder_(folder), fd_(std::move(fd)), name_(std::move(name)) {}
  // Borrowed, not owned: the folder descriptor must stay open until this object is gone, because
  // the destructor unlinks through it.
  int folder_;
  UniqueFd fd_;
  std::string name_;
};

Copy stream(int from, int to, std::uint64_t max_bytes) {
  std::array<char, kBlock> buffer{};
  std::uint64_t total = 0;
  while (true) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return io_failure(errno);
    }
    if (got == 0) return {};
    total += static_cast<std::uint64_t>(got);
    // Counts what was really read, since the source may grow after its size was checked. With a
    // limit of 100,000, the first full block passes at 65,536; a second makes 131,072 and fails
    // before it is written. Exactly the limit is allowed.
    if (total > max_bytes) return std::unexpected(FileCopyError{FileCopyError::Kind::TooLarge, {}});
    if (const int errnum = posix::write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      return io_failure(errnum);
    }
  }
}

}  // namespace

Copy copy_file_replacing(const fs::path& source, const fs::path& target, std::uint64_t max_bytes) {
  // Non-blocking: a pipe planted at the source must not hold the copy.
  UniqueFd input(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (input.get() < 0) return io_failure(errno);
  struct stat source_info {};
  if (::fstat(input.get(), &source_info) != 0) return io_failure(errno);
  if (!S_ISREG(source_info.st_mode)) return not_regular(source);
  if (static_cast<std::uint64_t>(source_info.st_size) > max_bytes) {
    return std::unexpected(FileCopyError{FileCopyError::Kind::TooLarge, {}});
  }
  // A bare name such as "a.txt" has an empty parent, which open would reject; "." stands for the
  // current folder.
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string name = target.filename().string();
  UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return io_failure(errno);
  // Refuses an unsuitable target before anything is deleted or copied.
  if (auto standing = regular_or_nothing(folder.get(), name, target); !standing)
    return std::unexpected(standing.error());
  remove_leftovers(folder.get(), name);

  auto temp = FolderTemp::create(folder.get(), name);
  if (!temp) return std::unexpected(temp.error());
  if (auto copied = stream(input.get(), temp->fd(), max_bytes); !copied) return copied;
  // The data must reach the disk before the rename, or a crash could leave the target name on an
  // incomplete file.
  if (::fsync(temp->fd()) != 0) return io_failure(errno);

  // Checked again at the last moment: what stands there now decides the mode.
  auto standing = regular_or_nothing(folder.get(), name, target);
  if (!standing) return std::unexpected(standing.error());
  const bool keep_mode = *standing && (*standing)->st_uid == ::geteuid();
  // A file of this user keeps its permission bits; otherwise the mode is that of a newly created
  // file, for example 0666 with umask 022 gives 0644.
  const mode_t mode = keep_mode ? ((*standing)->st_mode & 07777) : (0666 & ~current_umask());
  // Comes before fchmod because changing the group can clear the set-ID bits. The owner value -1
  // leaves the owner as it is, and a refused group change does not fail the copy.
  if (keep_mode) ::fchown(temp->fd(), static_cast<uid_t>(-1), (*standing)->st_gid);
  if (::fchmod(temp->fd(), mode) != 0) return io_failure(errno);
  if (::renameat(folder.get(), temp->name().c_str(), folder.get(), name.c_str()) != 0) return io_failure(errno);
  temp->renamed();
  ::fsync(folder.get());
  return {};
}

}  // namespace tavrix::platform
