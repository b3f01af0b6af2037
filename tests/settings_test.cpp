/*
 * Checks how the settings file is found, read, written and reset, and how the programs and folder
 * windows that go with it are started. The first tests work on text alone: looking up a player
 * key, setting the joystick keys to zero, and the shape of the built-in default. The SettingsFiles
 * tests run the file operations inside a private APPDATA and compare the bytes left on disk,
 * including what becomes of the temporary file. The SettingsPrograms tests place recording
 * programs in a temporary folder, launch them through the code under test and look at the folder
 * and arguments they saw. Errors are compared as whole strings, so their wording cannot change
 * without a change here.
 */
#include "vpx/settings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ini_text.hpp"
#include "fixtures/recording_program.hpp"
#include "fixtures/user_file_scene.hpp"
#include "platform/thread.hpp"
#include "support/immutable_flag.hpp"
#include "support/process.hpp"

namespace tavrix::settings {
namespace {

namespace fs = std::filesystem;
using tavrix::testing::EnvOverride;
using tavrix::testing::ImmutableFlag;
using tavrix::testing::read_file;
using tavrix::testing::RecordingProgram;
using tavrix::testing::TempDir;
using tavrix::testing::write_bytes;

// The UTF-8 byte-order mark. Reading leaves it out of the text it answers, and writing keeps it at
// the front of a file that had one.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Writes one `key=0` line for each joystick key, in the order of the key list, which is also the
// order in which the reset adds missing keys. Leaving one key out gives a section in which the
// reset has a single thing to do.
std::string zero_lines(std::string_view except = "") {
  std::string out;
  for (const auto key : kVpxJoystickKeys) {
    if (key == except) continue;
    out += std::string(key) + "=0\n";
  }
  return out;
}

// The expected list of fixed keys when no Player section exists and the reset has to add them all.
std::vector<std::string> all_keys() {
  return {kVpxJoystickKeys.begin(), kVpxJoystickKeys.end()};
}

// The text without its final line feed, as the reset joins its lines.
std::string unterminated(std::string text) {
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

// Matches a whole line only, since the search includes the line feeds on both sides; the very
// first line of a text therefore cannot match. `at + 1` steps over the leading feed, so both feeds
// survive the replacement. The throw stops a test from going on with unchanged text when the
// default no longer has the line.
std::string replace_line(std::string text, const std::string& line, const std::string& by) {
  const auto at = text.find("\n" + line + "\n");
  if (at == std::string::npos) throw std::logic_error("no line " + line);
  return text.replace(at + 1, line.size(), by);
}

// Each test works in its own APPDATA.
class SettingsFiles : public ::testing::Test {
 protected:
  SettingsFiles()
      : env_({{"APPDATA", (temp_.path() / "AppData" / "Roaming").string()},
              {"HOME", temp_.path().string()},
              {"XDG_CONFIG_HOME", (temp_.path() / "config").string()}}) {
    // Only APPDATA itself is made. The program's folder inside it stays absent, and several tests
    // depend on that.
    fs::create_directories(appdata());
  }

  fs::path appdata() const { return temp_.path() / "AppData" / "Roaming"; }
  fs::path folder() const { return appdata() / "VPinballX"; }
  fs::path ini() const { return folder() / "VPinballX.ini"; }
  // Where a write builds the new text before it takes the place of the real file. After a
  // successful write nothing may be left under this name.
  fs::path temp_file() const { return folder() / "VPinballX.ini.tavrix-tmp"; }
  void plant(const std::string& bytes) const { write_bytes(ini(), bytes); }

  // Has to be declared ahead of env_, whose values are built from its path. Destruction runs the
  // other way, so the environment is put back before the folder goes.
  TempDir temp_;
  EnvOverride env_;
};

// An absent key and an unusable value both answer nullopt, so a caller cannot tell them apart. The
// first line with the key decides even if its value is useless: `abc` followed by 7 gives nothing,
// not 7.
TEST(IniPlayerValue, ReadsTheFirstMatchingPlayerKeyAsUnsigned16) {
  struct Case {
    std::string name;
    std::string text;
    std::string key;
    std::optional<std::uint16_t> expected;
  };
  // The value is what follows the first equals sign, so `LFlipKey==5` yields `=5`, which is no
  // number. One leading plus is accepted and a minus is refused even before zero. 65535 is the
  // largest value that fits, and 70000 is refused rather than cut down to 16 bits. A bracket that
  // is not closed starts no section, so the keys after `[Junk` still belong to Player.
  const Case cases[] = {
      {"default text, key in lower case", std::string(default_vpx_ini()), "lflipkey", 42},
      {"plus sign", "[Player]\nLFlipKey=+5\n", "LFlipKey", 5},
      {"largest value", "[Player]\nLFlipKey=65535\n", "LFlipKey", 65535},
      {"minus sign", "[Player]\nLFlipKey=-5\n", "LFlipKey", std::nullopt},
      {"minus zero", "[Player]\nLFlipKey=-0\n", "LFlipKey", std::nullopt},
      {"lone plus", "[Player]\nLFlipKey=+\n", "LFlipKey", std::nullopt},
      {"plus minus", "[Player]\nLFlipKey=+-5\n", "LFlipKey", std::nullopt},
      {"above 65535", "[Player]\nLFlipKey=70000\n", "LFlipKey", std::nullopt},
      {"empty value", "[Player]\nLFlipKey=\n", "LFlipKey", std::nullopt},
      {"unit after digits", "[Player]\nLFlipKey=42px\n", "LFlipKey", std::nullopt},
      {"second equals sign is value", "[Player]\nLFlipKey==5\n", "LFlipKey", std::nullopt},
      {"first match wins though unusable", "[Player]\nLFlipKey=abc\nLFlipKey=7\n", "LFlipKey", std::nullopt},
      {"line without equals is skipped", "[Player]\nLFlipKey\nLFlipKey=2\n", "LFlipKey", 2},
      {"lower-case header", "[player]\nLFlipKey=3\n", "LFlipKey", 3},
      {"upper-case header", "[PLAYER]\nLFlipKey=3\n", "LFlipKey", 3},
      {"blanks inside brackets", "[ Player ]\nLFlipKey=3\n", "LFlipKey", std::nullopt},
      {"indented header", "  [Player]  \nLFlipKey=3\n", "LFlipKey", 3},
      {"hash comment", "[Player]\n#LFlipKey=3\n", "LFlipKey", std::nullopt},
      {"semicolon comment keeps the section", "[Player]\n; c\nLFlipKey=4\n", "LFlipKey", 4},
      {"unclosed bracket is no header", "[Player]\n[Junk\nLFlipKey=6\n", "LFlipKey", 6},
      {"key of another section", "[Player]\n[PlayerVR]\nLFlipKey=5\n", "LFlipKey", std::nullopt},
      {"second Player section counts", "[Player]\nA=1\n[Other]\nLFlipKey=1\n[Player]\nLFlipKey=8\n", "LFlipKey", 8},
      {"CRLF line ends", "[Player]\r\nLFlipKey=9\r\n", "LFlipKey", 9},
      {"blanks around key and value", "[Player]\n  LFlipKey  =  12  \n", "LFlipKey", 12},
      {"Unicode blanks around value",
       "[Player]\nLFlipKey=\xC2\xA0"
       "12\xE3\x80\x80\n",
       "LFlipKey", 12},
      {"full-width letter does not match",
       "[Player]\n\xEF\xBC\xAC"
       "FlipKey=1\n",
       "LFlipKey", std::nullopt},
      {"byte-order mark before the header", std::string(kBom) + "[Player]\nLFlipKey=11\n", "LFlipKey", 11},
      {"no Player section", "LFlipKey=1\n", "LFlipKey", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ini_player_value(c.text, c.key), c.expected);
  }
}

// The reset acts in two ways: it rewrites a joystick line whose value is not zero, and it adds
// `key=0` for a key that the section lacks. A rewritten line takes the spelling of the key list,
// so `joylflipkey = 7` becomes `JoyLFlipKey=0`.
TEST(JoystickTextFix, SetsJoystickKeysToZeroAndKeepsEveryOtherLine) {
  struct Case {
    std::string name;
    std::string input;
    std::string expected;
    std::vector<std::string> fixed;
  };
  // All the joystick keys but JoyLFlipKey, so each case decides by its own line what happens to
  // that one key.
  const std::string rest = zero_lines("JoyLFlipKey");
  const auto player_with = [&](const std::string& line) { return "[Player]\n" + line + "\n" + rest; };
  const std::string fixed_text = unterminated("[Player]\nJoyLFlipKey=0\n" + rest);
  // Zero in any of the spellings 0, 00, -0 and +0 leaves the line as it was, while text, a double
  // sign or a number beyond 64 bits is replaced. An empty value is left alone and still counts as
  // present. A new Player section follows an empty line, except in an empty text. Keys are tracked
  // for each section, so two Player sections that both lack JoyPauseKey report it twice. The
  // resulting text loses its final line feed even when nothing was fixed.
  const std::vector<Case> cases = {
      {"a non-zero value", player_with("JoyLFlipKey=3"), fixed_text, {"JoyLFlipKey"}},
      {"other case and blanks", player_with("joylflipkey = 7"), fixed_text, {"JoyLFlipKey"}},
      {"text value", player_with("JoyLFlipKey=abc"), fixed_text, {"JoyLFlipKey"}},
      {"too large for 64 bits", player_with("JoyLFlipKey=12345678901234567890"), fixed_text, {"JoyLFlipKey"}},
      {"two signs", player_with("JoyLFlipKey=+-0"), fixed_text, {"JoyLFlipKey"}},
      {"trailing comment", player_with("  JoyLFlipKey=5 ; note"), fixed_text, {"JoyLFlipKey"}},
      {"zero with blanks", player_with("JoyLFlipKey = 0"), unterminated(player_with("JoyLFlipKey = 0")), {}},
      {"double zero", player_with("JoyLFlipKey=00"), unterminated(player_with("JoyLFlipKey=00")), {}},
      {"minus zero", player_with("JoyLFlipKey=-0"), unterminated(player_with("JoyLFlipKey=-0")), {}},
      {"plus zero", player_with("JoyLFlipKey=+0"), unterminated(player_with("JoyLFlipKey=+0")), {}},
      {"empty value stays and counts", player_with("JoyLFlipKey="), unterminated(player_with("JoyLFlipKey=")), {}},
      {"no equals sign: the key is appended",
       player_with("JoyLFlipKey"),
       unterminated(player_with("JoyLFlipKey")) + "\nJoyLFlipKey=0",
       {"JoyLFlipKey"}},
      {"commented key: appended",
       player_with("# JoyLFlipKey=5"),
       unterminated(player_with("# JoyLFlipKey=5")) + "\nJoyLFlipKey=0",
       {"JoyLFlipKey"}},
      {"lower-case header",
       "[player]\nJoyLFlipKey=3\n" + rest,
       unterminated("[player]\nJoyLFlipKey=0\n" + rest),
       {"JoyLFlipKey"}},
      {"other sections untouched",
       "[Player]\n" + zero_lines() + "[PlayerVR]\nJoyLFlipKey=3\n",
       unterminated("[Player]\n" + zero_lines() + "[PlayerVR]\nJoyLFlipKey=3\n"),
       {}},
      {"blanks inside the brackets are no Player header", "[ Player ]\nJoyLFlipKey=3\n",
       "[ Player ]\nJoyLFlipKey=3\n\n[Player]\n" + unterminated(zero_lines()), all_keys()},
      {"no Player section", "[Other]\nA=1\n", "[Other]\nA=1\n\n[Player]\n" + unterminated(zero_lines()), all_keys()},
      {"empty text", "", "[Player]\n" + unterminated(zero_lines()), all_keys()},
      {"a lone line feed", "\n", "\n\n[Player]\n" + unterminated(zero_lines()), all_keys()},
      {"missing keys go after the section's trailing lines, before the next header",
       "[Player]\n" + zero_lines("JoyTweakKey") + "; end\n\n[Next]\nX=1\n",
       "[Player]\n" + zero_lines("JoyTweakKey") + "; end\n\nJoyTweakKey=0\n[Next]\nX=1",
       {"JoyTweakKey"}},
      {"two Player sections lacking one key each",
       "[Player]\n" + zero_lines("JoyPauseKey") + "[Other]\nY=2\n[Player]\n" + zero_lines("JoyPauseKey"),
       "[Player]\n" + zero_lines("JoyPauseKey") + "JoyPauseKey=0\n[Other]\nY=2\n[Player]\n" +
           zero_lines("JoyPauseKey") + "JoyPauseKey=0",
       {"JoyPauseKey", "JoyPauseKey"}},
      {"a section header clears the keys seen", "[Player]\n" + zero_lines() + "[Player]\nJoyLFlipKey=0\n",
       "[Player]\n" + zero_lines() + "[Player]\nJoyLFlipKey=0\n" + unterminated(zero_lines("JoyLFlipKey")),
       [] {
         // The second section already has JoyLFlipKey, the first entry of the key list, so every
         // key but that one is expected as added.
         auto keys = all_keys();
         keys.erase(keys.begin());
         return keys;
       }()},
      {"CRLF line ends become LF", "[Player]\r\nJoyLFlipKey=3\r\n" + rest, fixed_text, {"JoyLFlipKey"}},
      {"the byte-order mark stays in front",
       std::string(kBom) + player_with("JoyLFlipKey=3"),
       std::string(kBom) + fixed_text,
       {"JoyLFlipKey"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JoystickTextFix fix = fix_joystick_keys_text(c.input);
    EXPECT_EQ(fix.text, c.expected);
    EXPECT_EQ(fix.fixed_keys, c.fixed);
  }
}

TEST(DefaultVpxIni, HasTheShapeAndValuesVpxExpects) {
  const std::string_view text = default_vpx_ini();
  // The size, the line count further down and the comparison with the source file tie the default
  // text to this test: an edit to the default has to be followed by new numbers here.
  EXPECT_EQ(text.size(), 12014u);
  EXPECT_EQ(text, read_file(fs::path(TAVRIX_SOURCE_DIR) / "src/resources/VPinballX.default.ini"));
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_TRUE(text.ends_with("\n"));
  // Only line feeds and printable ASCII pass. A byte above 0x7F fails whether char is signed or
  // not: it is either negative or too large.
  for (const char c : text) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);

  const auto lines = core::ini::split_lines(text);
  // The loop below sorts these lines into headers, Player lines and Version lines, with `current`
  // holding the header last seen.
  ASSERT_EQ(lines.size(), 834u);
  std::vector<std::string> headers;
  std::size_t player_keys = 0;
  std::vector<std::string> player_lines;
  std::vector<std::string> version_lines;
  std::string current;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line(lines[i]);
    if (line.starts_with('[')) {
      headers.push_back(line);
      current = line;
      // One empty line between two sections, no other empty line.
      if (i > 0) {
        EXPECT_EQ(lines[i - 1], "") << line;
      }
      continue;
    }
    if (line.empty()) {
      // An empty line is accepted only directly before a header. Asking for a next line first also
      // rules out an empty line at the very end.
      EXPECT_TRUE(i + 1 < lines.size() && lines[i + 1].starts_with('[')) << i;
      continue;
    }
    // What is neither header nor empty has to be an assignment, so the default holds no comment
    // lines.
    EXPECT_NE(line.find('='), std::string::npos) << line;
    if (current == "[Player]") {
      ++player_keys;
      player_lines.push_back(line);
    }
    if (current == "[Version]") version_lines.push_back(line);
  }
  const std::vector<std::string> expected_headers = {"[Player]",
                                                     "[Defaults\\Camera]",
                                                     "[TableOverride]",
                                                     "[PlayerVR]",
                                                     "[Controller]",
                                                     "[Editor]",
                                                     "[CVEdit]",
                                                     "[RecentDir]",
                                                     "[DefaultProps\\Bumper]",
                                                     "[DefaultProps\\Decal]",
                                                     "[DefaultProps\\EMReel]",
                                                     "[DefaultProps\\Flasher]",
                                                     "[DefaultProps\\Flipper]",
                                                     "[DefaultProps\\Gate]",
                                                     "[DefaultProps\\HitTarget]",
                                                     "[DefaultProps\\Kicker]",
                                                     "[DefaultProps\\Light]",
                                                     "[DefaultProps\\LightSequence]",
                                                     "[DefaultProps\\Plunger]",
                                                     "[DefaultProps\\Primitive]",
                                                     "[DefaultProps\\Ramp]",
                                                     "[DefaultProps\\Rubber]",
                                                     "[DefaultProps\\Spinner]",
                                                     "[DefaultProps\\Wall]",
                                                     "[DefaultProps\\TextBox]",
                                                     "[DefaultProps\\Timer]",
                                                     "[DefaultProps\\Trigger]",
                                                     "[Version]"};
  // Compares order as well as names, so a section that is moved, doubled or added fails too.
  EXPECT_EQ(headers, expected_headers);
  EXPECT_EQ(player_keys, 178u);
  EXPECT_EQ(version_lines, std::vector<std::string>{"VPinball=10802051"});

  // Looks for a whole line among those of the Player section, so blanks and letter case count and
  // a match in another section does not.
  const auto has_line = [&](const std::string& line) {
    return std::find(player_lines.begin(), player_lines.end(), line) != player_lines.end();
  };
  // These keys are written with blanks around the equals sign. The lookups by value would not
  // notice a change of that spelling, so the exact lines are checked.
  for (const auto key :
       {"JoyCustom1Key", "JoyCustom2Key", "JoyCustom3Key", "JoyCustom4Key", "JoyPlungerKey", "PlungerSpeedScale"}) {
    EXPECT_TRUE(has_line(std::string(key) + " = 0")) << key;
  }
  // Goes through the parser because the joystick lines differ in spelling: `JoyPlungerKey = 0` and
  // `JoyLFlipKey=0` both have to count as zero.
  for (const auto key : kVpxJoystickKeys) {
    const auto value = core::ini::first_player_value(text, key);
    ASSERT_TRUE(value) << key;
    EXPECT_EQ(core::ini::parse_i64(*value), 0) << key;
  }
  const std::pair<std::string_view, std::uint16_t> action_keys[] = {
      {"StartGameKey", 2}, {"AddCreditKey", 6}, {"LFlipKey", 42},    {"RFlipKey", 54}, {"PlungerKey", 28},
      {"LockbarKey", 56},  {"LMagnaSave", 29},  {"RMagnaSave", 157}, {"LTiltKey", 44}, {"RTiltKey", 53},
      {"CTiltKey", 57},    {"TableUpKey", 72},  {"TableDownKey", 80}};
  for (const auto& [key, code] : action_keys) EXPECT_EQ(ini_player_value(text, key), code) << key;
  const std::pair<std::string_view, std::int32_t> window_keys[] = {
      {"Display", 0},  {"FullScreen", 0}, {"WindowPosX", 53}, {"WindowPosY", 36},
      {"Width", 2560}, {"Height", 1440},  {"BGSet", 0}};
  for (const auto& [key, value] : window_keys) {
    // Read as text and parsed as signed 32-bit numbers, because these are plain settings and not
    // the key codes that ini_player_value answers.
    const auto raw = core::ini::first_player_value(text, key);
    ASSERT_TRUE(raw) << key;
    EXPECT_EQ(core::ini::parse_i32(*raw), value) << key;
  }
  EXPECT_TRUE(has_line("Display= 0"));
  // The pairs differ only in letter case and both lines have to be present, although a lookup that
  // ignores case would stop at the first.
  for (const auto line : {"PBWRotationvalue=0", "PBWRotationValue=0", "BAMHeadTracking=0", "BAMheadTracking=0"}) {
    EXPECT_TRUE(has_line(line)) << line;
  }
  // The default has to pass the reset unchanged. Otherwise a freshly created file would be
  // rewritten by the first reset.
  const JoystickTextFix fix = fix_joystick_keys_text(text);
  EXPECT_TRUE(fix.fixed_keys.empty());
}

TEST_F(SettingsFiles, EveryOperationNeedsTheAppDataFolder) {
  // All three have to be unset, because the lookup falls back from APPDATA to XDG_CONFIG_HOME and
  // then to HOME. The error still names APPDATA alone.
  EnvOverride unset({{"APPDATA", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}});
  const std::string expected = "APPDATA is not set";
  EXPECT_EQ(read_vpx_config_ini().error(), expected);
  EXPECT_EQ(write_vpx_config_ini("x").error(), expected);
  EXPECT_EQ(ensure_vpx_player_joystick_disabled().error(), expected);
  EXPECT_EQ(read_vpx_ini_player().error(), expected);
  EXPECT_EQ(disable_vpx_joystick_keys().error(), expected);
  EXPECT_EQ(ensure_vpx_ini().error(), expected);
}

TEST_F(SettingsFiles, FindsTheFileUnderAppDataOrItsLinuxStandIn) {
  struct Case {
    std::string name;
    std::map<std::string, std::optional<std::string>> env;
    fs::path expected;
  };
  const fs::path root = temp_.path();
  // APPDATA wins whenever it is set, even to an empty string, which gives a relative path. An XDG
  // folder counts only if it is absolute: with `rel` the search moves on to HOME, which the
  // fixture points at the temporary folder, and so ends in its .config.
  const Case cases[] = {
      {"APPDATA wins", {{"APPDATA", (root / "a").string()}}, root / "a/VPinballX/VPinballX.ini"},
      {"an empty APPDATA is set", {{"APPDATA", ""}}, "VPinballX/VPinballX.ini"},
      {"XDG config folder",
       {{"APPDATA", std::nullopt}, {"XDG_CONFIG_HOME", (root / "x").string()}},
       root / "x/VPinballX/VPinballX.ini"},
      {"a relative XDG folder is ignored",
       {{"APPDATA", std::nullopt}, {"XDG_CONFIG_HOME", "rel"}},
       root / ".config/VPinballX/VPinballX.ini"},
      {"HOME's .config",
       {{"APPDATA", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}},
       root / ".config/VPinballX/VPinballX.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lies over the fixture's values for one round, so a variable that a case does not mention
    // keeps the value the fixture gave it.
    EnvOverride env(c.env);
    const auto path = vpx_ini_path();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, c.expected);
  }
}

// A missing folder stops the read, whereas a missing file in an existing folder is created from
// the default, as the next test shows.
TEST_F(SettingsFiles, ReadingWithoutTheFolderFailsAndCreatesNothing) {
  const auto text = read_vpx_config_ini();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), platform::os_error_text(ENOENT));
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(read_vpx_ini_player().error(), platform::os_error_text(ENOENT));
}

TEST_F(SettingsFiles, ReadingAMissingFileWritesAndAnswersTheDefault) {
  fs::create_directories(folder());
  const auto text = read_vpx_config_ini();
  ASSERT_TRUE(text) << text.error();
  // The answer is a JSON string with the same text that has just gone to disk, so the caller does
  // not have to read a second time.
  EXPECT_EQ(text->get<std::string>(), default_vpx_ini());
  EXPECT_EQ(read_file(ini()), default_vpx_ini());
  EXPECT_EQ(fs::file_size(ini()), 12014u);
  EXPECT_FALSE(fs::exists(temp_file()));
}

TEST_F(SettingsFiles, WritingAndTheResetCreateFolderAndDefaultFirst) {
  // Neither the folder nor the file exists yet. The reset first puts the default in place, finds
  // its joystick keys at zero and so reports nothing as fixed or changed.
  auto fixed = ensure_vpx_player_joystick_disabled();
  ASSERT_TRUE(fixed) << fixed.error();
  EXPECT_EQ(fixed->dump(), R"({"fixedKeys":[],"changed":false})");
  EXPECT_EQ(read_file(ini()), default_vpx_ini());

  // Takes everything away again, so that the page write also starts without a folder.
  fs::remove_all(folder());
  auto written = write_vpx_config_ini("[Player]\nA=1");
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(written->is_null());
  EXPECT_EQ(read_file(ini()), "[Player]\nA=1");
}

TEST_F(SettingsFiles, EnsureKeepsAnExistingFileUntouched) {
  // Both the CRLF line ends and the non-zero key would be lost if ensuring the file also rewrote
  // or reset it.
  plant("[Player]\r\nJoyLFlipKey=9\r\n");
  const auto path = ensure_vpx_ini();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, ini());
  EXPECT_EQ(read_file(ini()), "[Player]\r\nJoyLFlipKey=9\r\n");
}

