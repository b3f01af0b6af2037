/*
 * Builds small zip archives in temporary directories and checks what the archive reader reports
 * and returns for them. The reading tests write the archive bytes, altering them first where a
 * case needs it, then open the file and drain entry 0 through a shared helper that keeps both the
 * bytes and the error. The last test looks only at entry metadata and reads no content.
 */
#include "packages/zip_archive.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/install_scene.hpp"
#include "fixtures/package_builder.hpp"
#include "support/process.hpp"

namespace tavrix::zip {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ZipEntry;

struct ReadOutcome {
  std::string bytes;
  // Empty after a clean end; when a read fails, bytes still holds what earlier reads delivered.
  std::optional<std::string> error;
};

// Reads the entry to its end through buffers of the given size.
ReadOutcome read_all(const Archive& archive, std::uint64_t index, std::size_t buffer_size) {
  auto reader = archive.open_entry(index);
  if (!reader) return {"", reader.error().text};
  ReadOutcome out;
  std::vector<std::byte> buffer(buffer_size);
  for (;;) {
    auto got = (*reader)->read(buffer);
    if (!got) {
      out.error = got.error();
      return out;
    }
    // A count of zero marks the end of the entry, so a short read just continues the loop.
    if (*got == 0) return out;
    out.bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

TEST(ZipEntryReader, NeverGivesMoreThanTheRecordedSize) {
  // Larger than the 65536-byte buffer, so a full read needs at least four calls.
  const std::string data(200'000, 'd');
  struct Case {
    std::string label;
    bool deflate;
    std::optional<std::uint32_t> recorded;  // none: as written
    std::size_t buffer_size;
    std::size_t bytes;
    std::optional<std::string> error;
  };
  // A failing read adds no bytes, so the 19 must arrive in earlier successful calls; with a 7-byte
  // buffer that takes at least three (7 + 7 + 5).
  const std::string larger = "Entry larger than its recorded size (19 bytes)";
  const std::vector<Case> cases = {
      {"deflated, as recorded", true, std::nullopt, 65536, data.size(), std::nullopt},
      {"stored, as recorded, one byte at a time", false, std::nullopt, 1, data.size(), std::nullopt},
      {"deflated, recorded smaller", true, 19, 65536, 19, larger},
      {"stored, recorded smaller", false, 19, 65536, 19, larger},
      {"deflated, recorded smaller, small reads", true, 19, 7, 19, larger},
      {"recorded as empty", true, 0, 65536, 0, "Entry larger than its recorded size (0 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::string bytes = testing::zip_bytes({{"entry.bin", data, c.deflate}});
    if (c.recorded) testing::set_recorded_size(bytes, "entry.bin", *c.recorded);
    testing::write_bytes(dir / "a.zip", bytes);
    auto archive = Archive::open(dir / "a.zip");
    ASSERT_TRUE(archive.has_value()) << archive.error().text;
    // The info repeats the recorded size even when the data is longer.
    EXPECT_EQ(archive->entry_info(0)->size, c.recorded.value_or(data.size()));
    const ReadOutcome read = read_all(*archive, 0, c.buffer_size);
    EXPECT_EQ(read.bytes.size(), c.bytes);
    EXPECT_EQ(read.bytes, data.substr(0, c.bytes));
    EXPECT_EQ(read.error, c.error);
  }
}

TEST(ZipEntryReader, ADamagedEntryStillFailsOnItsCrc) {
  TempDir dir;
  // Stored rather than deflated, so the marker text appears literally in the archive bytes and can
  // be found there.
  std::string bytes = testing::zip_bytes({{"entry.bin", "CRC-PROBE-" + std::string(5000, 'q'), false}});
  testing::corrupt_marker(bytes, "CRC-PROBE-qqqq");
  testing::write_bytes(dir / "a.zip", bytes);
  auto archive = Archive::open(dir / "a.zip");
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(read_all(*archive, 0, 65536).error, "CRC error");
}

TEST(ZipEntryInfo, TellsAnEncryptedEntryFromAPlainOne) {
  TempDir dir;
  testing::write_zip(dir / "a.zip", {{"plain.bin", "plain"}, {"secret.bin", "secret", true, false, true}});
  auto archive = Archive::open(dir / "a.zip");
  ASSERT_TRUE(archive.has_value());
  EXPECT_FALSE(archive->entry_info(0)->encrypted);
  EXPECT_TRUE(archive->entry_info(1)->encrypted);
  // Six is the length of the plain text "secret".
  EXPECT_EQ(archive->entry_info(1)->size, 6u);
}

}  // namespace
}  // namespace tavrix::zip
