// MD5 digests of files and byte streams, and the process-wide MD5 cache of installed files.
// A digest text is 32 lower-case hexadecimal digits. Every digest is computed through one
// buffer of kMd5BlockSize bytes, whatever the input's size.
//
// The cache maps a path (exactly as the caller built it) to the length, last-write time and
// digest of the file when it was hashed or installed; an entry answers only while the file's
// length and last-write time are both unchanged. The lock is never held during file-system
// calls. If an operation fails while holding it, the cache stays unusable for the rest of the
// process: lookups miss, stores and removals do nothing, and hashing still works.
// Thread-safe. A same-length rewrite within one tick of the file system's clock keeps its
// time and so is not seen; that is the price of trusting length and time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/byte_reader.hpp"
#include "core/guarded.hpp"
#include "core/result.hpp"
#include "platform/file_read.hpp"

namespace tavrix::file_hash {

inline constexpr std::string_view kLogTarget = "tavrix_desktop_lib::file_hash";
inline constexpr std::size_t kMd5BlockSize = 1'048'576;

// An MD5 state fed piece by piece (for bytes that are hashed while they go somewhere else);
// failures of the library itself are bugs and throw.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(Md5Stream&&) noexcept;
  Md5Stream& operator=(Md5Stream&&) noexcept;

  void update(const std::byte* data, std::size_t size);
  // The digest text of everything fed so far; the state is spent afterwards.
  std::string finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Reads the stream to its end in blocks of up to kMd5BlockSize bytes and releases it; a read
// error ends the call with that error, without retry.
Result<std::string> md5_reader(std::unique_ptr<core::ByteReader> stream);

// Opens the file for reading (not locking out other readers or writers) and digests it the
// same way; an open or read error is returned unchanged (a folder fails on its first read).
Result<std::string> md5_file(const std::filesystem::path& path);

struct Md5CacheEntry {
  std::uint64_t length = 0;
  std::optional<platform::FileTime> modified;  // an entry without it never answers
  std::string digest;
};

class Md5Cache {
 public:
  using Hasher = std::function<Result<std::string>(const std::filesystem::path&)>;
  // Runs inside the lock just before each store; lets tests make a store fail.
  using StoreHook = std::function<void(const std::string& key)>;

  Md5Cache() = default;
  explicit Md5Cache(StoreHook before_store) : before_store_(std::move(before_store)) {}
  Md5Cache(const Md5Cache&) = delete;
  Md5Cache& operator=(const Md5Cache&) = delete;

  // Metadata, then the entry if it still answers (the file is not opened), else the hasher's
  // digest, stored only when the metadata read again afterwards is unchanged.
  Result<std::string> cached_md5_file(const std::filesystem::path& path, const Hasher& hasher = md5_file);
  // Records a digest for a file just put in place (trimmed, ASCII letters lowered); nothing
  // is recorded when the file's metadata cannot be read.
  void refresh(const std::filesystem::path& path, std::string_view digest);
  void purge(const std::filesystem::path& path);

  // The entry held for the path, if any (none as well while unusable).
  std::optional<Md5CacheEntry> entry(const std::filesystem::path& path);
  bool usable() const { return !entries_.is_poisoned(); }

 private:
  void store(const std::string& key, Md5CacheEntry entry);

  core::Guarded<std::unordered_map<std::string, Md5CacheEntry>> entries_;
  StoreHook before_store_;
};

// The one cache of the process, created empty on first use.
Md5Cache& process_md5_cache();

// The operations of the process cache.
Result<std::string> cached_md5_file(const std::filesystem::path& path);
void refresh_md5_cache_entry(const std::filesystem::path& path, std::string_view digest);
void purge_md5_cache(const std::filesystem::path& path);

}  // namespace tavrix::file_hash