TEST_F(SettingsFiles, TheResetOnTheDefaultWritesNothing) {
  plant(std::string(default_vpx_ini()));
  // A time stamp one day old gives away a rewrite even if it puts back the very same bytes.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(ini(), old_time);
  const auto fixed = disable_vpx_joystick_keys();
  ASSERT_TRUE(fixed) << fixed.error();
  EXPECT_FALSE(fixed->changed);
  EXPECT_TRUE(fixed->fixed_keys.empty());
  EXPECT_EQ(fs::last_write_time(ini()), old_time);
  EXPECT_EQ(read_file(ini()), default_vpx_ini());
}

TEST_F(SettingsFiles, TheResetOfARealisticFileChangesOnlyTheJoystickKeys) {
  // A file as VPX leaves it after a user bound a controller, with a key gone and a VR binding.
  std::string file(default_vpx_ini());
  file = replace_line(file, "JoyLFlipKey=0", "JoyLFlipKey=3");
  file = replace_line(file, "JoyPlungerKey = 0", "joyplungerkey = 12");
  file = replace_line(file, "LRAxis=0", "LRAxis=1");
  file = replace_line(file, "PlungerAxis=0", "PlungerAxis=-3");
  // The search includes the line feed before the key, and `+ 1` keeps that feed. The length covers
  // the key line and its own feed, so the line vanishes without leaving an empty one.
  file.erase(file.find("\nJoyPauseKey=0\n") + 1, std::string_view("JoyPauseKey=0\n").size());
  file = replace_line(file, "JoyLFlipKey=", "JoyLFlipKey=7");  // in [PlayerVR]
  plant(file);

  // Starts from the planted text and undoes just the Player changes, so the 7 in the other section
  // has to survive.
  std::string expected = file;
  expected = replace_line(expected, "JoyLFlipKey=3", "JoyLFlipKey=0");
  expected = replace_line(expected, "joyplungerkey = 12", "JoyPlungerKey=0");
  expected = replace_line(expected, "LRAxis=1", "LRAxis=0");
  expected = replace_line(expected, "PlungerAxis=-3", "PlungerAxis=0");
  // A missing key is added at the end of its section, which is after the empty line that closes it
  // and directly before the next header.
  expected = replace_line(expected, "[Defaults\\Camera]", "JoyPauseKey=0\n[Defaults\\Camera]");
  expected.pop_back();

  const auto fixed = ensure_vpx_player_joystick_disabled();
  ASSERT_TRUE(fixed) << fixed.error();
  // The first four keys are listed in the order of their lines. JoyPauseKey comes last because a
  // missing key is noticed only when the section ends.
  EXPECT_EQ(fixed->dump(),
            R"({"fixedKeys":["JoyLFlipKey","JoyPlungerKey","LRAxis","PlungerAxis","JoyPauseKey"],"changed":true})");
  EXPECT_EQ(read_file(ini()), expected);
  EXPECT_FALSE(fs::exists(temp_file()));
  // The lookup reads the Player section, so it answers 0 although the same key still holds 7
  // further down.
  EXPECT_EQ(ini_player_value(read_file(ini()), "JoyLFlipKey"), 0);
}

