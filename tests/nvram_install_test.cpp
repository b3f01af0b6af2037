/*
 * Tests how a game's NVRAM file is put in place: resolve_nvram_target picks the path,
 * copy_nvram_file writes it and then keeps, caches or deletes the source, and install_nvram joins
 * the two. Simple cases call these functions directly against a temporary folder tree. Tests that
 * kill the copy, change the target under it or might hang start a separate runner program, which
 * they stop at chosen system calls or give a time limit. Throughout, the target must hold either
 * its old or its new content in full, and no temporary file may remain beside it after a completed
 * run.
 */
#include "packages/nvram_install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fixtures/recording_program.hpp"
#include "platform/file_io.hpp"
#include "platform/thread.hpp"
#include "support/immutable_flag.hpp"
#include "support/other_account.hpp"
#include "support/process.hpp"
#include "support/traced_program.hpp"

namespace tavrix::table_installer {
namespace {

namespace fs = std::filesystem;
using tavrix::testing::ImmutableFlag;
using tavrix::testing::read_file;
using tavrix::testing::TempDir;
using tavrix::testing::write_bytes;
using ::testing::HasSubstr;
using ::testing::Not;

using Opt = std::optional<std::string>;

// The result points into the string inside the argument, so that optional must outlive the call
// that uses the view. The tests pass fields of their case tables, which do.
std::optional<std::string_view> view(const Opt& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// A VPinMAME folder with its nvram folder and a framework folder with its Zentolo folder.
class NvramInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    write_bytes(setup_exe(), "MZ");
    fs::create_directories(vpm() / "nvram" / "sub");
    write_bytes(fw() / "VPinballX64.exe", "MZ");
    fs::create_directories(zentolo() / "nv");
    fs::create_directories(root() / "outside");
    // This link and the one in nvram lead out of the folder that holds them. Their names contain
    // no "..", so a check of the text alone would accept a path through them; they call for a
    // check of where the path really ends.
    fs::create_symlink(root() / "outside", zentolo() / "link");
    fs::create_symlink(root() / "outside", vpm() / "nvram" / "away");
    write_bytes(source(), "reference nvram bytes");
  }

  fs::path root() const { return temp_.path(); }
  fs::path vpm() const { return root() / "VPinMAME"; }
  fs::path setup_exe() const { return vpm() / "Setup64.exe"; }
  fs::path fw() const { return root() / "fw"; }
  fs::path zentolo() const { return fw() / "Zentolo"; }
  fs::path source() const { return root() / "download" / "afm.tmp"; }

