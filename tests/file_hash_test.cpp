/*
 * Checks how files and byte streams become MD5 digests, and how a cache keeps those digests per
 * path. RecordingStream feeds md5_reader and notes the size of each read, a chosen failure and its
 * own destruction. The cache tests rewrite a file or shift its last-write time, ask for the digest
 * again, and compare the answer, the number of hash runs and the stored entry. An entry is served
 * while length and last-write time both match, so tests that adjust the time do it after the
 * write, which moves it. The last test uses the process-wide cache and must purge its path.
 */
#include "packages/file_hash.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/package_builder.hpp"
#include "support/process.hpp"

namespace tavrix::file_hash {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// The same seed gives the same bytes on every run, so a failure can be repeated.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(engine() & 0xFF);
  return out;
}

// A stream over bytes that records what each read asked for.
class RecordingStream final : public core::ByteReader {
 public:
  // asked and released are held by reference and belong to the test, because the stream itself is
  // gone by the time they are checked. fail_at counts reads from 1; the default of -1 never
  // matches a read count.
  RecordingStream(std::string bytes, std::vector<std::size_t>& asked, bool& released, int fail_at = -1)
      : bytes_(std::move(bytes)), asked_(asked), released_(released), fail_at_(fail_at) {}
  // Lets a test see that md5_reader destroyed the stream it was given, on success and after an
  // error alike.
  ~RecordingStream() override { released_ = true; }
  Result<std::size_t> read(std::span<std::byte> buffer) override {
    // Recorded before the failure check, so a read that fails is counted too.
    asked_.push_back(buffer.size());
    if (static_cast<int>(asked_.size()) == fail_at_) return fail("Input/output error (os error 5)");
    // The last piece may be shorter than the buffer. Once all bytes are handed out the difference
    // is 0, and a read of 0 bytes tells the reader that the stream has ended.
    const std::size_t n = std::min(buffer.size(), bytes_.size() - offset_);
    std::memcpy(buffer.data(), bytes_.data() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
  std::vector<std::size_t>& asked_;
  bool& released_;
  int fail_at_;
};

// Counts how often the cache reads a file.
struct CountingHasher {
  // The counter is shared between this object and the hashers it hands out, so calls through
  // separate hasher() results add up. It is atomic, so counting stays correct from several
  // threads.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  Md5Cache::Hasher hasher() const {
    // Captures the shared pointer by value; the counter lives as long as the hasher, even if the
    // CountingHasher is gone.
    return [calls = calls](const fs::path& path) {
      ++*calls;
      return md5_file(path);
    };
  }
  int count() const { return calls->load(); }
};

// Same length, other bytes, and the old last-write time put back: only a read can tell.
void swap_content_keeping_time(const fs::path& file, std::string_view bytes) {
  // The time has to be read before the write, which replaces it.
  const auto time = fs::last_write_time(file);
  testing::write_bytes(file, bytes);
  fs::last_write_time(file, time);
}

TEST(Md5, DigestsFilesAndStreamsOfAnySize) {
  struct Case {
    std::string label;
    std::string bytes;
    std::string expected;
  };
  // The sizes sit around the block boundary: exactly one block, one byte more, and three blocks
  // plus one byte. A slip in handling a full or a nearly empty last block changes the digest.
  const std::string mib = random_bytes(kMd5BlockSize, 1);
  const std::string big = random_bytes(3 * kMd5BlockSize + 1, 2);
  const std::vector<Case> cases = {
      {"empty input", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"a sentence", "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {"exactly one block", mib, testing::md5_hex(mib)},
      {"one block and one byte", mib + "x", testing::md5_hex(mib + "x")},
      {"three blocks and one byte", big, testing::md5_hex(big)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::write_bytes(dir / "f", c.bytes);
    EXPECT_EQ(md5_file(dir / "f").value(), c.expected);
    std::vector<std::size_t> asked;
    bool released = false;
    // The same bytes must give the same digest through the stream as through the file.
    EXPECT_EQ(md5_reader(std::make_unique<RecordingStream>(c.bytes, asked, released)).value(), c.expected);
    EXPECT_TRUE(released);
  }
}

TEST(Md5, ReadsStreamsInBlocksOfOneMebibyte) {
  std::vector<std::size_t> asked;
  bool released = false;
  const std::string bytes = random_bytes(5 * kMd5BlockSize + 17, 3);
  EXPECT_EQ(md5_reader(std::make_unique<RecordingStream>(bytes, asked, released)).value(), testing::md5_hex(bytes));
  // 5 blocks and 17 bytes take seven reads: five full ones, one that yields 17 bytes and one that
  // yields 0. Each asks for a whole block, also when less is left.
  EXPECT_EQ(asked, std::vector<std::size_t>(7, kMd5BlockSize));
}

TEST(Md5, StopsAtTheFirstReadErrorWithoutRetrying) {
  std::vector<std::size_t> asked;
  bool released = false;
  const auto digest =
      md5_reader(std::make_unique<RecordingStream>(random_bytes(3 * kMd5BlockSize, 4), asked, released, 2));
  ASSERT_FALSE(digest.has_value());
  EXPECT_EQ(digest.error(), "Input/output error (os error 5)");
  // The stream held three blocks, but the second read fails, so no third one may follow. The error
  // text reaches the caller unchanged.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(released);
}

TEST(Md5, ReportsFilesThatCannotBeRead) {
  TempDir dir;
  fs::create_directories(dir / "folder");
  EXPECT_EQ(md5_file(dir / "missing").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(md5_file(dir / "folder").error(), "Is a directory (os error 21)");
}

TEST(Md5Cache, ServesAHitWithoutReadingTheFile) {
  TempDir dir;
  const fs::path file = dir / "table.vpx";
  testing::write_bytes(file, "first content");
  Md5Cache cache;
  CountingHasher counter;
  EXPECT_EQ(cache.cached_md5_file(file, counter.hasher()).value(), testing::md5_hex("first content"));
  EXPECT_EQ(counter.count(), 1);
  // Both texts are 13 bytes long and the time is restored, so the cache has no sign of the change.
  // Getting the old digest back proves that the file was not read.
  swap_content_keeping_time(file, "other content");
  EXPECT_EQ(cache.cached_md5_file(file, counter.hasher()).value(), testing::md5_hex("first content"));
  EXPECT_EQ(counter.count(), 1);
  const auto entry = cache.entry(file);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->length, 13u);
  EXPECT_TRUE(entry->modified.has_value());
}

TEST(Md5Cache, HashesAgainAfterARewriteOfTheSameLengthWithANewTime) {
  TempDir dir;
  const fs::path file = dir / "table.vpx";
  testing::write_bytes(file, "aaaa");
  Md5Cache cache;
  CountingHasher counter;
  ASSERT_EQ(cache.cached_md5_file(file, counter.hasher()).value(), testing::md5_hex("aaaa"));
  const auto time = fs::last_write_time(file);
  testing::write_bytes(file, "bbbb");
  // Two writes close together can get the same timestamp from the file system, so the time is
  // moved by a full second to make the difference certain.
  fs::last_write_time(file, time + 1s);
  EXPECT_EQ(cache.cached_md5_file(file, counter.hasher()).value(), testing::md5_hex("bbbb"));
  EXPECT_EQ(counter.count(), 2);
  EXPECT_EQ(cache.entry(file)->digest, testing::md5_hex("bbbb"));
  // A change of length alone is seen too, even with the time put back.
  const auto now = fs::last_write_time(file);
  // Five bytes instead of four; with the time restored, the length is the only thing that differs
  // from the entry.
  testing::write_bytes(file, "ccccc");
  fs::last_write_time(file, now);
  EXPECT_EQ(cache.cached_md5_file(file, counter.hasher()).value(), testing::md5_hex("ccccc"));
  EXPECT_EQ(counter.count(), 3);
  // A time that differs by one nanosecond counts.
  fs::last_write_time(file, now + 1ns);
  // The content is unchanged and so is the digest; only the counter, going from 3 to 4, shows that
  // the file was hashed again.
  EXPECT_EQ(cache.cached_md5_file(file, counter.hasher()).value(), testing::md5_hex("ccccc"));
  EXPECT_EQ(counter.count(), 4);
}

TEST(Md5Cache, StoresNothingWhenTheFileChangedWhileItWasHashed) {
  TempDir dir;
  const fs::path file = dir / "table.vpx";
  testing::write_bytes(file, "data");
  Md5Cache cache;
  struct Case {
    std::string label;
    std::function<void()> during_hash;
  };
  // Each action changes the file after its digest was taken but before the cache can store it.
  // Storing it then would tie the digest of the old bytes to the length and time of the new ones.
  const std::vector<Case> cases = {
      {"new time", [&] { fs::last_write_time(file, fs::last_write_time(file) + 2s); }},
      {"new length",
       [&] {
         const auto time = fs::last_write_time(file);
         testing::write_bytes(file, "longer data");
         fs::last_write_time(file, time);
       }},
      {"file gone", [&] { fs::remove(file); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::write_bytes(file, "data");
    // The second call of the previous case left an entry for this path, which has to go before
    // this case checks that none was stored.
    cache.purge(file);
    int calls = 0;
    // Hashes first and disturbs the file second, so the digest is still that of "data".
    const auto changing = [&](const fs::path& path) {
      ++calls;
      auto digest = md5_file(path);
      c.during_hash();
      return digest;
    };
    // The caller gets the digest that was computed; only the storing is skipped.
    EXPECT_EQ(cache.cached_md5_file(file, changing).value(), testing::md5_hex("data"));
    EXPECT_FALSE(cache.entry(file).has_value());
    if (fs::exists(file)) {
      // The next call reads the file again; left alone this time, its digest is kept.
      CountingHasher counter;
      const std::string now = testing::read_file(file);
      EXPECT_EQ(cache.cached_md5_file(file, counter.hasher()).value(), testing::md5_hex(now));
      EXPECT_EQ(counter.count(), 1);
      EXPECT_EQ(cache.entry(file)->digest, testing::md5_hex(now));
    }
    // The follow-up call used the counter's hasher, so this one ran once: the cache did not try
    // again by itself when it saw the change.
    EXPECT_EQ(calls, 1);
  }
}

TEST(Md5Cache, RefreshRecordsTheGivenDigestTrimmedAndLowerCased) {
  TempDir dir;
  const fs::path file = dir / "rom.zip";
  testing::write_bytes(file, "rom bytes");
  Md5Cache cache;
  // The trimming covers the no-break space U+00A0 as well as ASCII blanks, so a test on ASCII
  // whitespace alone would not be enough.
  cache.refresh(file, " \t0123456789ABCDEF0123456789abcdef\u00A0\n");
  CountingHasher counter;
  EXPECT_EQ(cache.cached_md5_file(file, counter.hasher()).value(), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(counter.count(), 0);
  // Only A to Z are lowered.
  cache.refresh(file, "ÀBC");
  // The capital À keeps its case while B and C are lowered. The text is not checked for being 32
  // hex digits either; it is stored as given.
  EXPECT_EQ(cache.entry(file)->digest, "Àbc");
}

TEST(Md5Cache, KeepsNothingForPathsThatCannotBeHashed) {
  TempDir dir;
  fs::create_directories(dir / "folder");
  Md5Cache cache;
  EXPECT_EQ(cache.cached_md5_file(dir / "missing").error(), "No such file or directory (os error 2)");
  // An entry needs the length and time of a real file, so a digest given for a missing one is
  // dropped without an error.
  cache.refresh(dir / "missing", "0123456789abcdef0123456789abcdef");
  EXPECT_FALSE(cache.entry(dir / "missing").has_value());
  cache.purge(dir / "missing");
  EXPECT_EQ(cache.cached_md5_file(dir / "folder").error(), "Is a directory (os error 21)");
  EXPECT_FALSE(cache.entry(dir / "folder").has_value());
}

TEST(Md5Cache, PurgeForgetsAFile) {
  TempDir dir;
  const fs::path file = dir / "t.vpx";
  testing::write_bytes(file, "t");
  Md5Cache cache;
  CountingHasher counter;
  (void)cache.cached_md5_file(file, counter.hasher());
  cache.purge(file);
  EXPECT_FALSE(cache.entry(file).has_value());
  (void)cache.cached_md5_file(file, counter.hasher());
  EXPECT_EQ(counter.count(), 2);
}

TEST(Md5Cache, KeysArePathsExactlyAsTheCallerBuiltThem) {
  TempDir dir;
  testing::write_bytes(dir / "t.vpx", "t");
  Md5Cache cache;
  // "fake" marks the entry: whoever gets it was served from the cache, and whoever gets the real
  // digest was not.
  cache.refresh(dir / "t.vpx", "fake");
  EXPECT_EQ(cache.cached_md5_file(dir / "t.vpx").value(), "fake");
  // The extra "." names the same file but makes a different key, so this call misses and hashes.
  // Callers must build a path the same way each time to share an entry or to purge it.
  EXPECT_EQ(cache.cached_md5_file(dir.path() / "." / "t.vpx").value(), testing::md5_hex("t"));
}

TEST(Md5Cache, IsBypassedForGoodOnceAStoreFailedInsideTheLock) {
  TempDir dir;
  const fs::path file = dir / "t.vpx";
  testing::write_bytes(file, "before");
  bool fail_next = true;
  // The callback runs while an entry is being stored. std::exchange clears the flag as it reads
  // it, so only the first store throws.
  Md5Cache cache([&](const std::string&) {
    if (std::exchange(fail_next, false)) throw std::bad_alloc();
  });
  CountingHasher counter;
  EXPECT_THROW((void)cache.cached_md5_file(file, counter.hasher()), std::bad_alloc);
  EXPECT_FALSE(cache.usable());
  // Once the cache is unusable, refresh must neither throw nor store anything.
  cache.refresh(file, "fake");
  EXPECT_FALSE(cache.entry(file).has_value());
  for (const std::string content : {"before", "after!"}) {
    SCOPED_TRACE(content);
    testing::write_bytes(file, content);
    EXPECT_EQ(cache.cached_md5_file(file, counter.hasher()).value(), testing::md5_hex(content));
    EXPECT_EQ(cache.cached_md5_file(file, counter.hasher()).value(), testing::md5_hex(content));
  }
  // One run before the failed store, then two contents with two calls each: 1 + 4 = 5. A cache
  // that still served hits would have stopped at fewer.
  EXPECT_EQ(counter.count(), 5);
  // Purging an unusable cache has to be harmless too.
  cache.purge(file);
}

TEST(Md5Cache, ServesManyThreadsAtOnce) {
  TempDir dir;
  std::vector<fs::path> files;
  std::vector<std::string> digests;
  for (int i = 0; i < 8; ++i) {
    // Seed and length differ for each file (10000 to 10007 bytes), so a digest served for the
    // wrong path shows up as wrong.
    const std::string bytes = random_bytes(10000 + static_cast<std::size_t>(i), static_cast<unsigned>(i));
    files.push_back(dir / ("f" + std::to_string(i)));
    testing::write_bytes(files.back(), bytes);
    digests.push_back(testing::md5_hex(bytes));
  }
  Md5Cache cache;
  std::atomic<int> wrong = 0;
  {
    // jthread joins when it is destroyed, so the end of this block waits for all threads before
    // wrong is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < 50; ++round) {
          // Each thread starts at another file and moves on by one per round, so that all eight
          // files are in use at once and each is visited by every thread.
          const std::size_t i = static_cast<std::size_t>((t + round) % 8);
          // A failed call gives an empty text, which matches no digest and is counted as wrong.
          if (cache.cached_md5_file(files[i]).value_or("") != digests[i]) ++wrong;
          // Purging in rounds 0, 10, 20, 30 and 40 keeps mixing misses and new stores in with the
          // hits.
          if (round % 10 == 0) cache.purge(files[i]);
        }
      });
    }
  }
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ProcessMd5Cache, RecordsServesAndForgetsInstalledFiles) {
  TempDir dir;
  const fs::path file = dir / "installed.vpx";
  testing::write_bytes(file, "installed");
  // The given digest is not that of the content, so getting it back in lower case shows that it
  // came from the cache.
  refresh_md5_cache_entry(file, "FEEDFACEFEEDFACEFEEDFACEFEEDFACE");
  EXPECT_EQ(cached_md5_file(file).value(), "feedfacefeedfacefeedfacefeedface");
  EXPECT_EQ(&process_md5_cache(), &process_md5_cache());
  purge_md5_cache(file);
  EXPECT_EQ(cached_md5_file(file).value(), testing::md5_hex("installed"));
  // This cache outlives the test, so the entry is removed rather than left for later tests in the
  // same process.
  purge_md5_cache(file);
}

}  // namespace
}  // namespace tavrix::file_hash