TEST_F(SettingsFiles, LineEndsStayUnlessAKeyIsFixed) {
  // Mixes CRLF and LF on purpose. Without a key to fix the file is not written, so even this
  // mixture stays as it is.
  const std::string untouched = "[Player]\r\n" + zero_lines() + "[Other]\r\nA=1\r\n";
  plant(untouched);
  auto kept = disable_vpx_joystick_keys();
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_FALSE(kept->changed);
  EXPECT_EQ(read_file(ini()), untouched);

  plant("[Player]\r\nJoyLFlipKey=5\r\n" + zero_lines("JoyLFlipKey") + "[Other]\r\nA=1\r\n");
  auto fixed = disable_vpx_joystick_keys();
  ASSERT_TRUE(fixed) << fixed.error();
  EXPECT_TRUE(fixed->changed);
  // One fixed key is enough to have the whole text rewritten: each line end becomes a plain line
  // feed, other sections included, and the final one is dropped.
  EXPECT_EQ(read_file(ini()), "[Player]\nJoyLFlipKey=0\n" + zero_lines("JoyLFlipKey") + "[Other]\nA=1");
}

TEST_F(SettingsFiles, AByteOrderMarkIsIgnoredWhenReadingAndKeptWhenWriting) {
  plant(std::string(kBom) + "[Player]\nJoyLFlipKey=4\n" + zero_lines("JoyLFlipKey"));
  const auto read = read_vpx_config_ini();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->get<std::string>(), "[Player]\nJoyLFlipKey=4\n" + zero_lines("JoyLFlipKey"));

  const auto fixed = disable_vpx_joystick_keys();
  ASSERT_TRUE(fixed) << fixed.error();
  EXPECT_EQ(fixed->fixed_keys, std::vector<std::string>{"JoyLFlipKey"});
  EXPECT_EQ(read_file(ini()),
            std::string(kBom) + unterminated("[Player]\nJoyLFlipKey=0\n" + zero_lines("JoyLFlipKey")));

  // A text without a mark takes over the mark of the file it replaces. A text that brings its own
  // must not end up with two.
  ASSERT_TRUE(write_vpx_config_ini("[Player]\nA=2\n"));
  EXPECT_EQ(read_file(ini()), std::string(kBom) + "[Player]\nA=2\n");
  ASSERT_TRUE(write_vpx_config_ini(std::string(kBom) + "[Player]\nA=3\n"));
  EXPECT_EQ(read_file(ini()), std::string(kBom) + "[Player]\nA=3\n");
}