  TempDir temp_;
};

TEST_F(NvramInstall, TheTargetFollowsTheEmulatorAndRefusesNamesThatLeaveTheirFolder) {
  struct Case {
    std::string name;
    Opt emulator;
    // Path of the setup program; for VPinMAME the nvram folder is looked up beside it.
    std::string base;
    // Name without its extension, to which ".nv" is added. Zentolo targets do not use it, so it
    // may be empty there.
    std::string rom;
    // Either a program, with the Zentolo folder beside it, or a folder that contains Zentolo
    // itself.
    Opt executable;
    // Path below the Zentolo folder, extension included; VPinMAME targets ignore it.
    Opt relative;
    std::optional<fs::path> target;  // else error
    std::string error;
  };
  const std::string base = setup_exe().string();
  const std::string exe = (fw() / "VPinballX64.exe").string();
  const std::string vpm_nv = (vpm() / "nvram" / "afm_113b.nv").string();
  const std::string need = " : cette table nécessite le framework Tavrix.";
  const std::string invalid = "chemin NVRAM Zentolo invalide : archive Zentolo : ";
  // One character more than the 255 a Linux file name may have.
  const std::string long_name(256, 'n');
  std::string deep_name;
  while (deep_name.size() < 5000) deep_name += "sub/";
  // The result has 5,001 characters in parts of at most three, so each part is acceptable and only
  // the total passes the 4,096-byte path limit of Linux.
  deep_name += "x";
  // A missing or blank emulator counts as vpinmame; other names are trimmed but must match in
  // case. A ROM name is judged before its folder is looked for, and a missing relative path is
  // reported before a missing executable. The Zentolo path has its backslashes turned into slashes
  // before it is checked, so "C:\x.nv" shows up in the message as "C:/x.nv", whereas a ROM name is
  // quoted as given. The 252-letter ROM is the longest allowed, as ".nv" brings it to 255.
  const Case cases[] = {
      {"no emulator", std::nullopt, base, "afm_113b", std::nullopt, std::nullopt, vpm_nv, ""},
      {"blank emulator", "  \t", base, "afm_113b", std::nullopt, std::nullopt, vpm_nv, ""},
      {"vpinmame with blanks", " vpinmame ", base, "afm_113b", exe, "nv/x.nv", vpm_nv, ""},
      {"vpinmame rom with a folder", "vpinmame", base, "sub/afm", std::nullopt, std::nullopt,
       vpm() / "nvram" / "sub" / "afm.nv", ""},
      {"capitals", "VPinMAME", base, "afm_113b", {}, {}, {}, "Émulateur inconnu pour la NVRAM : VPinMAME"},
      {"other emulator trimmed",
       " pinmame2 ",
       base,
       "afm_113b",
       {},
       {},
       {},
       "Émulateur inconnu pour la NVRAM : pinmame2"},
      {"empty rom", {}, base, "", {}, {}, {}, "Invalid filename (empty)"},
      {"absolute rom before the folder",
       {},
       "/nowhere/Setup64.exe",
       "C:\\afm",
       {},
       {},
       {},
       "Invalid filename (absolute path): C:\\afm"},
      {"rooted rom", {}, base, "/etc/afm", {}, {}, {}, "Invalid filename (path traversal): /etc/afm"},
      {"climbing rom", {}, base, "../afm", {}, {}, {}, "Invalid filename (path traversal): ../afm"},
      {"rom through a link out of nvram",
       {},
       base,
       "away/afm",
       {},
       {},
       {},
       "Invalid filename (path traversal): away/afm"},
      // Names the system cannot hold are too long, not a way out of the folder.
      {"rom name longer than a name may be",
       {},
       base,
       long_name,
       {},
       {},
       {},
       "Invalid filename (too long): " + long_name},
      {"rom name of a folder longer than a name may be",
       {},
       base,
       long_name + "/afm",
       {},
       {},
       {},
       "Invalid filename (too long): " + long_name + "/afm"},
      {"rom name longer than a path may be",
       {},
       base,
       deep_name,
       {},
       {},
       {},
       "Invalid filename (too long): " + deep_name},
      {"rom name as long as a name may be",
       {},
       base,
       std::string(252, 'r'),
       {},
       {},
       vpm() / "nvram" / (std::string(252, 'r') + ".nv"),
       ""},
      {"base without a parent", {}, "/", "afm", {}, {}, {}, "Invalid path"},
      {"no nvram folder",
       {},
       (root() / "bare" / "Setup64.exe").string(),
       "afm",
       {},
       {},
       {},
       "VPX NVRAM directory not found: " + (root() / "bare" / "nvram").string()},
      {"zentolo without a relative path", "zentolo", base, "x", exe, std::nullopt, {}, "chemin NVRAM Zentolo manquant"},
      {"zentolo without anything",
       " zentolo ",
       base,
       "x",
       std::nullopt,
       std::nullopt,
       {},
       "chemin NVRAM Zentolo manquant"},
      {"zentolo without executable",
       "zentolo",
       base,
       "x",
       std::nullopt,
       "nv/x.nv",
       {},
       "Dossier Zentolo inconnu" + need},
      {"zentolo blank executable", "zentolo", base, "x", "   ", "nv/x.nv", {}, "Dossier Zentolo inconnu" + need},
      {"zentolo beside the executable", "zentolo", base, "", exe, "nv/x.nv", zentolo() / "nv" / "x.nv", ""},
      {"zentolo inside a given folder, trimmed", "zentolo", "", "", "  " + fw().string() + " ", " nv\\x.nv ",
       zentolo() / "nv" / "x.nv", ""},
      {"zentolo file at its root", "zentolo", base, "", exe, "x.nv", zentolo() / "x.nv", ""},
      {"zentolo folder missing",
       "zentolo",
       base,
       "",
       (root() / "VPinMAME" / "VPinballX64.exe").string(),
       "x.nv",
       {},
       "Dossier Zentolo introuvable (" + (vpm() / "Zentolo").string() + ")" + need},
      {"zentolo climbing",
       "zentolo",
       base,
       "",
       exe,
       "../x.nv",
       {},
       invalid + "Invalid filename (path traversal): ../x.nv"},
      {"zentolo climbing with backslashes",
       "zentolo",
       base,
       "",
       exe,
       "nv\\..\\..\\x.nv",
       {},
       invalid + "Invalid filename (path traversal): nv/../../x.nv"},
      {"zentolo absolute",
       "zentolo",
       base,
       "",
       exe,
       "C:\\x.nv",
       {},
       invalid + "Invalid filename (absolute path): C:/x.nv"},
      {"zentolo rooted",
       "zentolo",
       base,
       "",
       exe,
       "/etc/x.nv",
       {},
       invalid + "Invalid filename (path traversal): /etc/x.nv"},
      {"zentolo stream", "zentolo", base, "", exe, "x.nv:evil", {}, invalid + "Invalid filename (stream): x.nv:evil"},
      {"zentolo blank relative", "zentolo", base, "", exe, "   ", {}, invalid + "Invalid filename (empty)"},
      {"zentolo only dots", "zentolo", base, "", exe, "./", {}, "chemin NVRAM Zentolo vide"},
      {"zentolo only dots twice", "zentolo", base, "", exe, "./.", {}, "chemin NVRAM Zentolo vide"},
      {"zentolo through a link out of the folder",
       "zentolo",
       base,
       "",
       exe,
       "link/x.nv",
       {},
       invalid + "Invalid filename (path traversal): link/x.nv"},
      {"zentolo name longer than a name may be",
       "zentolo",
       base,
       "",
       exe,
       "nv/" + long_name,
       {},
       invalid + "Invalid filename (too long): nv/" + long_name},
      {"zentolo name longer than a path may be",
       "zentolo",
       base,
       "",
       exe,
       deep_name,
       {},
       invalid + "Invalid filename (too long): " + deep_name},
      {"zentolo name as long as a name may be", "zentolo", base, "", exe, std::string(255, 'z'),
       zentolo() / std::string(255, 'z'), ""},
      {"zentolo parent missing",
       "zentolo",
       base,
       "",
       exe,
       "gone/x.nv",
       {},
       "Dossier de la NVRAM Zentolo introuvable (" + (zentolo() / "gone").string() +
           "). Réinstallez la table depuis le store."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = resolve_nvram_target(view(c.emulator), c.base, c.rom, view(c.executable), view(c.relative));
    if (c.target) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.target);
    } else {
      ASSERT_FALSE(got.has_value()) << got->string();
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // Looking never creates a folder.
  EXPECT_FALSE(fs::exists(root() / "bare"));
  // The parent must exist already: a missing folder means that the table is not installed
  // properly, and creating it would hide that.
  EXPECT_FALSE(fs::exists(zentolo() / "gone"));
  EXPECT_FALSE(fs::exists(root() / "outside" / "x.nv"));
}

TEST_F(NvramInstall, TheSourceIsKeptMovedToTheCacheOrDeleted) {
  struct Case {
    std::string name;
    bool keep;
    // Where the source goes after the copy when it is not kept. Blank text counts as no path, and
    // the source is then deleted.
    Opt cache;
    bool source_stays;
    // Place where the content must be found afterwards; nullopt makes no check.
    std::optional<fs::path> cached_at;
    std::string warning;  // empty: none
  };
  // A regular file in the place of a folder, so that creating a cache folder below it fails for
  // any account.
  const fs::path blocker = root() / "plain-file";
  write_bytes(blocker, "x");
  // A cache that cannot be written costs a warning and no more: the installation still succeeds
  // and the source is still deleted. When the cache path is the source itself, the file has to
  // stay, because deleting it after "caching" would lose the only cached copy.
  const Case cases[] = {
      {"kept", true, (root() / "cache" / "k.nv").string(), true, std::nullopt, ""},
      {"moved into a new folder", false, (root() / "cache" / "deep" / "afm.nv").string(), false,
       root() / "cache" / "deep" / "afm.nv", ""},
      {"no cache path", false, std::nullopt, false, std::nullopt, ""},
      {"blank cache path", false, " \t ", false, std::nullopt, ""},
      {"cache folder cannot be made", false, (blocker / "sub" / "afm.nv").string(), false, std::nullopt,
       "install_nvram: impossible de mettre en cache " + (blocker / "sub" / "afm.nv").string()},
      {"cache path is the source", false, source().string(), true, source(), ""},
  };
  const fs::path target = vpm() / "nvram" / "afm.nv";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases remove the source, so it is written again, with the case name in it to show
    // that the content comes from this round.
    write_bytes(source(), "reference " + c.name);
    // A longer old file reveals a copy that overwrites the start and leaves the old tail behind.
    write_bytes(target, "old target bytes that are longer than the new ones");
    ::testing::internal::CaptureStdout();
    const auto copied = copy_nvram_file(source(), target, c.keep, view(c.cache));
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(copied.has_value()) << copied.error();
    EXPECT_EQ(read_file(target), "reference " + c.name);
    EXPECT_EQ(fs::exists(source()), c.source_stays);
    if (c.source_stays) {
      EXPECT_EQ(read_file(source()), "reference " + c.name);
    }
    if (c.cached_at) {
      EXPECT_EQ(read_file(*c.cached_at), "reference " + c.name);
    }
    if (c.warning.empty()) {
      EXPECT_THAT(out, Not(HasSubstr("[WARN]")));
    } else {
      // The line end belongs to the expected text, so nothing may follow the warning on its line.
      EXPECT_THAT(out, HasSubstr("[WARN][tavrix_desktop_lib::table_installer] " + c.warning + "\n"));
    }
  }
}

TEST_F(NvramInstall, ACopyIntoTheCacheAppearsWholeOrNotAtAll) {
  const fs::path cache = root() / "cache" / "afm.nv";
  fs::create_directories(cache.parent_path());
  ASSERT_TRUE(copy_then_rename(source(), cache).has_value());
  EXPECT_EQ(read_file(cache), "reference nvram bytes");

  // A folder where no temporary file can be made: the cache keeps its earlier, whole copy.
  write_bytes(cache, "earlier whole copy");
  {
    // An immutable folder accepts no new names, even from root, so the temporary file cannot be
    // created. Where the flag cannot be set this part is passed over and the rest of the test
    // still counts.
    ImmutableFlag frozen(cache.parent_path());
    if (frozen.ok()) {
      EXPECT_FALSE(copy_then_rename(source(), cache).has_value());
      EXPECT_EQ(read_file(cache), "earlier whole copy");
    }
  }
  // The cached file must be the single entry, which rules out a temporary file left by either the
  // successful or the failed copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache.parent_path()), fs::directory_iterator()), 1);

  const fs::path fresh = root() / "cache" / "fresh.nv";
  // A missing source must not leave an empty file under the final name, which a later look into
  // the cache would take for a valid copy.
  EXPECT_FALSE(copy_then_rename(root() / "missing.nv", fresh).has_value());
  EXPECT_FALSE(fs::exists(fresh));
}

fs::path nvram_runner() {
  return testing::binary_dir() / "tests/fakes/install_runner/tavrix_install_runner";
}

// The command (keeping the source) in a process of its own, to its end.
testing::RunResult run_nvram_runner_for(const fs::path& source, const fs::path& setup_exe) {
  // The last argument is the ROM name, so the runner's target is afm.nv in the nvram folder. The
  // time limit turns a copy that hangs into a failed test instead of a stuck run.
  return testing::run_program(nvram_runner(), {.args = {"nvram", source.string(), setup_exe.string(), "afm"},
                                               .timeout = std::chrono::seconds(20)});
}

// Every system call, to stop a program at each one in turn.
std::set<long> every_call() {
  std::set<long> calls;
  // Numbers that belong to no system call do no harm, as a program never stops at them.
  for (long call = 0; call < 512; ++call) calls.insert(call);
  return calls;
}

// Names beside the target other than the target itself.
std::vector<std::string> beside(const fs::path& target) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(target.parent_path())) {
    // Looks for a dot followed by the target's name, such as ".afm.nv" with any ending, which is
    // how leftovers of a copy are recognised. Other entries of the folder, like "sub" and "away",
    // are passed over.
    if (entry.path() != target && entry.path().filename().string().starts_with("." + target.filename().string())) {
      out.push_back(entry.path().filename().string());
    }
  }
  return out;
}

