/*
 * Finds the version resource of a PE image and reads values from it. read_version_block goes from
 * the headers through the section table and the three levels of the resource tree, then returns a
 * copy of the version block. query_value walks the nested nodes of that block along a backslash
 * path, and both fixed_file_version and product_version build on it. File reads go through
 * Image::read, which checks the range, and node reads are held within the block. Failures are
 * reported as Windows error numbers.
 */
#include "core/pe_version.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/os_error.hpp"
#include "core/unicode_text.hpp"

namespace tavrix::core::pe {
namespace {

constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kVsVersionInfo = 1;
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint32_t kFixedSignature = 0xFEEF04BDu;
constexpr std::size_t kFixedRecordSize = 52;
// wLength is 16-bit, so nothing past this can belong to the block.
constexpr std::uint32_t kMaxBlock = 0x10000;

// Neither this nor le32 checks the range; the caller must first make sure that the bytes exist.
std::uint16_t le16(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t le32(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
constexpr std::size_t align4(std::size_t value) {
  return (value + 3) & ~std::size_t{3};
}

struct Section {
  std::uint32_t virtual_address;
  std::uint32_t virtual_size;
  std::uint32_t raw_size;
  std::uint32_t raw_pointer;
};

// The top bit of name marks an entry named by a string instead of a number. The top bit of data
// marks a subdirectory, and the other 31 bits are its offset from the resource root.
struct DirectoryEntry {
  std::uint32_t name;
  std::uint32_t data;
  bool is_id() const { return (name & kHighBit) == 0; }
  bool is_directory() const { return (data & kHighBit) != 0; }
  std::uint32_t offset() const { return data & ~kHighBit; }
};

class Image {
 public:
  explicit Image(const ByteSource& source) : source_(source) {}

  // Use out only when this returns true: it is resized and zeroed before the range is checked.
  bool read(std::uint64_t offset, std::size_t length, std::vector<unsigned char>& out) const {
    out.assign(length, 0);
    // The offset is tested first so that the subtraction cannot wrap. With 100 bytes, offset 90
    // and length 20, 20 exceeds the remaining 10 and the read is refused.
    if (offset > source_.size() || length > source_.size() - offset) return false;
    return source_.read(offset, out);
  }

  // Headers up to the section table; false when this is no PE image with a resource directory.
  bool load_headers() {
    std::vector<unsigned char> dos;
    if (!read(0, 64, dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const std::uint64_t pe_offset = le32(dos, 0x3C);
    std::vector<unsigned char> header;
    if (!read(pe_offset, 24, header)) return false;
    if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0) return false;
    // The 24 bytes are the four-byte signature and the 20-byte file header, so offsets here are
    // four more than in the file header itself.
    const std::uint16_t section_count = le16(header, 6);
    const std::uint16_t optional_size = le16(header, 20);
    std::vector<unsigned char> optional;
    if (optional_size < 2 || !read(pe_offset + 24, optional_size, optional)) return false;
    std::size_t count_at = 0;
    // PE32+ has wider fields, which move the directory count from byte 92 to byte 108; the
    // directories follow four bytes later.
    switch (le16(optional, 0)) {
      case 0x10B:
        count_at = 92;
        break;  // PE32
      case 0x20B:
        count_at = 108;
        break;  // PE32+
      default:
        return false;
    }
    const std::size_t directories_at = count_at + 4;
    constexpr std::size_t kResourceIndex = 2;
    // Room is needed for directories 0 to 2 at eight bytes each: at least 120 bytes for PE32 and
    // 136 for PE32+.
    if (optional.size() < directories_at + (kResourceIndex + 1) * 8) return false;
    // The header must also declare more than two directories; otherwise the bytes at the third
    // place are not a resource entry.
    if (le32(optional, count_at) <= kResourceIndex) return false;
    resource_rva_ = le32(optional, directories_at + kResourceIndex * 8);
    if (resource_rva_ == 0) return false;
    std::vector<unsigned char> table;
    // The section table begins where the optional header ends, by its recorded size rather than a
    // fixed one.
    if (!read(pe_offset + 24 + optional_size, std::size_t{section_count} * 40, table)) return false;
    for (std::size_t i = 0; i < section_count; ++i) {
      const std::size_t at = i * 40;
      // The file stores the virtual size (8) before the virtual address (12), while Section takes
      // the address first, so the order of offsets matters.
      sections_.push_back({le32(table, at + 12), le32(table, at + 8), le32(table, at + 16), le32(table, at + 20)});
    }
    return true;
  }

  // Bytes at a virtual address, all inside the raw data of the section that holds it.
  bool read_rva(std::uint64_t rva, std::size_t length, std::vector<unsigned char>& out) const {
    for (const auto& section : sections_) {
      const std::uint64_t start = section.virtual_address;
      // The larger size decides which section holds the address, since memory size and file size
      // can differ. The raw data is checked separately below.
      const std::uint64_t extent = std::max(section.virtual_size, section.raw_size);
      if (rva < start || rva - start >= extent) continue;
      const std::uint64_t within = rva - start;
      // Data past the raw bytes has no place in the file. With a raw size of 0x200, 16 bytes at
      // 0x1F8 would end at 0x208 and are refused, without trying later sections.
      if (within + length > section.raw_size) return false;
      return read(std::uint64_t{section.raw_pointer} + within, length, out);
    }
    return false;
  }

  // A resource directory at an offset from the resource root; nullopt when unreadable.
  std::optional<std::vector<DirectoryEntry>> directory(std::uint32_t offset) const {
    std::vector<unsigned char> header;
    if (!read_rva(std::uint64_t{resource_rva_} + offset, 16, header)) return std::nullopt;
    // Entries named by string and entries named by number are counted separately but stored in one
    // run. Both counts are 16-bit, so the sum is at most 131070.
    const std::size_t count = std::size_t{le16(header, 12)} + le16(header, 14);
    std::vector<unsigned char> raw;
    if (!read_rva(std::uint64_t{resource_rva_} + offset + 16, count * 8, raw)) return std::nullopt;
    std::vector<DirectoryEntry> entries;
    for (std::size_t i = 0; i < count; ++i) entries.push_back({le32(raw, i * 8), le32(raw, i * 8 + 4)});
    return entries;
  }

  std::uint32_t resource_rva() const { return resource_rva_; }

 private:
  const ByteSource& source_;
  std::uint32_t resource_rva_ = 0;
  std::vector<Section> sections_;
};

// The result points into entries, so that vector must stay alive and unchanged while it is used.
// The directory flag keeps a data entry from being taken for a subdirectory, and the reverse.
const DirectoryEntry* find_id(const std::vector<DirectoryEntry>& entries, std::uint32_t id, bool directory) {
  for (const auto& entry : entries) {
    if (entry.is_id() && entry.name == id && entry.is_directory() == directory) return &entry;
  }
  return nullptr;
}

// All positions count from the start of the block, not of the node, and alignment is measured from
// there too.
struct Node {
  std::size_t end = 0;   // cut to the parent's end
  std::size_t next = 0;  // where the next sibling starts, from the recorded length
  std::size_t value_begin = 0;
  std::size_t children = 0;
  std::uint16_t value_length = 0;
  std::uint16_t type = 0;
  std::u16string key;
};

std::optional<Node> parse_node(std::span<const unsigned char> block, std::size_t at, std::size_t limit) {
  if (at > limit || limit - at < 6) return std::nullopt;
  const std::uint16_t length = le16(block, at);
  // A length of 0 would never move on to a sibling.
  if (length < 6) return std::nullopt;
  Node node;
  // An overstated length cannot carry a child beyond its parent. next is not cut, so it may lie
  // past the parent's end, which simply ends the sibling loop in query_value.
  node.end = std::min(at + length, limit);
  node.next = align4(at + length);
  node.value_length = le16(block, at + 2);
  node.type = le16(block, at + 4);
  std::size_t cursor = at + 6;
  for (;;) {
    // A key that reaches the node's end without its terminating zero makes the whole node invalid.
    if (cursor + 2 > node.end) return std::nullopt;
    const char16_t unit = le16(block, cursor);
    cursor += 2;
    if (unit == 0) break;
    node.key += unit;
  }
  // For a root keyed "VS_VERSION_INFO", the 6 header bytes and 32 key bytes end at 38, so the
  // value starts at 40. With a 52-byte value the children start at 92.
  node.value_begin = align4(cursor);
  // A nonzero type means text, whose length is counted in UTF-16 units; binary values are counted
  // in bytes.
  const std::size_t value_bytes = node.type != 0 ? std::size_t{node.value_length} * 2 : node.value_length;
  node.children = align4(node.value_begin + value_bytes);
  return node;
}

char16_t fold_ascii(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') ? unit + (u'a' - u'A') : unit;
}

// Converts wanted to UTF-16 and then compares unit by unit, ignoring case for ASCII letters alone.
// Invalid UTF-8 matches nothing.
bool key_matches(std::u16string_view key, std::string_view wanted) {
  std::u16string units;
  while (!wanted.empty()) {
    const auto point = decode_utf8(wanted);
    if (!point) return false;
    wanted.remove_prefix(point->length);
    if (point->point >= 0x10000) {
      // Points from 0x10000 up need a surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D
      // and 0xDE00.
      units += static_cast<char16_t>(0xD800 + ((point->point - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((point->point - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(point->point);
    }
  }
  if (units.size() != key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (fold_ascii(units[i]) != fold_ascii(key[i])) return false;
  }
  return true;
}

}  // namespace

bool SpanSource::read(std::uint64_t offset, std::span<unsigned char> out) const {
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
  // An empty span may hold a null pointer, which std::memcpy must not be given even for zero
  // bytes.
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return true;
}

std::expected<std::vector<unsigned char>, std::uint32_t> read_version_block(const ByteSource& source) {
  Image image(source);
  if (!image.load_headers()) return std::unexpected(win32::kResourceDataNotFound);
  // The tree has three levels: type, name and language. Offset 0 is its root, and each level gives
  // the offset of the next.
  const auto types = image.directory(0);
  if (!types) return std::unexpected(win32::kResourceDataNotFound);
  const auto* type = find_id(*types, kRtVersion, true);
  if (!type) return std::unexpected(win32::kResourceTypeNotFound);
  const auto names = image.directory(type->offset());
  if (!names) return std::unexpected(win32::kResourceDataNotFound);
  const auto* name = find_id(*names, kVsVersionInfo, true);
  if (!name) return std::unexpected(win32::kResourceNameNotFound);
  const auto languages = image.directory(name->offset());
  if (!languages) return std::unexpected(win32::kResourceDataNotFound);
  // Language 0 is preferred, then 0x0409, then the first data entry in file order, so a block in
  // another language is still found.
  const DirectoryEntry* language = find_id(*languages, 0, false);
  if (!language) language = find_id(*languages, 0x0409, false);
  if (!language) {
    const auto first =
        std::find_if(languages->begin(), languages->end(), [](const auto& e) { return !e.is_directory(); });
    if (first != languages->end()) language = &*first;
  }
  if (!language) return std::unexpected(win32::kResourceLangNotFound);
  std::vector<unsigned char> entry;
  if (!image.read_rva(std::uint64_t{image.resource_rva()} + language->offset(), 16, entry)) {
    return std::unexpected(win32::kResourceDataNotFound);
  }
  // Unlike the directory offsets, this is an address in the image, so the resource root is not
  // added.
  const std::uint32_t data_rva = le32(entry, 0);
  const std::uint32_t size = std::min(le32(entry, 4), kMaxBlock);
  std::vector<unsigned char> block;
  if (size == 0 || !image.read_rva(data_rva, size, block)) return std::unexpected(win32::kResourceDataNotFound);
  return block;
}

std::optional<VersionValue> query_value(std::span<const unsigned char> block, std::string_view sub_block) {
  // The root node must start at byte 0; the path is then followed from it.
  auto node = parse_node(block, 0, block.size());
  if (!node) return std::nullopt;
  while (!sub_block.empty()) {
    const std::size_t cut = sub_block.find('\\');
    const std::string_view part = sub_block.substr(0, cut);
    sub_block = cut == std::string_view::npos ? std::string_view() : sub_block.substr(cut + 1);
    // Empty parts are skipped, so a leading backslash does no harm and "\" alone selects the root.
    if (part.empty()) continue;
    std::optional<Node> found;
    for (std::size_t at = node->children; at < node->end;) {
      auto child = parse_node(block, at, node->end);
      // An unreadable child ends the search at this level, because the position of its next
      // sibling is unknown.
      if (!child) break;
      if (key_matches(child->key, part)) {
        found = std::move(child);
        break;
      }
      // parse_node refuses lengths below 6, so this moves forward and the loop ends.
      at = child->next;
    }
    if (!found) return std::nullopt;
    node = std::move(found);
  }
  const std::size_t value_bytes = node->type != 0 ? std::size_t{node->value_length} * 2 : node->value_length;
  // Both ends are cut to the node, so an overstated length gives a shorter or empty view, never
  // one past the block. value_length is still the recorded number, which callers must weigh
  // against the bytes.
  const std::size_t begin = std::min(node->value_begin, node->end);
  const std::size_t end = std::min(node->value_begin + value_bytes, node->end);
  // The bytes are a view into block and are valid only as long as its storage.
  return VersionValue{block.subspan(begin, std::max(begin, end) - begin), node->value_length, node->type};
}

std::expected<FileVersion, std::uint32_t> fixed_file_version(std::span<const unsigned char> block) {
  const auto root = query_value(block, "\\");
  // Both the recorded length and the bytes really present must cover the record before its fields
  // are read.
  if (!root || root->value_length < kFixedRecordSize || root->bytes.size() < kFixedRecordSize ||
      le32(root->bytes, 0) != kFixedSignature) {
    return std::unexpected(win32::kResourceTypeNotFound);
  }
  // Each 32-bit half carries two version parts, the higher first: 0x000A0005 gives 10 and 5.
  const std::uint32_t most = le32(root->bytes, 8);
  const std::uint32_t least = le32(root->bytes, 12);
  return FileVersion{static_cast<std::uint16_t>(most >> 16), static_cast<std::uint16_t>(most & 0xFFFF),
                     static_cast<std::uint16_t>(least >> 16), static_cast<std::uint16_t>(least & 0xFFFF)};
}

std::expected<std::string, std::uint32_t> product_version(std::span<const unsigned char> block) {
  const auto translation = query_value(block, "\\VarFileInfo\\Translation");
  if (!translation || translation->bytes.size() < 4) return std::unexpected(win32::kResourceTypeNotFound);
  // The first pair names the string table, low half first. The bytes 09 04 B0 04 read as
  // 0x04B00409 and give "040904b0".
  const std::uint32_t first = le32(translation->bytes, 0);
  const std::string path = fmt::format("\\StringFileInfo\\{:04x}{:04x}\\ProductVersion", first & 0xFFFF, first >> 16);
  const auto value = query_value(block, path);
  if (!value) return std::unexpected(win32::kResourceTypeNotFound);
  // Some compilers record the length in bytes, so never read past the node.
  const std::size_t count = std::min<std::size_t>(value->value_length, value->bytes.size() / 2);
  std::u16string units;
  for (std::size_t i = 0; i < count; ++i) units += static_cast<char16_t>(le16(value->bytes, i * 2));
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  // Trailing zeros are removed by now, so the result does not end in the terminator; a value of
  // zeros alone gives an empty string, not an error.
  return utf16_to_utf8(units);
}

}  // namespace tavrix::core::pe