TEST_F(SettingsFiles, ThePageWriteLeavesExactlyItsBytes) {
  // Unlike the reset, a page write alters no line end and adds none at the end. The sizes go from
  // nothing to 12014 bytes, and the first write replaces the long default with an empty text, so
  // remains of an earlier content would show.
  const std::string texts[] = {"", "[Player]\nA=1", "[Player]\r\nA=1\r\n", "x\xC3\xA9y", std::string(12014, 'z')};
  plant(std::string(default_vpx_ini()));
  for (const auto& text : texts) {
    SCOPED_TRACE(text.size());
    const auto written = write_vpx_config_ini(text);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_file(ini()), text);
    EXPECT_FALSE(fs::exists(temp_file()));
  }
}

TEST_F(SettingsFiles, TextThatIsNotUtf8IsRefusedAndKept) {
  // The byte 0xFF cannot occur in UTF-8. The joystick key would need fixing, so the unchanged file
  // shows that the reset gives up before it writes.
  const std::string bad = "[Player]\nJoyLFlipKey=3\xFF\n";
  plant(bad);
  EXPECT_EQ(read_vpx_config_ini().error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_vpx_ini_player().error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(ensure_vpx_player_joystick_disabled().error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(ini()), bad);
}

// The planted folder is not empty, so it cannot be cleared away like a stale file either. Both
// operations fail before they reach the real file.
TEST_F(SettingsFiles, AFailedTemporaryWriteLeavesTheFileAsItWas) {
  const std::string file = "[Player]\nJoyLFlipKey=3\n";
  plant(file);
  // A folder in the temporary file's place cannot be opened for writing.
  fs::create_directories(temp_file() / "inside");
  EXPECT_EQ(disable_vpx_joystick_keys().error(), platform::os_error_text(EISDIR));
  EXPECT_EQ(write_vpx_config_ini("other").error(), platform::os_error_text(EISDIR));
  EXPECT_EQ(read_file(ini()), file);
}

TEST_F(SettingsFiles, AFailedRenameRemovesTheTemporaryFileAndKeepsTheOldText) {
  const std::string file = "[Player]\nJoyLFlipKey=3\n";
  plant(file);
  // The flag sits on the real file only, so the temporary file can still be created and filled.
  // The failure comes at the last step, when the temporary file should replace the target.
  ImmutableFlag immutable(ini());
  // Setting the flag needs support from the file system and enough rights, so its absence is not
  // counted as a failure.
  if (!immutable.ok()) GTEST_SKIP() << "this file system or process cannot set the immutable flag";
  EXPECT_EQ(disable_vpx_joystick_keys().error(), platform::os_error_text(EPERM));
  // The new text was already on disk under the temporary name, so the failed step has to remove it
  // before it answers.
  EXPECT_FALSE(fs::exists(temp_file()));
  EXPECT_EQ(write_vpx_config_ini("x").error(), platform::os_error_text(EPERM));
  EXPECT_FALSE(fs::exists(temp_file()));
  EXPECT_EQ(read_file(ini()), file);
}

TEST_F(SettingsFiles, WritesGoThroughLinksAndKeepTheFileMode) {
  const std::string old_text = "[Player]\nJoyLFlipKey=3\n";
  const std::string page = "[Player]\nA=1\n";
  for (const auto shape : testing::kUserFileShapes) {
    SCOPED_TRACE(testing::shape_name(shape));
    {
      // Each shape starts from an empty place, and the block around it ends the first scene before
      // the second is set up. `elsewhere` gives the scene a second folder apart from the settings
      // folder.
      fs::remove_all(folder());
      TempDir elsewhere;
      const testing::UserFileScene scene(shape, ini(), elsewhere.path(), old_text, testing::LinkToNothing::Replaced);
      const auto written = write_vpx_config_ini(page);
      ASSERT_TRUE(written) << written.error();
      scene.expect_written(page);
    }
    // A link to nothing is no file to reset.
    if (shape == testing::UserFileShape::DanglingLink) continue;
    // The page write has replaced the old text, so the scene is built anew to give the reset a key
    // to fix.
    fs::remove_all(folder());
    TempDir elsewhere;
    const testing::UserFileScene scene(shape, ini(), elsewhere.path(), old_text, testing::LinkToNothing::Replaced);
    const auto fixed = disable_vpx_joystick_keys();
    ASSERT_TRUE(fixed) << fixed.error();
    EXPECT_TRUE(fixed->changed);
    // The expected text comes from the text function, whose results are checked case by case
    // above. What is tested here is where the bytes end up.
    scene.expect_written(fix_joystick_keys_text(old_text).text);
  }
}

TEST_F(SettingsFiles, ANewFileGetsTheModeOfTheUmask) {
  // The mask belongs to the whole process, so it is put back before the first assertion that could
  // leave the test early. That is why both results are kept and checked later.
  const mode_t old_mask = ::umask(027);
  const auto created = ensure_vpx_ini();
  // Takes the first file away, so that the page write also has to create one instead of taking
  // over an existing mode.
  fs::remove(ini());
  const auto written = write_vpx_config_ini("[Player]\n");
  ::umask(old_mask);
  ASSERT_TRUE(created) << created.error();
  ASSERT_TRUE(written) << written.error();
  // A new file asks for 0666, and the mask 027 takes away the group's write right and all rights
  // of others, which leaves 0640.
  EXPECT_EQ(fs::status(ini()).permissions(), static_cast<fs::perms>(0640));
}

// The temporary name is fixed, so something may already stand there. Writing through a link would
// change the file it leads to, and moving the link into place would turn the settings file into a
// link; the checks below rule out both.
TEST_F(SettingsFiles, TheTemporaryFileIsNeverOneThatWasThereBefore) {
  const fs::path victim = temp_.path() / "victim.txt";
  write_bytes(victim, "not to be written");
  struct Case {
    std::string name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a link planted in its place", [&] { fs::create_symlink(victim, temp_file()); }},
      {"a file left by a crash", [&] { write_bytes(temp_file(), "half"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts an ordinary file in place again, so each case replaces an existing one.
    plant("[Player]\nJoyLFlipKey=3\n");
    c.plant();
    ASSERT_TRUE(write_vpx_config_ini("[Player]\nA=1\n"));
    EXPECT_EQ(read_file(ini()), "[Player]\nA=1\n");
    // symlink_status does not follow links, so this fails if the settings file has itself become a
    // link to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ini())));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_file())));
    EXPECT_EQ(read_file(victim), "not to be written");
  }
  // The default is created the same way.
  fs::remove(ini());
  fs::create_symlink(victim, temp_file());
  ASSERT_TRUE(ensure_vpx_ini());
  EXPECT_EQ(read_file(ini()), default_vpx_ini());
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp_file())));
  EXPECT_EQ(read_file(victim), "not to be written");
}

TEST_F(SettingsFiles, ResetsAndPageWritesFromManyThreadsNeverInterleave) {
  plant(std::string(default_vpx_ini()));
  // Has one joystick key set and lacks the others, so the text before a reset and the text after
  // it are easy to tell apart.
  const std::string page = "[Player]\nJoyLFlipKey=5\nLFlipKey=42\n";
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  // One slot for each thread, so the threads can note errors without a lock.
  std::vector<std::string> errors(kThreads);
  {
    // The threads are joined at the end of this block, so the errors and the file are looked at
    // only after the last of them is done.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          // Neighbouring threads do opposite things: in round 0 the even threads write and the odd
          // ones reset, and in round 1 they swap. Of the 320 operations, 160 are writes and 160
          // are resets.
          if ((t + round) % 2 == 0) {
            if (auto r = write_vpx_config_ini(page); !r) errors[t] += r.error() + "\n";
          } else {
            if (auto r = disable_vpx_joystick_keys(); !r) errors[t] += r.error() + "\n";
          }
        }
      });
    }
  }
  for (const auto& error : errors) EXPECT_EQ(error, "");
  const std::string final_text = read_file(ini());
  const std::string reset_text = fix_joystick_keys_text(page).text;
  // Whatever the order, the last step was either a page write or a reset of a complete page. A
  // torn text, or one mixed from two writers, would equal neither.
  EXPECT_TRUE(final_text == page || final_text == reset_text) << final_text;
  EXPECT_FALSE(fs::exists(temp_file()));
}