// The installation in a process of its own, killed before each write or name change in turn,
// and at each of its calls in turn.
TEST_F(NvramInstall, AnInstallationKilledAtAnyStepLeavesTheTargetWholeAndTheNextCopyCleansUp) {
  const auto run_nvram_runner = [&] { return run_nvram_runner_for(source(), setup_exe()); };
  const fs::path runner = nvram_runner();
  const fs::path target = vpm() / "nvram" / "afm.nv";
  // Longer than the new content, so that a partly overwritten file equals neither of the two
  // accepted texts.
  const std::string older = "the older nvram, longer than the new one";
  struct Case {
    std::string label;
    std::set<long> calls;
    // Least number of kills the loop must reach. Without it, a runner that was never stopped would
    // end the loop at once and the test would pass without having tried anything.
    int at_least;
  };
  const std::vector<Case> cases = {
      {"write or name change", testing::file_change_calls(), 2},
      {"call", every_call(), 20},
  };
  for (const Case& c : cases) {
    int killed = 0;
    // The loop has no fixed end: each round lets the program get one call further, until it
    // finishes before reaching the wanted call.
    for (int step = 1;; ++step) {
      SCOPED_TRACE("killed before " + c.label + " " + std::to_string(step));
      // Each round needs the old content back, since the run that cleaned up in the round before
      // has installed the new one.
      write_bytes(target, older);
      testing::TracedProgram run(runner, {"nvram", source().string(), setup_exe().string(), "afm"});
      // Runs past program start-up first, so that the steps count calls of the installation and
      // not those of the loader.
      bool held = run.run_to_call({testing::work_start_call()});
      // At step 3, for example, the program is let through two matching calls and is held before
      // the third.
      for (int call = 0; call < step && held; ++call) held = run.run_to_call(c.calls);
      // Fewer than step matching calls were left, so each of them has had its turn. This last run
      // is allowed to finish and must succeed undisturbed.
      if (!held) {
        EXPECT_EQ(run.finish().out, "ok\n");
        EXPECT_EQ(read_file(target), "reference nvram bytes");
        break;
      }
      run.kill();
      ++killed;
      // Read before the next run, because that run replaces the target and would hide a damaged
      // one.
      const std::string now = read_file(target);
      EXPECT_TRUE(now == older || now == "reference nvram bytes") << "holds " << now.size() << " bytes";
      EXPECT_EQ(run_nvram_runner().out, "ok\n");
      // The killed run may have left a temporary file; the run after it has to remove that file as
      // well as its own.
      EXPECT_EQ(beside(target), std::vector<std::string>{});
    }
    EXPECT_GE(killed, c.at_least);
  }
}

