// A portable reader of the version resource of PE files (executables and libraries).
// Every offset and length is checked against the file; failures are Windows error numbers
// (core/os_error.hpp), so the callers report them in the system-error form.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::core::pe {

// The file-version pair of the fixed record: major.minor.build.revision.
struct FileVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t build = 0;
  std::uint16_t revision = 0;
  auto operator<=>(const FileVersion&) const = default;
};

// Random access to the bytes of a file. read fails (false) past the end or on an I/O error.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  virtual bool read(std::uint64_t offset, std::span<unsigned char> out) const = 0;
};

class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::span<unsigned char> out) const override;

 private:
  std::span<const unsigned char> bytes_;
};

// The VS_VERSIONINFO block of the image's version resource (type 16, name 1; language
// neutral, else US English, else the first one listed).
// Errors: 1812 when the file is no PE image or has no usable resource section or data,
// 1813 without a version resource, 1814 without its name 1, 1815 without a language.
std::expected<std::vector<unsigned char>, std::uint32_t> read_version_block(const ByteSource& image);

// One value of the block, as VerQueryValueW finds it: the sub-block path is split at "\"
// (empty parts skipped) and each part matches a child key ignoring ASCII case.
struct VersionValue {
  std::span<const unsigned char> bytes;  // cut to the node's end
  std::uint16_t value_length = 0;        // as recorded: units for text, bytes for binary
  std::uint16_t type = 0;                // 1 text, 0 binary
};
std::optional<VersionValue> query_value(std::span<const unsigned char> block, std::string_view sub_block);

// The fixed record at the root. A record shorter than its 52 bytes or without its signature
// 0xFEEF04BD is no version: 1813.
std::expected<FileVersion, std::uint32_t> fixed_file_version(std::span<const unsigned char> block);

// "\StringFileInfo\<language><code page>\ProductVersion" for the first translation only,
// decoded from UTF-16 (unpaired surrogates as U+FFFD) without its trailing U+0000s. 1813 when
// the translation table or the value is missing.
std::expected<std::string, std::uint32_t> product_version(std::span<const unsigned char> block);

}  // namespace tavrix::core::pe