class SettingsPrograms : public ::testing::Test {
 protected:
  TempDir temp_;
};

TEST_F(SettingsPrograms, ChecksTheExecutablePath) {
  const fs::path exe = temp_.path() / "VPinballX64.exe";
  write_bytes(exe, "MZ");
  // Exists and has the right ending but is no file, so a check for mere existence would let it
  // through.
  fs::create_directories(temp_.path() / "folder.exe");
  struct Case {
    std::string name;
    std::string input;
    Result<std::string> expected;
  };
  // Blanks at the ends, U+00A0 among them, are trimmed first, so a path of blanks counts as empty
  // and the result is the bare path. The last case holds an existing path up to its zero byte:
  // handed on as a C string it would be cut there and found, so it has to be refused beforehand.
  const Case cases[] = {
      {"empty", "", fail("Le chemin de l'exécutable n'est pas configuré.")},
      {"blanks only", " \t\xC2\xA0", fail("Le chemin de l'exécutable n'est pas configuré.")},
      {"a folder", (temp_.path() / "folder.exe").string(),
       fail("Fichier introuvable : " + (temp_.path() / "folder.exe").string())},
      {"missing", (temp_.path() / "none.exe").string(),
       fail("Fichier introuvable : " + (temp_.path() / "none.exe").string())},
      {"blanks around a file", "  " + exe.string() + "\t", exe.string()},
      {"a U+0000 inside", exe.string() + std::string(1, '\0') + "x",
       fail("Fichier introuvable : " + exe.string() + std::string(1, '\0') + "x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_executable_path(c.input), c.expected);
  }
}

TEST_F(SettingsPrograms, LaunchesVpxInItsFolderWithoutArguments) {
  RecordingProgram vpx(temp_.path() / "Visual Pinball" / "VPinballX64.exe");
  const auto launched =
      launch_vpx_executable("  " + vpx.path().string() + " ", {{temp_.path() / "Visual Pinball"}, {}});
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_TRUE(launched->is_null());
  ASSERT_TRUE(vpx.wait_finished());
  const auto record = vpx.record();
  // Compared in canonical form because the temporary folder may itself be reached through a link,
  // while the program reports the folder it really runs in.
  EXPECT_EQ(record.working_dir, fs::canonical(vpx.path().parent_path()).string());
  EXPECT_TRUE(record.args.empty());
}

TEST_F(SettingsPrograms, AProgramThatCannotStartNamesThePathAndTheSystemText) {
  const fs::path exe = temp_.path() / "VPinballX64.exe";
  write_bytes(exe, "MZ not executable");
  // Name and folder are acceptable and only the right to execute is missing, so the launch gets as
  // far as the system call and its error text can be checked.
  fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_write);
  const ProgramFolders here{{temp_.path()}, {}};
  EXPECT_EQ(launch_vpx_executable(exe.string(), here).error(),
            "Impossible de lancer " + exe.string() + " : " + platform::os_error_text(EACCES));
  // A folder is refused by the path check, so the answer speaks of a missing file and not of a
  // program name that may not be started.
  EXPECT_EQ(launch_vpx_executable(temp_.path().string(), here).error(),
            "Fichier introuvable : " + temp_.path().string());
  EXPECT_EQ(launch_vpx_executable(" ", here).error(), "Le chemin de l'exécutable n'est pas configuré.");
}

TEST_F(SettingsPrograms, StartsOnlyTheVpxProgramsOfTheConfiguredFoldersOutsideTheAppsOwn) {
  const fs::path vpx_folder = temp_.path() / "Visual Pinball";
  const fs::path app_folder = temp_.path() / "app-data";
  RecordingProgram vpx(vpx_folder / "VPinballX64.exe");
  RecordingProgram setup(vpx_folder / "VPinMAME" / "SETUP64.EXE");
  RecordingProgram other(vpx_folder / "sh");
  RecordingProgram planted(app_folder / "media" / "VPinballX64.exe");
  RecordingProgram elsewhere(temp_.path() / "Downloads" / "VPinballX64.exe");
  // The name alone would be allowed, but the link leads to `sh`. The check has to judge the
  // program that would really run.
  fs::create_symlink(other.path(), vpx_folder / "Setup64.exe");
  fs::create_directories(vpx_folder / "linked");
  // This link lies in a configured folder and leads into the application's own one, so the place
  // has to be judged after links are resolved, too.
  fs::create_symlink(planted.path(), vpx_folder / "linked" / "VPinballX64.exe");
  // The configured folder inside the app's own folders still starts nothing from there.
  const ProgramFolders folders{{vpx_folder, app_folder / "media"}, {app_folder}};
  const auto refused = [](const fs::path& path, const std::string& why) {
    return "Impossible de lancer " + path.string() + " : " + why;
  };
  const std::string wrong_name = "only VPinballX64.exe or Setup64.exe may be started";
  struct Case {
    const char* name;
    fs::path path;
    std::string error;  // empty: started
  };
  // Letter case does not matter for the name, so SETUP64.EXE starts. The program under `media`
  // lies in a folder that is both configured and the application's own, and the refusal wins.
  const Case cases[] = {
      {"VPX", vpx.path(), ""},
      {"the set-up program in another letter case", setup.path(), ""},
      {"another program", other.path(), refused(other.path(), wrong_name)},
      {"a link named like the set-up program to another program", vpx_folder / "Setup64.exe",
       refused(vpx_folder / "Setup64.exe", wrong_name)},
      {"a program the page could have written", planted.path(),
       refused(planted.path(), "a program inside the application's own folders is never started")},
      {"a link to such a program", vpx_folder / "linked" / "VPinballX64.exe",
       refused(vpx_folder / "linked" / "VPinballX64.exe",
               "a program inside the application's own folders is never started")},
      {"outside the configured folders", elsewhere.path(),
       refused(elsewhere.path(), "the program lies outside the configured VPX folders")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto launched = launch_vpx_executable(c.path.string(), folders);
    // A start is turned into an empty string, so one comparison serves both the cases that start
    // and those that are refused.
    EXPECT_EQ(launched ? std::string() : launched.error(), c.error);
  }
  // An empty error shows only that the launch was accepted; these two waits show that the programs
  // really ran.
  EXPECT_TRUE(vpx.wait_finished());
  EXPECT_TRUE(setup.wait_finished());
  // An empty configuration allows nothing. It does not mean that every folder is accepted.
  EXPECT_EQ(launch_vpx_executable(vpx.path().string(), {}).error(),
            refused(vpx.path(), "the program lies outside the configured VPX folders"))
      << "nothing configured";
}

TEST_F(SettingsPrograms, StartsTheVpinmameSetupWithoutWaitingForIt) {
  // Exits with code 0, but only after release() is called. A launch that waited for the program's
  // end would therefore not come back to this test.
  RecordingProgram setup(temp_.path() / "VPinMAME" / "Setup64.exe", 0, /*hold=*/true);
  const auto launched = launch_vpm_setup_executable(setup.path().string());
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_TRUE(launched->is_null());
  ASSERT_TRUE(setup.wait_started());
  // Still held: the command answered while the program runs.
  EXPECT_FALSE(setup.finished_now());
  const auto record = setup.record();
  EXPECT_EQ(record.working_dir, fs::canonical(setup.path().parent_path()).string());
  EXPECT_TRUE(record.args.empty());
  setup.release();
  EXPECT_TRUE(setup.wait_finished());
}

TEST_F(SettingsPrograms, TheSetupLaunchReportsItsErrors) {
  const fs::path exe = temp_.path() / "Setup64.exe";
  write_bytes(exe, "MZ");
  fs::permissions(exe, fs::perms::owner_read);
  EXPECT_EQ(launch_vpm_setup_executable("").error(), "Le chemin de l'exécutable n'est pas configuré.");
  EXPECT_EQ(launch_vpm_setup_executable((temp_.path() / "none.exe").string()).error(),
            "Fichier introuvable : " + (temp_.path() / "none.exe").string());
  // This launch answers with its own sentence and code, not with the system text that the other
  // launch passes on.
  EXPECT_EQ(launch_vpm_setup_executable(exe.string()).error(),
            "Failed to launch elevated process: Access is denied. (0x80070005)");
}

// The failures the opener reports after it started, with the folder each was about.
struct FolderFailures {
  // Open to the test, which has to hold it while it reads `seen`, because the failures arrive from
  // another thread.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::string>> seen;

  // The callback holds `this`, so the object has to outlive a failure that is reported after
  // open_directory has returned.
  OpenableFolders openable(std::vector<fs::path> folders) {
    return {.folders = std::move(folders), .on_failure = [this](const std::string& folder, const std::string& error) {
              std::lock_guard lock(mutex);
              seen.emplace_back(folder, error);
              changed.notify_all();
            }};
  }
  bool wait_for_one() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return !seen.empty(); });
  }
};