TEST_F(NvramInstall, ASourceLargerThanAnyNvramIsRefusedBeforeTheTargetChanges) {
  const fs::path target = vpm() / "nvram" / "afm.nv";
  write_bytes(target, "older");
  // Tries the first size over the limit and one far beyond it, 256 MiB, in case the check held
  // just near the boundary.
  for (const std::uint64_t size : {kMaxNvramBytes + 1, std::uint64_t{256} << 20}) {
    SCOPED_TRACE(size);
    { std::ofstream big(source(), std::ios::binary | std::ios::trunc); }
    // Extends the file without writing data, so on most file systems even the large one takes next
    // to no disk space or time.
    fs::resize_file(source(), size);
    EXPECT_EQ(run_nvram_runner_for(source(), setup_exe()).out,
              "error: impossible de copier le fichier NVRAM : le fichier dépasse 16 Mio, bien plus qu’une NVRAM\n");
    EXPECT_EQ(read_file(target), "older");
    EXPECT_EQ(beside(target), std::vector<std::string>{});
  }
  // The limit itself is still accepted, so the comparison has to be "greater than" and not "at
  // least".
  fs::resize_file(source(), kMaxNvramBytes);
  EXPECT_EQ(run_nvram_runner_for(source(), setup_exe()).out, "ok\n");
  EXPECT_EQ(fs::file_size(target), kMaxNvramBytes);
}

