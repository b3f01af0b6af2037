#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "platform/file_io.hpp"
#include "platform/linux/unique_fd.hpp"
#include "platform/thread.hpp"

namespace tavrix::platform {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;

// The kernel's own limit of links in one lookup.
constexpr int kMaxLinks = 40;
constexpr int kFreshNameAttempts = 100;

std::string random_tag() {
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
  std::string tag(6, ' ');
  for (char& c : tag) c = kChars[pick(engine)];
  return tag;
}

fs::path folder_of(const fs::path& file) {
  return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

// The rename itself is durable only once the folder is flushed.
void flush_folder(const fs::path& file) {
  UniqueFd folder(::open(folder_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
}

// A temporary file created exclusively beside a file; removed again unless renamed into place.
class TempFile {
 public:
  // mode is the creation mode, which the umask narrows. With a suffix the name is fixed and a
  // file of that name left by an earlier run is removed first; otherwise the name is fresh.
  static Result<TempFile> create(const fs::path& file, std::string_view suffix, mode_t mode) {
    const std::string name = file.filename().string();
    const int attempts = suffix.empty() ? kFreshNameAttempts : 2;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      const fs::path temp =
          file.parent_path() / (suffix.empty() ? "." + name + "." + random_tag() : name + std::string(suffix));
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) return TempFile(UniqueFd(fd), temp);
      if (errno != EEXIST) return fail(os_error_text(errno));
      if (!suffix.empty() && ::unlink(temp.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
    }
    return fail(os_error_text(EEXIST));
  }

  TempFile(TempFile&& other) noexcept : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})) {}
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    if (path_.empty()) return;
    fd_.close();
    ::unlink(path_.c_str());
  }

  // Gives the file the owner (where the process may) and the mode of another one.
  Status take_owner_and_mode(const struct stat& of) const {
    // Only root may give a file away; an owner may still pass it to one of its groups.
    if (::fchown(fd_.get(), of.st_uid, of.st_gid) != 0 && ::fchown(fd_.get(), static_cast<uid_t>(-1), of.st_gid) != 0) {
      // Best effort: the new file then belongs to this process.
    }
    if (::fchmod(fd_.get(), of.st_mode & 07777) != 0) return fail(os_error_text(errno));
    return {};
  }

  // Writes the bytes, puts them on the disk where asked and closes the file.
  Status fill(std::string_view bytes, Durability durability = Durability::Flushed) {
    if (const int errnum = posix::write_all(fd_.get(), bytes)) return fail(os_error_text(errnum));
    if (durability == Durability::Flushed && ::fsync(fd_.get()) != 0) return fail(os_error_text(errno));
    if (const int errnum = fd_.close()) return fail(os_error_text(errnum));
    return {};
  }

  Status rename_over(const fs::path& file, Durability durability = Durability::Flushed) {
    if (::rename(path_.c_str(), file.c_str()) != 0) return fail(os_error_text(errno));
    path_.clear();
    if (durability == Durability::Flushed) flush_folder(file);
    return {};
  }

  Result<bool> rename_if_absent(const fs::path& file) {
    auto renamed = rename_no_replace(path_, file);
    if (renamed && *renamed) {
      path_.clear();
      flush_folder(file);
    }
    return renamed;
  }

 private:
  TempFile(UniqueFd fd, fs::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  UniqueFd fd_;
  fs::path path_;
};

// Where the bytes of a user's file go, and what is there now (nothing for a new file).
struct Target {
  fs::path file;
  std::optional<struct stat> existing;
};

Result<Target> resolve_links(const fs::path& path, ExistingFile rule) {
  fs::path at = path;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) {
      if (errno != ENOENT) return fail(os_error_text(errno));
      return Target{rule == ExistingFile::Overwrite ? at : path, std::nullopt};
    }
    if (!S_ISLNK(info.st_mode)) return Target{at, info};
    if (links == kMaxLinks) {
      // A loop leads nowhere either.
      if (rule == ExistingFile::Overwrite) return fail(os_error_text(ELOOP));
      return Target{path, std::nullopt};
    }
    std::error_code error;
    const fs::path next = fs::read_symlink(at, error);
    if (error) return fail(os_error_text(error));
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
}

// Non-blocking: a pipe with no reader is refused at once instead of holding the write for ever.
Status write_in_place(const fs::path& file, std::string_view bytes) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error_text(errno));
  if (const int errnum = posix::write_all(fd.get(), bytes)) return fail(os_error_text(errnum));
  if (const int errnum = fd.close()) return fail(os_error_text(errnum));
  return {};
}

}  // namespace

Status write_file_atomically(const fs::path& path, std::string_view bytes, Durability durability) {
  auto failed = [&](const std::string& cause) { return fail("cannot write " + path.string() + ": " + cause); };
  std::error_code error;
  fs::create_directories(folder_of(path), error);
  if (error) return failed(error.message());
  auto temp = TempFile::create(path, "", 0600);
  if (!temp) return failed(temp.error());
  if (auto filled = temp->fill(bytes, durability); !filled) return failed(filled.error());
  if (auto renamed = temp->rename_over(path, durability); !renamed) return failed(renamed.error());
  return {};
}

Status replace_user_file(const fs::path& path, std::string_view bytes, const UserFileWrite& how) {
  auto target = resolve_links(path, how.existing);
  if (!target) return fail(target.error());
  const auto& existing = target->existing;
  if (existing) {
    if (S_ISDIR(existing->st_mode)) return fail(os_error_text(EISDIR));
    // A device or a pipe is no file to replace: /dev/null stays /dev/null.
    if (!S_ISREG(existing->st_mode)) return write_in_place(target->file, bytes);
    if (how.existing == ExistingFile::Overwrite && ::faccessat(AT_FDCWD, target->file.c_str(), W_OK, AT_EACCESS) != 0) {
      return fail(os_error_text(errno));
    }
  }
  // Private until it has the old file's owner and mode; a new file gets what the umask gives.
  auto temp = TempFile::create(target->file, how.temp_suffix, existing ? 0600 : 0666);
  if (!temp) return fail(temp.error());
  if (existing) {
    if (auto taken = temp->take_owner_and_mode(*existing); !taken) return taken;
  }
  if (auto filled = temp->fill(bytes); !filled) return filled;
  return temp->rename_over(target->file);
}

Result<bool> create_user_file(const fs::path& path, std::string_view bytes, std::string_view temp_suffix) {
  auto temp = TempFile::create(path, temp_suffix, 0666);
  if (!temp) return fail(temp.error());
  if (auto filled = temp->fill(bytes); !filled) return fail(filled.error());
  return temp->rename_if_absent(path);
}

}  // namespace tavrix::platform