TEST_F(SettingsPrograms, OpensFoldersInTheFileManager) {
  const fs::path bin = temp_.path() / "bin";
  RecordingProgram opener(bin / "xdg-open");
  // Puts the recording opener ahead of an installed xdg-open, so no real file manager comes up,
  // and keeps the system folders reachable behind it.
  EnvOverride path({{"PATH", bin.string() + ":/usr/bin:/bin"}});
  const fs::path tables = temp_.path() / "Tables";
  fs::create_directories(tables / "Sub");
  write_bytes(tables / "file.vpx", "");
  const OpenableFolders openable{.folders = {tables}};

  struct Case {
    std::string name;
    std::string input;
    std::string error;  // empty: opened
  };
  // The messages show the path without the blanks around it, as the missing folder with its
  // leading blank proves.
  const Case cases[] = {
      {"blank", "  ", "Le chemin du répertoire n'est pas configuré."},
      {"a file", (tables / "file.vpx").string(), "Répertoire introuvable : " + (tables / "file.vpx").string()},
      {"missing", " " + (tables / "none").string(), "Répertoire introuvable : " + (tables / "none").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open_directory(c.input, openable).error(), c.error);
  }
  const auto opened = open_directory(" \t" + tables.string() + "  ", openable);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->is_null());
  ASSERT_TRUE(opener.wait_finished());
  // The opener gets the trimmed folder as its one argument.
  EXPECT_EQ(opener.record().args, std::vector<std::string>{tables.string()});
}