// An nvram folder that another account may write into, as on a shared computer.
struct SharedNvram {
  std::string label;
  fs::perms mode;
  // Whether the folder's group is changed to that of the other account, which the group write
  // permission needs to have an effect.
  bool group_of_other;
};

// The two kinds differ in what the other account may do. In the 0775 folder its group may also
// remove or rename files it does not own; in the 1777 folder anyone may add names, but the sticky
// bit reserves removing and renaming to the owner of the file or folder.
const std::vector<SharedNvram> kSharedNvram = {
    {"group-writable", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec,
     true},
    {"sticky 1777", fs::perms::all | fs::perms::sticky_bit, false},
};

void share(const fs::path& folder, const SharedNvram& shared, const testing::OtherAccount& account) {
  testing::open_path_to(folder);
  if (shared.group_of_other) {
    // The folder goes to user 0 and the other account's group, which takes root rights.
    ASSERT_EQ(::chown(folder.c_str(), 0, account.gid), 0);
  }
  fs::permissions(folder, shared.mode);
}

TEST_F(NvramInstall, ALinkAnotherAccountSwapsInAtAnyStepNeverLeadsTheCopyOutside) {
  // A second account is needed to act from outside. Where none can be had the test is skipped, not
  // failed.
  auto account = testing::other_account();
  if (!account) GTEST_SKIP() << account.error();
  const fs::path runner = nvram_runner();
  const fs::path target = vpm() / "nvram" / "afm.nv";
  // Stands for a file that the installing user may write but the other account wants changed; the
  // swapped-in link points at it.
  const fs::path victim = root() / "victim.txt";
  for (const SharedNvram& shared : kSharedNvram) {
    share(target.parent_path(), shared, *account);
    int swapped = 0;
    for (int step = 1;; ++step) {
      SCOPED_TRACE(shared.label + ", link swapped in before opening " + std::to_string(step));
      write_bytes(victim, "the user's own file");
      // Removes the link itself and not the file it points to, so each round starts with no
      // target.
      fs::remove(target);
      testing::TracedProgram run(runner, {"nvram", source().string(), setup_exe().string(), "afm"});
      bool held = run.run_to_call({testing::work_start_call()});
      // Stops before the opening of files, as that is when a link put at the name could be
      // followed. Each round moves the swap one opening later.
      for (int call = 0; call < step && held; ++call) held = run.run_to_call({SYS_openat});
      if (!held) break;
      // With -f the link replaces whatever has the name, and -n keeps ln from following a link
      // that is already there.
      ASSERT_EQ(testing::run_as(*account, {"ln", "-sfn", victim.string(), target.string()}).exit_code, 0);
      ++swapped;
      const auto answer = run.finish();
      // This must hold whether the copy succeeds or reports an error; both answers are accepted.
      EXPECT_EQ(read_file(victim), "the user's own file") << answer.out;
      if (answer.out == "ok\n") {
        // If the copy claims success, the link must have been replaced by a file, or the game
        // would go on reading the victim.
        EXPECT_FALSE(fs::is_symlink(target));
      }
      EXPECT_EQ(beside(target), std::vector<std::string>{});
    }
    // Makes sure that the swap was tried at several openings and that the loop did not end at
    // once.
    EXPECT_GE(swapped, 4);
  }
}

