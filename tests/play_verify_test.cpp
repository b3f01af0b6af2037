/*
 * Installs a signed test package into a scene of its own, alters what landed on disk and checks
 * the text that the play-time verification gives for each change. install_full_package() returns
 * the installed record, which goes to verify_installed_files together with a ROM name and the
 * scene's folders; outcome() turns the answer into one string, so success and failure are compared
 * alike. Later tests go one level down, to the index of archive listings, and one level up, to the
 * command that takes the record as JSON. Messages are compared as text, so new wording in the
 * verifier has to be repeated here.
 */
#include "launch/play_verify.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/unicode_text.hpp"
#include "fixtures/install_scene.hpp"
#include "fixtures/package_builder.hpp"
#include "packages/file_hash.hpp"
#include "platform/file_io.hpp"
#include "support/process.hpp"

namespace tavrix::play_verify {
namespace {

namespace fs = std::filesystem;
using command_args::InstalledFileEntry;
using testing::InstallScene;

constexpr std::string_view kTableName = "Maker/Test Table (Maker 1992).vpx";
// The verifier names an entry as software/subset (file name), and the name in the parentheses is
// kTableName again, so the two constants have to change together.
constexpr std::string_view kTableLabel = "VPX/tables (Maker/Test Table (Maker 1992).vpx)";
// Problems with an unpacked file are also reported under this label, with the file itself named in
// a second pair of parentheses.
constexpr std::string_view kArchiveLabel = "ZENTOLO/root (abc.zip)";
// Begins with the closing parenthesis because it is put right after a path or member name that the
// expected text opened with " (".
constexpr std::string_view kReinstall = "). Réinstallez la table depuis le store.";

std::string path_text(const fs::path& path) {
  return core::path_to_utf8(path);
}

// With "ok" for success, a check that fails by surprise prints the verifier's real message in the
// test output instead of a bare false.
std::string outcome(const Status& status) {
  return status ? std::string("ok") : status.error();
}

// The installed record of the full package, as the page keeps it.
std::vector<InstalledFileEntry> install_full_package(const InstallScene& scene) {
  testing::signed_package(testing::full_spec()).write(scene.package());
  auto manifest = table_installer::install_table_file(path_text(scene.package()), scene.dirs(), nullptr);
  // Throws because gtest's ASSERT macros can only leave a function that returns void, and this one
  // returns the record.
  if (!manifest) throw std::runtime_error(manifest.error());
  std::vector<InstalledFileEntry> out;
  for (const auto& file : manifest->files)
    out.push_back({file.software, file.subset, file.original_filename, file.md5});
  return out;
}

// One '#' for each byte of the file: the size stays as it was and the digest does not.
std::string same_length_garbage(const fs::path& file) {
  return std::string(fs::file_size(file), '#');
}

TEST(VerifyInstalledFiles, PassesFromTheCacheAfterInstallationAndCatchesAChangedByte) {
  InstallScene scene;
  const auto files = install_full_package(scene);
  EXPECT_EQ(outcome(verify_installed_files(files, "abc", scene.dirs())), "ok");

  // Same length, same time, other bytes: only a reread could tell, and the check still passes.
  const fs::path table = scene.tables() / std::string(kTableName);
  // Covers the table, the ROM and two unpacked files, one at the top and one two folders down, so
  // a reread of one of these would fail the check after the loop.
  for (const fs::path& file :
       {table, scene.roms() / "abc.zip", scene.zentolo() / "top.bin", scene.zentolo() / "nested" / "deep" / "b.txt"}) {
    testing::swap_content_keeping_time(file, same_length_garbage(file));
  }
  EXPECT_EQ(outcome(verify_installed_files(files, "abc", scene.dirs())), "ok");

  // A changed byte with a new time is seen.
  std::string bytes = testing::read_file(table);
  // The bytes read here are already the '#' filler, so their digest was wrong before the flip too.
  // What makes the next check notice is the file's new time, not this byte.
  testing::flip_byte(bytes, 1000);
  testing::write_bytes(table, bytes);
  // Moves the time on by five seconds, since two writes in quick succession can end up with the
  // same timestamp on a coarse file system clock.
  fs::last_write_time(table, fs::last_write_time(table) + std::chrono::seconds(5));
  EXPECT_EQ(outcome(verify_installed_files(files, "abc", scene.dirs())),
            std::string(kTableLabel) + " : fichier modifié ou corrompu. Réinstallez la table depuis le store.");
}

// The archive's entry in the record stands for everything it unpacked: besides its own digest, the
// files beneath the Zentolo folder are compared too. Each case makes one change to a finished
// installation and expects one text.
TEST(VerifyInstalledFiles, ComparesWhatTheZentoloArchiveUnpacked) {
  struct Case {
    std::string label;
    std::function<void(const InstallScene&)> change;
    // A function and not a string, because some messages hold paths inside the scene, which the
    // loop creates only after this table is built.
    std::function<std::string(const InstallScene&)> expected;
  };
  const auto bump = [](const fs::path& file, std::string bytes) {
    testing::write_bytes(file, bytes);
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  };
  const auto ok = [](const InstallScene&) { return std::string("ok"); };
  const std::vector<Case> cases = {
      {"nothing changed", [](const InstallScene&) {}, ok},
      {"gbnv.txt in a subfolder, any letter case, is never compared",
       [&](const InstallScene& s) { bump(s.zentolo() / "sub" / "GBNV.txt", "the emulator rewrote it"); }, ok},
      {"gbnv.txt may even be gone", [](const InstallScene& s) { fs::remove(s.zentolo() / "sub" / "GBNV.txt"); }, ok},
      {"a changed unpacked file", [&](const InstallScene& s) { bump(s.zentolo() / "sub" / "a.bin", "changed"); },
       [](const InstallScene&) {
         // A changed file is named by its place in the archive, with a backslash (sub\a.bin),
         // where a missing one is named by its full path on disk.
         return std::string(kArchiveLabel) + " : fichier modifié ou corrompu (sub\\a.bin" + std::string(kReinstall);
       }},
      {"a missing unpacked file", [](const InstallScene& s) { fs::remove(s.zentolo() / "nested" / "win.cfg"); },
       [](const InstallScene& s) {
         return std::string(kArchiveLabel) + " : fichier introuvable (" +
                path_text(s.zentolo() / "nested" / "win.cfg") + std::string(kReinstall);
       }},
      {"a folder where an unpacked file was",
       [](const InstallScene& s) {
         // The file has to go first: create_directories fails where a regular file already has the
         // name.
         fs::remove(s.zentolo() / "top.bin");
         fs::create_directories(s.zentolo() / "top.bin");
       },
       [](const InstallScene& s) {
         // A folder is reported like a missing file here. For an entry of the record itself the
         // answer differs: folder.bin in the next test is called unreadable.
         return std::string(kArchiveLabel) + " : fichier introuvable (" + path_text(s.zentolo() / "top.bin") +
                std::string(kReinstall);
       }},
      {"a changed archive", [&](const InstallScene& s) { bump(s.zentolo() / "roms" / "abc.zip", "other"); },
       [](const InstallScene&) {
         // Here the archive no longer matches its own recorded digest, so the text names no
         // unpacked file.
         return std::string(kArchiveLabel) + " : fichier modifié ou corrompu. Réinstallez la table depuis le store.";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallScene scene;
    const auto files = install_full_package(scene);
    c.change(scene);
    // No entry matches the name "any rom". The check still gets past the ROM rule because the
    // record holds a Zentolo archive.
    EXPECT_EQ(outcome(verify_installed_files(files, "any rom", scene.dirs())), c.expected(scene));
  }
}

// Shows which complaint wins when a record breaks several rules. Two table entries with an unknown
// ROM give the table message, so the table count is checked before the ROM, and the ROM before the
// single files.
TEST(VerifyInstalledFiles, FollowsTheRecordRulesInOrder) {
  InstallScene scene;
  testing::write_bytes(scene.tables() / "t.vpx", "table");
  // Each file contains its own name, so md5("abc.bin") below is the right digest for the file
  // abc.bin.
  for (const char* name : {"abc.bin", "abc", "abc.old.bin"}) testing::write_bytes(scene.roms() / name, name);
  fs::create_directories(scene.roms() / "folder.bin");
  const auto md5 = [](std::string_view bytes) { return testing::md5_hex(bytes); };
  const InstalledFileEntry table{"VPX", "tables", "t.vpx", md5("table")};
  const InstalledFileEntry rom{"PINMAME", "roms", "abc.bin", md5("abc.bin")};
  const InstalledFileEntry bare_rom{"PINMAME", "roms", "abc", md5("abc")};
  const InstalledFileEntry old_rom{"PINMAME", "roms", "abc.old.bin", md5("abc.old.bin")};
  // No z.zip is written to disk. The case that uses this entry expects the complaint about the VPX
  // path, not one about a missing file.
  const InstalledFileEntry zentolo{"ZENTOLO", "root", "z.zip", md5("z")};
  const std::string no_table = "Fichier table VPX introuvable dans le manifeste d'installation.";
  const auto no_rom = [](std::string name) {
    return "ROM (" + name + ") introuvable ou incompatible avec le manifeste d'installation.";
  };
  struct Case {
    std::string label;
    std::vector<InstalledFileEntry> files;
    std::string rom;
    std::string expected;
    bool with_base = true;
  };
  const std::string label_rom = "PINMAME/roms (abc.bin)";
  std::string upper = "  " + md5("abc.bin") + " \t";
  // The cast to unsigned char is needed because std::toupper is undefined for negative values.
  // Digits and blanks come out unchanged.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The digest "x" matches no file. The cases that carry it expect a complaint about the place,
  // the subset or the name, which shows that those are settled before digests are compared. In the
  // U+0000 case the length 10 is the 7 characters of abc.bin, the U+0000 and the 2 of ".x";
  // without it std::string would stop after abc.bin. For abc.old.bin the stem is abc.old, so the
  // ROM name abc does not fit.
  const std::vector<Case> cases = {
      {"no table entry", {rom}, "abc", no_table},
      {"two table entries, even with a bad ROM", {table, table}, "nothing", no_table},
      {"the ROM named by its file's stem", {table, rom}, "abc", "ok"},
      {"the ROM name with blanks around", {table, rom}, " abc\t", "ok"},
      {"the ROM in another letter case", {table, rom}, "ABC", no_rom("ABC")},
      {"a shorter ROM name", {table, rom}, "ab", no_rom("ab")},
      {"an empty ROM name", {table, rom}, "", no_rom("")},
      {"the failure keeps the blanks", {table, rom}, " ABC ", no_rom(" ABC ")},
      {"a file named exactly as the ROM", {table, bare_rom}, "abc", "ok"},
      {"the stem stops at the last dot", {table, old_rom}, "abc", no_rom("abc")},
      {"a Zentolo archive fits any ROM, but it needs the VPX path",
       {table, zentolo},
       "",
       "Dossier Zentolo inconnu : cette table nécessite le framework Tavrix.",
       false},
      {"an upper-case digest with blanks", {table, {"PINMAME", "roms", "abc.bin", upper}}, "abc", "ok"},
      {"a blank digest",
       {table, {"PINMAME", "roms", "abc.bin", " \t "}},
       "abc",
       label_rom +
           " : somme de contrôle manquante dans le manifeste d'installation. Réinstallez la table depuis le store."},
      {"a missing file",
       {table, rom, {"PINMAME", "roms", "gone.bin", "x"}},
       "abc",
       "PINMAME/roms (gone.bin) : fichier introuvable (" + path_text(scene.roms() / "gone.bin") +
           std::string(kReinstall)},
      {"a folder at the file's path",
       {table, rom, {"PINMAME", "roms", "folder.bin", "x"}},
       "abc",
       "PINMAME/roms (folder.bin) : impossible de lire le fichier (" + path_text(scene.roms() / "folder.bin") + ")."},
      {"a ROM file in the tables subset",
       {table, rom, {"PINMAME", "tables", "abc.bin", "x"}},
       "abc",
       "Fichier non pris en charge dans le manifeste (PINMAME/tables). Réinstallez la table."},
      {"a name that climbs out",
       {table, rom, {"PINMAME", "roms", "../t.vpx", "x"}},
       "abc",
       "Invalid filename (path traversal): ../t.vpx"},
      // Read up to its U+0000 the name would be abc.bin, whose digest this is.
      {"a name cut short by U+0000",
       {table, rom, {"PINMAME", "roms", std::string("abc.bin\0.x", 10), md5("abc.bin")}},
       "abc",
       platform::invalid_name_text()},
      {"a wrong digest",
       {table, {"PINMAME", "roms", "abc.bin", md5("other")}},
       "abc",
       label_rom + " : fichier modifié ou corrompu. Réinstallez la table depuis le store."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(outcome(verify_installed_files(c.files, c.rom, scene.dirs(c.with_base))), c.expected);
  }
}

TEST(ZentoloArchiveIndex, ReadsAnArchiveOnceAndKeepsWorkingWhenItBreaks) {
  InstallScene scene;
  install_full_package(scene);
  const fs::path archive = scene.zentolo() / "roms" / "abc.zip";
  const std::string md5 = testing::md5_hex(testing::read_file(archive));
  const std::string broken = path_text(archive) + " : archive invalide : Not a zip archive";

  ZentoloArchiveIndex index;
  EXPECT_EQ(outcome(verify_zentolo_archive_files(archive, " " + md5 + " ", scene.zentolo(), "L", index)), "ok");
  // The listing is kept under the trimmed, lower-cased digest.
  ASSERT_TRUE(index.lookup(md5).has_value());
  // The count comes from the archive in full_spec(), so a change to its members may have to be
  // followed here.
  EXPECT_EQ(index.lookup(md5)->size(), 5u);
  testing::swap_content_keeping_time(archive, same_length_garbage(archive));
  // Passes although the archive is now '#' filler: the listing kept under this digest is used and
  // the archive is not opened.
  EXPECT_EQ(outcome(verify_zentolo_archive_files(archive, md5, scene.zentolo(), "L", index)), "ok");
  // An index without a listing has to read the archive and fails, which proves that the pass above
  // came from the index.
  ZentoloArchiveIndex fresh;
  EXPECT_EQ(outcome(verify_zentolo_archive_files(archive, md5, scene.zentolo(), "L", fresh)), broken);

  // A store that fails inside the lock leaves the index unusable: every check reads the archive.
  InstallScene other;
  install_full_package(other);
  const fs::path good = other.zentolo() / "roms" / "abc.zip";
  ZentoloArchiveIndex failing([](const std::string&) { throw std::runtime_error("store failed"); });
  // The first check lets the exception out to its caller. Later checks with the same index go on
  // working, only without keeping what they read.
  EXPECT_THROW((void)verify_zentolo_archive_files(good, md5, other.zentolo(), "L", failing), std::runtime_error);
  EXPECT_FALSE(failing.usable());
  EXPECT_EQ(outcome(verify_zentolo_archive_files(good, md5, other.zentolo(), "L", failing)), "ok");
  EXPECT_FALSE(failing.lookup(md5).has_value());
  // This digest has just passed with the same index. As nothing was kept, the broken archive is
  // read and reported.
  EXPECT_EQ(outcome(verify_zentolo_archive_files(archive, md5, scene.zentolo(), "L", failing)), broken);
}

TEST(VerifyTablePlayFilesCommand, AnswersNullOrTheFirstProblem) {
  InstallScene scene;
  const auto files = install_full_package(scene);
  nlohmann::ordered_json record = nlohmann::ordered_json::array();
  for (const auto& f : files) {
    record.push_back({{"software", f.software}, {"subset", f.subset}, {"filename", f.filename}, {"md5", f.md5}});
  }
  const std::string base = path_text(scene.vpx_program());
  const auto answer =
      verify_table_play_files_command(record.dump(), "abc", path_text(scene.tables()), path_text(scene.roms()), base);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // Success is a JSON null, so the caller can tell it from a problem without comparing texts.
  EXPECT_TRUE(answer->is_null());

  // The same record fails without the VPX path, because the package includes a Zentolo archive
  // whose folder depends on it.
  const auto without_base = verify_table_play_files_command(record.dump(), "abc", path_text(scene.tables()),
                                                            path_text(scene.roms()), std::nullopt);
  EXPECT_EQ(without_base.error(), "Dossier Zentolo inconnu : cette table nécessite le framework Tavrix.");

  // The array is never closed, so parsing fails at the end of the text. Only the prefix and the
  // line are fixed below; the column and the parser's own wording may change.
  const auto bad = verify_table_play_files_command("[{\"software\": \"VPX\"}", "abc", path_text(scene.tables()),
                                                   path_text(scene.roms()), base);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("Invalid manifest files JSON: ")) << bad.error();
  EXPECT_TRUE(bad.error().find(" at line 1 column ") != std::string::npos) << bad.error();
}

}  // namespace
}  // namespace tavrix::play_verify