TEST_F(SettingsPrograms, OpensOnlyTheFoldersTheProgramWorksWith) {
  const fs::path bin = temp_.path() / "bin";
  RecordingProgram opener(bin / "xdg-open");
  EnvOverride path({{"PATH", bin.string() + ":/usr/bin:/bin"}});
  const fs::path tables = temp_.path() / "Tables";
  // Begins with the same letters as the allowed folder, so comparing the paths as plain strings
  // would wrongly take it for a part of `Tables`.
  const fs::path tables2 = temp_.path() / "Tables2";
  fs::create_directories(tables / "Sub");
  fs::create_directories(tables2);
  // Lies inside the allowed folder but leads to its parent, so the link has to be resolved before
  // the place is judged.
  fs::create_symlink(temp_.path(), tables / "up");
  const OpenableFolders openable{.folders = {tables}};

  for (const fs::path& outside : {fs::path("/"), temp_.path(), tables2, tables / "up", tables / ".." / "Tables2"}) {
    SCOPED_TRACE(outside.string());
    // A folder outside gets the same message as one that does not exist, so the answer does not
    // reveal whether it is there.
    EXPECT_EQ(open_directory(outside.string(), openable).error(), "Répertoire introuvable : " + outside.string());
  }
  // A folder below an allowed one may be opened as well.
  ASSERT_TRUE(open_directory((tables / "Sub").string(), openable));
  ASSERT_TRUE(opener.wait_finished());
  EXPECT_EQ(opener.record().args, std::vector<std::string>{(tables / "Sub").string()});
}