TEST_F(NvramInstall, APipeOrADeviceAtTheNameIsRefusedAtOnce) {
  auto account = testing::other_account();
  if (!account) GTEST_SKIP() << account.error();
  const fs::path runner = nvram_runner();
  const fs::path target = vpm() / "nvram" / "afm.nv";
  for (const SharedNvram& shared : kSharedNvram) {
    share(target.parent_path(), shared, *account);
    struct Plant {
      std::string label;
      std::function<void()> make;
    };
    const std::vector<Plant> plants = {
        {"a pipe of the other account's",
         [&] {
           // Opening a pipe for writing normally waits until somebody reads from it, so a copy
           // that simply opened the name would hang here.
           ASSERT_EQ(testing::run_as(*account, {"mkfifo", target.string()}).exit_code, 0);
         }},
        // Only root makes devices: one like /dev/null.
        {"a device", [&] { ASSERT_EQ(::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }},
    };
    for (const Plant& plant : plants) {
      SCOPED_TRACE(shared.label + ", " + plant.label);
      fs::remove(target);
      plant.make();
      const auto run = testing::run_program(runner, {.args = {"nvram", source().string(), setup_exe().string(), "afm"},
                                                     .timeout = std::chrono::seconds(20)});
      // Checked first, because a run that was cut off would also fail the comparison of the
      // output, with a less helpful message.
      EXPECT_FALSE(run.timed_out) << "the copy waited on the name";
      EXPECT_EQ(run.out, "error: impossible de copier le fichier NVRAM : " + target.string() +
                             " n’est pas un fichier ordinaire (lien, tube ou périphérique)\n");
      // Looks at the name itself without following links. The refusal must not have put a regular
      // file in its place.
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(target)));
      EXPECT_EQ(beside(target), std::vector<std::string>{});
    }
    fs::remove(target);
  }
}

