/*
 * Computes MD5 digests as lowercase hex text and remembers them per path, so an unchanged file
 * need not be read again. Readers and files both feed digest_blocks, which drives one Md5Stream
 * from construction through updates to finish. Md5Cache keeps each digest with the file's length
 * and modification time, and a lookup is a hit when both still match. The free functions at the
 * end share one process-wide cache.
 */
#include "packages/file_hash.hpp"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "core/unicode_text.hpp"

namespace tavrix::file_hash {
namespace {

// One buffer serves the whole input, so memory use doesn't grow with its length. A read of 0 bytes
// means the end: short reads are fine, and empty input gives the digest of no bytes.
template <class Read>
Result<std::string> digest_blocks(Read&& read) {
  std::vector<std::byte> buffer(kMd5BlockSize);
  Md5Stream md5;
  while (true) {
    Result<std::size_t> got = read(std::span<std::byte>(buffer));
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) return md5.finish();
    md5.update(buffer.data(), *got);
  }
}

std::string cache_key(const std::filesystem::path& path) {
  return core::path_to_utf8(path);
}

// Folds ASCII letters only: " A7F0 " becomes "a7f0", the same form finish produces.
std::string normalised_digest(std::string_view digest) {
  std::string out(core::trim_white_space(digest));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

struct Md5Stream::Context {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> handle{EVP_MD_CTX_new()};
};

Md5Stream::Md5Stream() : context_(std::make_unique<Context>()) {
  if (!context_->handle || EVP_DigestInit_ex(context_->handle.get(), EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 is not available");
  }
}

Md5Stream::~Md5Stream() = default;
Md5Stream::Md5Stream(Md5Stream&&) noexcept = default;
Md5Stream& Md5Stream::operator=(Md5Stream&&) noexcept = default;

void Md5Stream::update(const std::byte* data, std::size_t size) {
  if (EVP_DigestUpdate(context_->handle.get(), data, size) != 1) throw std::runtime_error("MD5 update failed");
}

// Each byte gives two digits, high half first: 0xA7 splits into 10 and 7, so "a7". Finalising ends
// the context, so no update may follow.
std::string Md5Stream::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context_->handle.get(), digest, &size) != 1) throw std::runtime_error("MD5 final failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

Result<std::string> md5_reader(std::unique_ptr<core::ByteReader> stream) {
  return digest_blocks([&](std::span<std::byte> buffer) { return stream->read(buffer); });
}

Result<std::string> md5_file(const std::filesystem::path& path) {
  auto file = platform::InputFile::open(path);
  if (!file) return fail(std::move(file.error()));
  return digest_blocks([&](std::span<std::byte> buffer) { return file->read(buffer); });
}

Result<std::string> Md5Cache::cached_md5_file(const std::filesystem::path& path, const Hasher& hasher) {
  auto before = platform::file_metadata(path);
  if (!before) return fail(std::move(before.error()));
  const std::string key = cache_key(path);
  // The lock covers just the lookup, so a long hash doesn't block other callers, though two that
  // miss together may both hash the file. Without the lock, the file is still hashed.
  if (auto entries = entries_.lock()) {
    const auto found = (*entries)->find(key);
    if (found != (*entries)->end() && found->second.length == before->length &&
        found->second.modified == before->modified) {
      return found->second.digest;
    }
  }
  auto digest = hasher(path);
  if (!digest) return digest;
  // Stored only when the file did not change while it was read.
  const auto after = platform::file_metadata(path);
  if (after && after->length == before->length && after->modified == before->modified) {
    store(key, {before->length, before->modified, *digest});
  }
  return digest;
}

void Md5Cache::store(const std::string& key, Md5CacheEntry entry) {
  auto entries = entries_.lock();
  if (!entries) return;
  // Runs under the lock before the map changes, so if it throws, the old entry stays.
  if (before_store_) before_store_(key);
  (*entries)->insert_or_assign(key, std::move(entry));
}

// Takes the caller's digest without reading the file's contents; when the metadata can't be read,
// an existing entry stays as it was.
void Md5Cache::refresh(const std::filesystem::path& path, std::string_view digest) {
  const auto metadata = platform::file_metadata(path);
  if (!metadata) return;
  store(cache_key(path), {metadata->length, metadata->modified, normalised_digest(digest)});
}

void Md5Cache::purge(const std::filesystem::path& path) {
  if (auto entries = entries_.lock()) (*entries)->erase(cache_key(path));
}

// Returns a copy without comparing it with the file on disk, so it may be out of date.
std::optional<Md5CacheEntry> Md5Cache::entry(const std::filesystem::path& path) {
  auto entries = entries_.lock();
  if (!entries) return std::nullopt;
  const auto found = (*entries)->find(cache_key(path));
  if (found == (*entries)->end()) return std::nullopt;
  return found->second;
}

Md5Cache& process_md5_cache() {
  static Md5Cache cache;
  return cache;
}

Result<std::string> cached_md5_file(const std::filesystem::path& path) {
  return process_md5_cache().cached_md5_file(path);
}

void refresh_md5_cache_entry(const std::filesystem::path& path, std::string_view digest) {
  process_md5_cache().refresh(path, digest);
}

void purge_md5_cache(const std::filesystem::path& path) {
  process_md5_cache().purge(path);
}

}  // namespace tavrix::file_hash