TEST_F(SettingsPrograms, AFileManagerOpenerThatFailsLaterIsReportedWithItsFolder) {
  const fs::path bin = temp_.path() / "failing-bin";
  // xdg-open's answer when no program opens folders, given only once the command has answered.
  RecordingProgram opener(bin / "xdg-open", 3, /*hold=*/true);
  EnvOverride path({{"PATH", bin.string() + ":/usr/bin:/bin"}});
  const fs::path tables = temp_.path() / "Tables";
  fs::create_directories(tables);
  FolderFailures failures;
  const auto opened = open_directory(tables.string(), failures.openable({tables}));
  // The opener is still held here, so the command can only report that it started. Its exit code
  // reaches the failure callback later.
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(opener.wait_started());
  // Lets the opener end with code 3 after the command has answered, which puts the failure on the
  // later path.
  opener.release();
  ASSERT_TRUE(failures.wait_for_one());
  std::lock_guard lock(failures.mutex);
  EXPECT_EQ(failures.seen, (std::vector<std::pair<std::string, std::string>>{
                               {tables.string(), "Impossible d'ouvrir l'explorateur : xdg-open exited with code 3"}}));
  EXPECT_EQ(opener.record().args, std::vector<std::string>{tables.string()});
}

TEST_F(SettingsPrograms, AMissingFileManagerIsReported) {
  // PATH holds this one empty folder, so no opener can be found and the start itself fails. The
  // error therefore comes back from the call instead of through a callback.
  const fs::path empty = temp_.path() / "empty-bin";
  fs::create_directories(empty);
  EnvOverride path({{"PATH", empty.string()}});
  EXPECT_EQ(open_in_explorer(temp_.path().string()).error(),
            "Impossible d'ouvrir l'explorateur : " + platform::os_error_text(ENOENT));
  EXPECT_EQ(open_directory(temp_.path().string(), {.folders = {temp_.path()}}).error(),
            "Impossible d'ouvrir l'explorateur : " + platform::os_error_text(ENOENT));
}

}  // namespace
}  // namespace tavrix::settings