TEST_F(NvramInstall, AFileOfAnotherAccountAtTheNameLendsTheCopyNeitherOwnerNorMode) {
  auto account = testing::other_account();
  if (!account) GTEST_SKIP() << account.error();
  const fs::path target = vpm() / "nvram" / "afm.nv";
  // The runner inherits this mask, so a new file comes out as 0666 without the 022 bits, which is
  // the 0644 expected below whatever mask the tests were started with.
  const mode_t umask_before = ::umask(022);
  for (const SharedNvram& shared : kSharedNvram) {
    SCOPED_TRACE(shared.label);
    share(target.parent_path(), shared, *account);
    fs::remove(target);
    // The shell receives the path as $0, so it needs no quoting inside the script. With the mask
    // at 0 the file is made with mode 0666, which is neither of the modes expected later.
    ASSERT_EQ(testing::run_as(*account, {"sh", "-c", "umask 0; echo theirs > \"$0\"", target.string()}).exit_code, 0);
    EXPECT_EQ(run_nvram_runner_for(source(), setup_exe()).out, "ok\n");
    struct stat info {};
    ASSERT_EQ(::lstat(target.c_str(), &info), 0);
    // Writing into the existing file would leave it in the other account's hands, so the copy has
    // to end up as a new file of the user's.
    EXPECT_EQ(info.st_uid, ::geteuid());
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(read_file(target), "reference nvram bytes");

    // A file of the user's own keeps its mode.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    EXPECT_EQ(run_nvram_runner_for(source(), setup_exe()).out, "ok\n");
    ASSERT_EQ(::lstat(target.c_str(), &info), 0);
    // 0600 differs from the 0644 that the umask gives, so the mode can only come from the file
    // that was replaced.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
  ::umask(umask_before);
}

TEST_F(NvramInstall, FailuresBeforeTheCopyLeaveTheSourceAlone) {
  const fs::path missing = root() / "download" / "missing.nv";
  EXPECT_EQ(copy_nvram_file(missing, vpm() / "nvram" / "a.nv", false, std::nullopt).error(),
            "NVRAM file not found: " + missing.string());

  // Unlike the folder of the cache, the folder of the target is not created by the copy.
  const fs::path no_folder = vpm() / "nvram" / "gone" / "a.nv";
  EXPECT_EQ(copy_nvram_file(source(), no_folder, false, std::nullopt).error(),
            "impossible de copier le fichier NVRAM : " + platform::os_error_text(ENOENT));
  // Both calls asked for the source not to be kept, yet it may be removed only after a successful
  // copy.
  EXPECT_EQ(read_file(source()), "reference nvram bytes");
}

TEST_F(NvramInstall, ASourceThatCannotBeDeletedIsOnlyAWarning) {
  // Deleting a file changes its folder, so freezing the folder is enough to block it, even for
  // root. The target lies in another folder and can still be written.
  ImmutableFlag frozen(source().parent_path());
  if (!frozen.ok()) GTEST_SKIP() << "this file system or process cannot set the immutable flag";
  ::testing::internal::CaptureStdout();
  const auto copied = copy_nvram_file(source(), vpm() / "nvram" / "a.nv", false, std::nullopt);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The installation has done its work by then, so the leftover source must not turn the answer
  // into an error.
  ASSERT_TRUE(copied.has_value()) << copied.error();
  EXPECT_EQ(read_file(vpm() / "nvram" / "a.nv"), "reference nvram bytes");
  EXPECT_TRUE(fs::exists(source()));
  EXPECT_THAT(out, HasSubstr("[WARN][tavrix_desktop_lib::table_installer] install_nvram: impossible de supprimer " +
                             source().string() + " : " + platform::os_error_text(EPERM) + "\n"));
}

TEST_F(NvramInstall, TheCommandCopiesForEitherEmulatorAndAnswersNull) {
  const std::string exe = (fw() / "VPinballX64.exe").string();
  const std::string cache = (root() / "cache" / "afm.nv").string();
  // With no keep flag the source is not kept: it moves to the cache path, and the missing emulator
  // selects VPinMAME.
  auto answer = install_nvram(source().string(), setup_exe().string(), "afm_113b", std::nullopt, cache, std::nullopt,
                              std::nullopt, std::nullopt);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, nullptr);
  EXPECT_EQ(read_file(vpm() / "nvram" / "afm_113b.nv"), "reference nvram bytes");
  EXPECT_EQ(read_file(cache), "reference nvram bytes");
  EXPECT_FALSE(fs::exists(source()));

  // The cached file from the first call is now the source, and the flag keeps it in place because
  // the remaining calls use it too. The ROM name has no influence on a Zentolo target.
  answer = install_nvram(cache, setup_exe().string(), "ignored", true, std::nullopt, "zentolo", exe, "nv/game.nv");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(read_file(zentolo() / "nv" / "game.nv"), "reference nvram bytes");
  EXPECT_TRUE(fs::exists(cache));

  // A failed resolution copies nothing and keeps the source.
  EXPECT_EQ(install_nvram(cache, setup_exe().string(), "x", false, std::nullopt, "zentolo", exe, "../../x.nv").error(),
            "chemin NVRAM Zentolo invalide : archive Zentolo : Invalid filename (path traversal): ../../x.nv");
  EXPECT_TRUE(fs::exists(cache));
  // From fw/Zentolo two steps up is the test's root folder, which is where an unchecked path would
  // have ended.
  EXPECT_FALSE(fs::exists(root() / "x.nv"));

  // A name holding U+0000 would reach the system cut short.
  EXPECT_EQ(install_nvram(cache, setup_exe().string(), std::string("afm\0x", 5), false, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt)
                .error(),
            platform::invalid_name_text());
  // The length of 5 is given explicitly, since otherwise the string would end at the zero
  // character and be the valid name "afm". The refusal must also leave the source alone.
  EXPECT_TRUE(fs::exists(cache));
}

}  // namespace
}  // namespace tavrix::table_installer
