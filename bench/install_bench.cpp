// Installing one 300 MiB signed package (a few large files and many small ones) through
// install_table_file, against `unzip -o` of the same package followed by `md5sum` of what it
// extracted, in one run; the pre-launch verification of 1,000 installed files with a warm
// MD5 cache; and packages with deeply nested names (one refused for its length, one within it). The packages are
// generated in a temporary folder at start and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/unicode_text.hpp"
#include "launch/play_verify.hpp"
#include "packages/file_hash.hpp"
#include "packages/table_installer.hpp"
#include "times_reporter.hpp"

// Builds signed zip packages from generated bytes and times an installer on them. BenchFile
// records go to write_package, which lists their digests in a manifest, signs it with the run's
// single key and zips everything; the benchmarks then hand the package and the public half of that
// key to install_table_file. The work folder, the key and the big package are created at first use
// and shared from then on. main therefore builds the big package before any benchmark starts, and
// removes the folder after the last one.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tavrix;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kLargeFiles = 4;  // 4 x 60 MiB
constexpr std::size_t kLargeSize = 60 * kMiB;
constexpr int kSmallFiles = 600;  // 600 x ~100 KiB = ~60 MiB
constexpr std::size_t kSmallSize = 100 * 1024;
constexpr int kVerifiedFiles = 1000;

// The folder is made at the first call and stays the same for the whole process. mkdtemp replaces
// the six X characters in place, which is why the pattern is a mutable string and must end with
// them.
fs::path work_dir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "tavrix-install-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

// Being noreturn, it lets callers go on after a failed check without a return of their own.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "install_bench: %s\n", what.c_str());
  std::exit(1);
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// A key pair of the run's own: the package is signed with it and checked against its public half.
struct Signer {
  std::unique_ptr<EVP_PKEY, PkeyFree> key{EVP_RSA_gen(2048)};

  std::string public_pem() const {
    // The PEM text is written to a memory BIO that keeps ownership of its buffer, so the text is
    // copied into a string before the BIO is freed on return.
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(bio.get(), key.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
  }
  std::string sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    std::size_t size = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    // With a null output the first EVP_DigestSign only reports the largest size the signature can
    // have; for a 2048-bit RSA key that is 256 bytes.
    if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &size, data, message.size()) != 1) {
      die("cannot sign");
    }
    std::string out(size, '\0');
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(out.data()), &size, data, message.size());
    // The second call sets size to the length really written, and the string is cut to it.
    out.resize(size);
    return out;
  }
};

// One key for the whole run: a package signed by write_package verifies only against the
// public_pem of this same instance.
const Signer& signer() {
  static const Signer instance;
  return instance;
}

std::string md5_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half of the byte comes first: 0x3F gives index 3, then 15, so "3f".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

// Bytes that deflate about as well as table files do: runs of a pseudo-random byte.
std::string table_like_bytes(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t state = seed;
  // Each step of the generator fills four bytes. Bit 16 of the state decides between one value
  // repeated four times and the low byte of each position. The state wraps modulo 2^32, so a given
  // seed and size give the same bytes in every run.
  for (std::size_t i = 0; i < size; i += 4) {
    state = state * 1103515245 + 12345;
    const char value = static_cast<char>(state >> 24);
    // The second bound covers sizes that are not a multiple of four: with 102,401 bytes the last
    // group starts at 102,400 and writes a single byte.
    for (std::size_t k = i; k < i + 4 && k < size; ++k) out[k] = (state >> 16) & 1 ? value : static_cast<char>(k);
  }
  return out;
}

// The uuid names the zip entry, while name is the path recorded in the manifest as
// original_filename. The extracted archive is therefore flat even when the installed names have
// folders.
struct BenchFile {
  std::string uuid;
  std::string name;
  std::string software;
  std::string subset;
  std::string bytes;
};

// Writes a signed package of the files; entries are deflated (level 1) as the store's packer does.
void write_package(const fs::path& path, const std::vector<BenchFile>& files) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const BenchFile& f : files) {
    list.push_back({{"uuid", f.uuid},
                    {"original_filename", f.name},
                    {"software", f.software},
                    {"subset", f.subset},
                    {"md5", md5_hex(f.bytes)}});
  }
  const nlohmann::ordered_json manifest_json = {
      {"package_code", "BENCH"}, {"package_name", "Bench"},    {"version", "1"},
      {"platform", "windows"},   {"created_at", "2026-01-01"}, {"files", list}};
  // Serialized once, because the signature covers these exact bytes; dumping again with another
  // indent would no longer match it.
  const std::string manifest = manifest_json.dump(2);
  const std::string signature = signer().sign(manifest);
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) die("cannot create " + path.string());
  const auto add = [&](const std::string& name, const std::string& bytes) {
    // The final 0 leaves the buffer with the caller, and libzip reads it only in zip_close. The
    // manifest, the signature and the files' bytes must all stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) die("cannot add " + name);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  };
  add("manifest.json", manifest);
  add("signature.bin", signature);
  for (const BenchFile& f : files) add(f.uuid, f.bytes);
  if (zip_close(archive) != 0) die("cannot write " + path.string());
}

