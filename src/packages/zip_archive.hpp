// Reading ZIP archives (libzip) for table packages and the archives inside them.
// Entries are looked up by their exact stored name bytes. Not thread-safe: one Archive and its
// entry readers belong to one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/byte_reader.hpp"

struct zip;
struct zip_file;

namespace tavrix::zip {

struct ZipError {
  // Io: the file could not be opened or an entry's bytes could not be read.
  // Archive: the archive reader refused the archive or an entry.
  // NotFound: no entry has the name.
  enum class Kind { Io, Archive, NotFound };
  Kind kind = Kind::Archive;
  std::string text;  // the OS's or the archive reader's own text
};

template <class T>
using ZipResult = std::expected<T, ZipError>;

// The decompressed bytes of one entry, never more than the size the archive records: data past
// it fails the read that meets it, so an entry cannot inflate beyond what was announced. A
// damaged entry (bad CRC) fails on the read after its last byte, so read until 0.
class EntryReader final : public core::ByteReader {
 public:
  // Takes over an entry that Archive::open_entry opened, with its recorded size.
  EntryReader(::zip_file* file, std::uint64_t recorded_size)
      : file_(file), left_(recorded_size), size_(recorded_size) {}
  ~EntryReader() override;
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;
  Result<std::size_t> read(std::span<std::byte> buffer) override;

 private:
  ::zip_file* file_;
  std::uint64_t left_;  // bytes still to come by the recorded size
  std::uint64_t size_;
};

// What the archive's directory says about one entry.
struct EntryInfo {
  std::uint64_t size = 0;  // decompressed, as recorded (it may lie; readers stop there)
  bool encrypted = false;
};

class Archive {
 public:
  // Opens the file (Io on failure), then reads it as a ZIP archive (Archive on failure).
  static ZipResult<Archive> open(const std::filesystem::path& path);

  Archive(Archive&&) noexcept = default;
  Archive& operator=(Archive&&) noexcept = default;

  std::uint64_t entry_count() const;
  // The first entry whose stored name is exactly these bytes.
  ZipResult<std::uint64_t> locate(std::string_view name) const;
  // The name as stored, without decoding.
  ZipResult<std::string> raw_name(std::uint64_t index) const;
  ZipResult<EntryInfo> entry_info(std::uint64_t index) const;
  ZipResult<std::unique_ptr<EntryReader>> open_entry(std::uint64_t index) const;

 private:
  struct Closer {
    void operator()(::zip* archive) const;
  };
  explicit Archive(::zip* archive) : archive_(archive) {}
  std::string last_error() const;
  std::unique_ptr<::zip, Closer> archive_;
};

}  // namespace tavrix::zip