// The defaults serve the big package; benchmarks with files of their own pass two other folders,
// so that they do not disturb each other's files.
struct Layout {
  fs::path tables = work_dir() / "Tables";
  fs::path roms = work_dir() / "roms";
  // Both folders made anew and empty.
  void empty_folders() const {
    for (const fs::path& folder : {tables, roms}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
  }
  table_installer::InstallDirs dirs() const {
    return table_installer::install_dirs_from_args(core::path_to_utf8(tables), core::path_to_utf8(roms), std::nullopt);
  }
};

const fs::path& big_package() {
  static const fs::path path = [] {
    std::vector<BenchFile> files;
    for (int i = 0; i < kLargeFiles; ++i) {
      // File 0 is the only table; the other large files and all the small ones go to the roms
      // subset.
      files.push_back({"large-" + std::to_string(i), i == 0 ? "Big Table.vpx" : "big-" + std::to_string(i) + ".zip",
                       i == 0 ? "VPX" : "PINMAME", i == 0 ? "tables" : "roms",
                       table_like_bytes(kLargeSize, static_cast<std::uint32_t>(i + 1))});
    }
    for (int i = 0; i < kSmallFiles; ++i) {
      files.push_back(
          {"small-" + std::to_string(i), "small/s" + std::to_string(i) + ".bin", "PINMAME", "roms",
           table_like_bytes(kSmallSize + static_cast<std::size_t>(i), static_cast<std::uint32_t>(1000 + i))});
    }
    const fs::path out = work_dir() / "big.vpxpack";
    write_package(out, files);
    return out;
  }();
  return path;
}

// A copy of the package to install (the installer deletes it), read once so that it sits in
// the page cache like a package just downloaded.
fs::path fresh_copy(const fs::path& package) {
  const fs::path copy = work_dir() / "install-me.vpxpack";
  // The copy has one fixed name shared by several benchmarks; overwriting keeps a leftover from
  // making copy_file throw.
  fs::copy_file(package, copy, fs::copy_options::overwrite_existing);
  return copy;
}

void BM_InstallTable(benchmark::State& state) {
  const Layout layout;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    // Emptying the folders and copying the package stay outside the measured time.
    state.PauseTiming();
    layout.empty_folders();
    const fs::path copy = fresh_copy(big_package());
    bytes = fs::file_size(copy);
    state.ResumeTiming();
    auto manifest =
        table_installer::install_table_file(core::path_to_utf8(copy), layout.dirs(), nullptr, signer().public_pem());
    if (!manifest) state.SkipWithError(manifest.error().c_str());
  }
  // The rate is based on the size of the compressed package, not on the extracted bytes; the unzip
  // benchmark uses the same figure, so the two rates compare.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Takes the arguments by value because argv needs mutable pointers into strings that outlive the
// spawn. Only standard output is discarded, so a tool's error messages still show. True means that
// the program started, exited normally and returned 0.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = 0;
  const bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                  waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

// What the tools do for the same package: extract every entry, then digest what was extracted.
void BM_UnzipThenMd5sum(benchmark::State& state) {
  const fs::path out = work_dir() / "unzipped";
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    const fs::path copy = fresh_copy(big_package());
    bytes = fs::file_size(copy);
    std::vector<std::string> md5sum = {"md5sum"};
    state.ResumeTiming();
    if (!run({"unzip", "-o", "-q", copy.string(), "-d", out.string()})) {
      state.SkipWithError("unzip failed");
      break;
    }
    // Listing the folder counts as measured time. One level is enough, since entries are named by
    // uuid, and all 606 files (604 package files, the manifest and the signature) go to a single
    // md5sum process.
    for (const auto& entry : fs::directory_iterator(out)) md5sum.push_back(entry.path().string());
    if (!run(md5sum)) {
      state.SkipWithError("md5sum failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// 1,000 installed files (one table, 999 ROM files) checked before a launch, every digest cached.
void BM_VerifyWarmCache(benchmark::State& state) {
  const Layout layout{work_dir() / "verify-tables", work_dir() / "verify-roms"};
  fs::create_directories(layout.tables);
  fs::create_directories(layout.roms);
  std::vector<BenchFile> files;
  std::vector<command_args::InstalledFileEntry> record;
  for (int i = 0; i < kVerifiedFiles; ++i) {
    const bool table = i == 0;
    files.push_back({"v-" + std::to_string(i), table ? "t.vpx" : "r" + std::to_string(i) + ".bin",
                     table ? "VPX" : "PINMAME", table ? "tables" : "roms",
                     table_like_bytes(16 * 1024, static_cast<std::uint32_t>(i))});
    // The record repeats what the manifest says of the file, with the digest computed from the
    // bytes in memory rather than from the installed file.
    record.push_back({files.back().software, files.back().subset, files.back().name, md5_hex(files.back().bytes)});
  }
  const fs::path package = work_dir() / "verify.vpxpack";
  write_package(package, files);
  // Installed once, before the timed loop, so the package needs no fresh copy.
  if (auto installed = table_installer::install_table_file(core::path_to_utf8(package), layout.dirs(), nullptr,
                                                           signer().public_pem());
      !installed) {
    die(installed.error());
  }
  for (auto _ : state) {
    auto verified = play_verify::verify_installed_files(record, "r1", layout.dirs());
    if (!verified) state.SkipWithError(verified.error().c_str());
  }
  // Counts files rather than passes, so the reported rate is files verified per second.
  state.SetItemsProcessed(state.iterations() * kVerifiedFiles);
}

// n nested one-letter folders, then the file name.
std::string nested_name(int folders, const std::string& file) {
  std::string name;
  name.reserve(static_cast<std::size_t>(folders) * 2 + file.size());
  for (int i = 0; i < folders; ++i) name += "a/";
  return name + file;
}

// A package naming its one file by 16,000 nested folders: refused before anything is written.
void BM_RefuseDeeplyNestedName(benchmark::State& state) {
  const Layout layout{work_dir() / "deep-tables", work_dir() / "deep-roms"};
  fs::create_directories(layout.tables);
  fs::create_directories(layout.roms);
  const fs::path package = work_dir() / "deep.vpxpack";
  // The name is 32,005 characters long: 16,000 times "a/" and the five of "t.vpx".
  write_package(package, {{"deep", nested_name(16'000, "t.vpx"), "VPX", "tables", "table"}});
  for (auto _ : state) {
    auto manifest =
        table_installer::install_table_file(core::path_to_utf8(package), layout.dirs(), nullptr, signer().public_pem());
    if (manifest) state.SkipWithError("a name of 16,000 nested folders was installed");
  }
}

// 200 files, each named by 900 nested folders (the standard library creates at most 1,000
// missing folders at once).
void BM_InstallDeeplyNestedNames(benchmark::State& state) {
  const Layout layout{work_dir() / "nested-tables", work_dir() / "nested-roms"};
  std::vector<BenchFile> files;
  files.push_back({"t", "t.vpx", "VPX", "tables", "table"});
  for (int i = 0; i < 200; ++i) {
    // All 200 names share the same chain of folders and differ only in the last part; each is a
    // little over 1,800 characters.
    files.push_back({"n-" + std::to_string(i), nested_name(900, "r" + std::to_string(i) + ".bin"), "PINMAME", "roms",
                     "rom " + std::to_string(i)});
  }
  const fs::path package = work_dir() / "nested.vpxpack";
  write_package(package, files);
  for (auto _ : state) {
    state.PauseTiming();
    // Without this, later iterations would find the 900 folders already there and no longer
    // measure their creation.
    layout.empty_folders();
    const fs::path copy = fresh_copy(package);
    state.ResumeTiming();
    auto manifest =
        table_installer::install_table_file(core::path_to_utf8(copy), layout.dirs(), nullptr, signer().public_pem());
    if (!manifest) {
      // Caps the message at 300 bytes, as an error that quotes a nested name could run to
      // thousands.
      state.SkipWithError(manifest.error().substr(0, 300).c_str());
      break;
    }
  }
}

// Wall time is used because unzip and md5sum work in child processes, whose CPU time the
// benchmark's own process clock does not include.
BENCHMARK(BM_InstallTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RefuseDeeplyNestedName)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InstallDeeplyNestedNames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UnzipThenMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_VerifyWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("generating the packages in %s ...\n", work_dir().c_str());
  // Flushed so that the message appears before the long generation even when the output is piped.
  std::fflush(stdout);
  (void)big_package();
  tavrix::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The summary is printed only when the reporter has a time for both benchmarks, which a filter
  // on the command line can prevent. A ratio above 1 means the installer was faster: 1,000 ms
  // against 1,500 ms gives 1.50.
  if (const auto times = reporter.pair("BM_InstallTable", "BM_UnzipThenMd5sum")) {
    std::printf("install_table %.1f ms, unzip -o + md5sum %.1f ms, speed ratio %.2f (target > 1)\n", times->first,
                times->second, times->second / times->first);
  }
  benchmark::Shutdown();
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing at the end of a finished run.
  fs::remove_all(work_dir(), ignored);
  return 0;
}
