/*
 * Pins down how JSON becomes typed command arguments, and the exact error text when it does not.
 * Two routes are tried: decoders that take an already parsed json value, reached through
 * from_value, and decoders that read raw text and end their messages with the line and column
 * where reading stopped. Nearly all the decoding checks are tables of Case rows run by
 * expect_cases, so a new rule usually means a new row. The remaining tests cover taking one
 * argument by key out of a command's argument object, and the ArgReader that puts key and command
 * in front of every error. The tests share no mutable state and can run in any order.
 */
#include "args/command_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrix::command_args {
namespace {

using json = nlohmann::json;

// One table row. Because expected is a Result, the same row type serves both outcomes: a plain
// value means the input must decode to it, and fail(text) means it must be refused with that text.
// T needs an equality operator, since expect_cases compares with ==.
template <class T>
struct Case {
  std::string input;
  Result<T> expected;
};

// Runs every case through decode(input) and compares the value or the error text byte for byte.
template <class T, class Decode>
void expect_cases(const std::vector<Case<T>>& cases, Decode decode) {
  for (const auto& c : cases) {
    // The assertions below are the same source lines for each row, so the traced input is what
    // tells a failing row from its neighbours.
    SCOPED_TRACE(c.input);
    const Result<T> got = decode(c.input);
    // The expected side chooses the branch, so a wrong outcome is caught by the ASSERT before the
    // other half of the result is read. An ASSERT leaves only this function: the rest of this
    // table is skipped, but the calling test goes on to its next table.
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << got.error();
      // Comparing inside EXPECT_TRUE asks no more of T than ==. A mismatch therefore prints no
      // field values; find the row through the trace and compare by hand.
      EXPECT_TRUE(*got == *c.expected);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.expected.error());
    }
  }
}

// The argument path: the shell has parsed the text already.
template <class Decode>
auto from_value(Decode decode) {
  // The lambda holds its own copy of decode, so it stays usable after from_value has returned.
  // json::parse throws on malformed text instead of giving a Result, so rows on this route must be
  // well-formed JSON; syntax errors belong in the text path tables.
  return [decode](const std::string& text) { return decode(json::parse(text)); };
}

// All four parameters are strings, so the compiler does not notice swapped arguments. The order is
// the one used by the array form of the record: software, subset, filename, md5.
InstalledFileEntry entry(std::string software, std::string subset, std::string filename, std::string md5) {
  return {std::move(software), std::move(subset), std::move(filename), std::move(md5)};
}

// The array form is positional: x, y, then display, and display may be left out. Two or three
// elements decode, one gives "invalid length 1", and four gives "expected fewer elements". In the
// object form unknown keys are ignored and names are case-sensitive, so "X" does not stand in for
// "x".
TEST(ArgumentPathTest, AnchorPositionTakesNumbersOfAnyKindAndAnOptionalDisplay) {
  // Coordinates accept integers and exponents, so 1e2 becomes 100.0, with no range check: -3
  // passes. The display is stricter: it must be written as an integer, so 1.0 is an invalid type,
  // while -1 is the right kind with a bad value. Its upper end is 18446744073709551615, the
  // largest 64-bit unsigned number.
  expect_cases<AnchorPosition>(
      {
          {R"({"x": 1, "y": 0})", AnchorPosition{1.0, 0.0, std::nullopt}},
          {R"({"x": 0.25, "y": 0.75, "display": 2})", AnchorPosition{0.25, 0.75, 2}},
          {R"({"x": 0.5, "y": 0.5, "display": null})", AnchorPosition{0.5, 0.5, std::nullopt}},
          {R"({"x": 0, "y": 0, "display": -0})", AnchorPosition{0.0, 0.0, 0}},
          {R"({"x": -3, "y": 1e2, "display": 18446744073709551615})",
           AnchorPosition{-3.0, 100.0, 18446744073709551615ULL}},
          {R"({"x": 1, "y": 2, "z": {"anything": [1, 2]}, "X": "ignored"})", AnchorPosition{1.0, 2.0, std::nullopt}},
          {R"([0.5, 0.25])", AnchorPosition{0.5, 0.25, std::nullopt}},
          {R"([0.5, 0.25, null])", AnchorPosition{0.5, 0.25, std::nullopt}},
          {R"([0.5, 0.25, 1])", AnchorPosition{0.5, 0.25, 1}},
          {R"({"x": 1})", fail("missing field `y`")},
          {R"({"y": 1})", fail("missing field `x`")},
          {R"({"x": "0.5", "y": 0})", fail("invalid type: string \"0.5\", expected f64")},
          {R"({"x": 0, "y": 0, "display": 1.0})", fail("invalid type: floating point `1.0`, expected u64")},
          {R"({"x": 0, "y": 0, "display": -1})", fail("invalid value: integer `-1`, expected u64")},
          {R"({"x": 0, "y": 0, "display": "1"})", fail("invalid type: string \"1\", expected u64")},
          {R"([0.5])", fail("invalid length 1, expected struct AnchorPosition with 3 elements")},
          {R"([])", fail("invalid length 0, expected struct AnchorPosition with 3 elements")},
          {R"([1, 2, 3, 4])", fail("invalid length 4, expected fewer elements in array")},
          {R"([1, null])", fail("invalid type: null, expected f64")},
          {R"("top")", fail("invalid type: string \"top\", expected struct AnchorPosition")},
          {R"(null)", fail("invalid type: null, expected struct AnchorPosition")},
          {R"(true)", fail("invalid type: boolean `true`, expected struct AnchorPosition")},
          {R"(5)", fail("invalid type: integer `5`, expected struct AnchorPosition")},
          // Keys are visited in ascending byte order: x fails before y, and before a missing field.
          {R"({"y": "b", "x": "a"})", fail("invalid type: string \"a\", expected f64")},
          {R"({"display": -1})", fail("invalid value: integer `-1`, expected u64")},
      },
      from_value(decode_anchor_position));
}

// Only enabled is required in either form; [true] alone is a full configuration. A default stands
// in for an absent field, not for a null one: null is accepted for colorDir and display, where it
// means no value, but refused for ini and emulator.
TEST(ArgumentPathTest, DmdLaunchConfigNeedsOnlyEnabledAndDefaultsTheRest) {
  // The fields are listed in the order the array form uses: enabled, x, y, ini, colorDir, display,
  // emulator. The row with "colordir" and "Emulator" must also equal this value, since misspelt
  // keys are ignored even when their content, such as the 5, would be refused under the right
  // name.
  const DmdLaunchConfig defaults{true, 0.0, 0.0, {}, std::nullopt, std::nullopt, Emulator::Vpinmame};
  // Two rows must give this value. The object row lists its keys in reverse field order and the
  // ini entries as b, a, so neither order may matter; the array row gives the same data by
  // position.
  DmdLaunchConfig full{false, 0.1, 1.0, {{"a", "1"}, {"b", "2"}}, "/cache/colordmd", 1, Emulator::Zentolo};
  DmdLaunchConfig zentolo = defaults;
  zentolo.emulator = Emulator::Zentolo;
  // Starting from a copy of the defaults leaves one difference, so the row [true, 0.5] proves that
  // the second array element goes to x and that nothing else moves.
  DmdLaunchConfig half = defaults;
  half.x = 0.5;
  // An emulator is either a bare name or a map with one key whose value is null. An empty map and
  // a two-key map get the same "single key" error, a wrong name inside the map gets the same text
  // as a wrong bare name, and {"zentolo": 1} is refused for its value. A wrongly typed field is
  // reported before a missing one: {"x": "a"} complains about x although enabled is absent too.
  expect_cases<DmdLaunchConfig>(
      {
          {R"({"enabled": true})", defaults},
          {R"([true])", defaults},
          {R"([true, 0.5])", half},
          {R"({"enabled": true, "colordir": "C:/x", "Emulator": 5})", defaults},
          {R"({"enabled": true, "colorDir": null, "display": null})", defaults},
          {R"({"enabled": true, "emulator": {"zentolo": null}})", zentolo},
          {R"({"enabled": true, "emulator": "zentolo"})", zentolo},
          {R"({"emulator": "zentolo", "display": 1, "colorDir": "/cache/colordmd", "ini": {"b": "2", "a": "1"},
               "y": 1, "x": 0.1, "enabled": false})",
           full},
          {R"([false, 0.1, 1, {"a": "1", "b": "2"}, "/cache/colordmd", 1, "zentolo"])", full},
          {R"({})", fail("missing field `enabled`")},
          {R"({"Enabled": true})", fail("missing field `enabled`")},
          {R"({"enabled": 1})", fail("invalid type: integer `1`, expected a boolean")},
          {R"(["yes"])", fail("invalid type: string \"yes\", expected a boolean")},
          {R"({"enabled": true, "ini": {"a": 5}})", fail("invalid type: integer `5`, expected a string")},
          {R"({"enabled": true, "ini": {"a": null}})", fail("invalid type: null, expected a string")},
          {R"({"enabled": true, "ini": null})", fail("invalid type: null, expected a map")},
          {R"({"enabled": true, "ini": ["a"]})", fail("invalid type: sequence, expected a map")},
          {R"({"enabled": true, "colorDir": 5})", fail("invalid type: integer `5`, expected a string")},
          {R"({"enabled": true, "emulator": null})", fail("invalid type: null, expected string or map")},
          {R"([true, 0, 0, {}, null, null, null])", fail("invalid type: null, expected string or map")},
          {R"({"enabled": true, "emulator": "VPinMAME"})",
           fail("unknown variant `VPinMAME`, expected `vpinmame` or `zentolo`")},
          {R"({"enabled": true, "emulator": {"other": null}})",
           fail("unknown variant `other`, expected `vpinmame` or `zentolo`")},
          {R"({"enabled": true, "emulator": {}})", fail("invalid value: map, expected map with a single key")},
          {R"({"enabled": true, "emulator": {"zentolo": null, "vpinmame": null}})",
           fail("invalid value: map, expected map with a single key")},
          {R"({"enabled": true, "emulator": {"zentolo": 1}})", fail("invalid type: integer `1`, expected null")},
          {R"({"enabled": true, "emulator": 5})", fail("invalid type: integer `5`, expected string or map")},
          {R"([true, 0, 0, {}, null, null, "vpinmame", 8])",
           fail("invalid length 8, expected fewer elements in array")},
          {R"([])", fail("invalid length 0, expected struct DmdLaunchConfig with 7 elements")},
          {R"("abc")", fail("invalid type: string \"abc\", expected struct DmdLaunchConfig")},
          // colorDir sorts before enabled and x; enabled before x: the first failing key wins.
          {R"({"x": "a", "colorDir": 5, "enabled": "b"})", fail("invalid type: integer `5`, expected a string")},
          {R"({"x": "a", "enabled": "b"})", fail("invalid type: string \"b\", expected a boolean")},
          {R"({"x": "a"})", fail("invalid type: string \"a\", expected f64")},
      },
      from_value(decode_dmd_launch_config));
}

// Each list element may be an object or an array of exactly four texts, and both forms can be
// mixed in one list. One bad element refuses the whole list, and the first one decides the
// message.
TEST(ArgumentPathTest, InstalledFileListTakesObjectsOrFourTextArrays) {
  using List = std::vector<InstalledFileEntry>;
  // In [{"md5": 1}, {"md5": 2}] the text names 1, not 2, and it is the wrong type that is reported
  // although software, subset and filename are missing as well. A lone object is not taken as a
  // list of one.
  expect_cases<List>(
      {
          {R"([])", List{}},
          {R"([{"software": "VPX", "subset": "tables", "filename": "a.vpx", "md5": "0a", "size": 5}])",
           List{entry("VPX", "tables", "a.vpx", "0a")}},
          {R"([["VPX", "tables", "a.vpx", "0a"], {"md5": "", "filename": "", "subset": "", "software": ""}])",
           List{entry("VPX", "tables", "a.vpx", "0a"), entry("", "", "", "")}},
          {R"([{"software": "VPX", "subset": "tables", "filename": "a.vpx"}])", fail("missing field `md5`")},
          {R"([{"software": "VPX", "subset": "tables", "filename": null, "md5": "0a"}])",
           fail("invalid type: null, expected a string")},
          {R"([["VPX", "tables", "a.vpx"]])",
           fail("invalid length 3, expected struct InstalledFileEntry with 4 elements")},
          {R"([["VPX", "tables", "a.vpx", "0a", "x"]])", fail("invalid length 5, expected fewer elements in array")},
          {R"([{"md5": 1}, {"md5": 2}])", fail("invalid type: integer `1`, expected a string")},
          {R"([5])", fail("invalid type: integer `5`, expected struct InstalledFileEntry")},
          {R"({"software": "VPX"})", fail("invalid type: map, expected a sequence")},
          {R"(null)", fail("invalid type: null, expected a sequence")},
      },
      from_value(decode_installed_file_entries));
}

// In the object form each field may be absent or null, so {} is a complete payload. The array form
// is stricter: it needs all six positions, with null for the unused ones, and ["a", "b"] is
// refused for its length. That differs from AnchorPosition, whose last element can simply be left
// off.
TEST(ArgumentPathTest, DiscordActivityPayloadHasSixOptionalTexts) {
  DiscordActivityPayload some;
  // Expected from [null, "d", null, null, null, "st"]: index 1 is details and index 5 is
  // small_text. Setting the two by name checks the positions independently of the field order used
  // for full below.
  some.details = "d";
  some.small_text = "st";
  DiscordActivityPayload full{"s", "d", "li", "lt", "si", "st"};
  expect_cases<DiscordActivityPayload>(
      {
          {R"({})", DiscordActivityPayload{}},
          {R"({"largeImage": "camel case is not ours", "state": null})", DiscordActivityPayload{}},
          {R"([null, "d", null, null, null, "st"])", some},
          {R"({"state": "s", "details": "d", "large_image": "li", "large_text": "lt", "small_image": "si",
               "small_text": "st"})",
           full},
          {R"({"state": 5})", fail("invalid type: integer `5`, expected a string")},
          {R"(["a", "b"])", fail("invalid length 2, expected struct DiscordActivityPayload with 6 elements")},
          {R"(null)", fail("invalid type: null, expected struct DiscordActivityPayload")},
      },
      from_value(decode_discord_activity_payload));
}

// Both fields are required in both forms. The nesting decides which error appears: [["n"]] holds a
// record that is too short, while ["n"] holds a string where a record should be.
TEST(ArgumentPathTest, DownloadedColorFilesNeedNameAndPath) {
  using List = std::vector<DownloadedColorFile>;
  expect_cases<List>(
      {
          {R"([{"name": "pin2dmd.pac", "path": "/tmp/a"}, ["pin2dmd.vni", "/tmp/b"]])",
           List{{"pin2dmd.pac", "/tmp/a"}, {"pin2dmd.vni", "/tmp/b"}}},
          {R"([{"name": "pin2dmd.pac"}])", fail("missing field `path`")},
          {R"([["n"]])", fail("invalid length 1, expected struct DownloadedColorFile with 2 elements")},
          {R"([["n", "p", "q"]])", fail("invalid length 3, expected fewer elements in array")},
          {R"(["n"])", fail("invalid type: string \"n\", expected struct DownloadedColorFile")},
      },
      from_value(decode_downloaded_color_files));
}

TEST(ArgumentPathTest, EnumerationsTakeTheirExactNamesOrASingleKeyMap) {
  // Names are matched without trimming or case folding. For "pac " the message repeats the
  // trailing blank, so the caller can see why a name that looks right was refused. A one-element
  // array is not a substitute for the one-key map.
  expect_cases<ColorDmdFormat>(
      {
          {R"("pac")", ColorDmdFormat::Pac},
          {R"("vni")", ColorDmdFormat::Vni},
          {R"({"vni": null})", ColorDmdFormat::Vni},
          {R"("PAC")", fail("unknown variant `PAC`, expected `pac` or `vni`")},
          {R"("pac ")", fail("unknown variant `pac `, expected `pac` or `vni`")},
          {R"(null)", fail("invalid type: null, expected string or map")},
          {R"(["pac"])", fail("invalid type: sequence, expected string or map")},
      },
      from_value(decode_color_dmd_format));
  expect_cases<Emulator>(
      {
          {R"("vpinmame")", Emulator::Vpinmame},
          {R"({"zentolo": null})", Emulator::Zentolo},
          {R"(true)", fail("invalid type: boolean `true`, expected string or map")},
      },
      from_value(decode_emulator));
  // The two name functions give different spellings. debug_name returns the capitalised enumerator
  // name, which the decoder would refuse, while wire_name returns the very text that
  // decode_emulator accepts. They are not interchangeable when a value has to be read back.
  EXPECT_EQ(debug_name(ColorDmdFormat::Pac), "Pac");
  EXPECT_EQ(debug_name(ColorDmdFormat::Vni), "Vni");
  EXPECT_EQ(wire_name(Emulator::Vpinmame), "vpinmame");
  EXPECT_EQ(wire_name(Emulator::Zentolo), "zentolo");
}

TEST(ArgumentPathTest, IndexesTextsAndTextListsRefuseOtherKinds) {
  // Numbers are not converted from near misses: 1.0 is refused although it is whole, and so is the
  // text "1". Only -1 is called an invalid value, because it is an integer but outside the
  // unsigned range; the others are invalid types.
  expect_cases<std::uint64_t>(
      {
          {"3", 3},
          {"0", 0},
          {"-1", fail("invalid value: integer `-1`, expected u64")},
          {"1.0", fail("invalid type: floating point `1.0`, expected u64")},
          {"\"1\"", fail("invalid type: string \"1\", expected u64")},
          {"true", fail("invalid type: boolean `true`, expected u64")},
          {"[1]", fail("invalid type: sequence, expected u64")},
          {"{}", fail("invalid type: map, expected u64")},
      },
      from_value(decode_index));
  // One element of the wrong kind refuses the whole list, and a single text is not widened to a
  // list of one.
  expect_cases<std::vector<std::string>>(
      {
          {R"(["a", "b"])", std::vector<std::string>{"a", "b"}},
          {R"([])", std::vector<std::string>{}},
          {R"(["a", 1])", fail("invalid type: integer `1`, expected a string")},
          {R"("a")", fail("invalid type: string \"a\", expected a sequence")},
      },
      from_value(decode_text_list));
  expect_cases<std::string>(
      {
          {R"("")", std::string()},
          {R"(false)", fail("invalid type: boolean `false`, expected a string")},
          {R"({"a": 1})", fail("invalid type: map, expected a string")},
      },
      from_value(decode_text));
}

// The data is nested two deep: pad name, then action name, then a binding that is one text or a
// list of texts. Neither pad nor action names are checked against a known set here, and a pad
// without any actions is kept with an empty map.
TEST(ArgumentPathTest, GamepadMappingsTakeANameOrAListOfNamesPerAction) {
  GamepadMappings mappings{
      {"03000000-pad",
       {{"LFlipKey", BindingValue("South")}, {"RFlipKey", BindingValue(std::vector<std::string>{"East", "West"})}}},
      {"empty", {}},
  };
  // An empty list is a binding in its own right. The action must stay in the map with an empty
  // vector, and not be dropped as if it were unbound.
  GamepadMappings empty_list{{"pad", {{"PlungerKey", BindingValue(std::vector<std::string>{})}}}};
  // A binding that is neither a text nor a list of texts gets this one message, whatever was
  // found: 5, [1], ["South", null], null and an object all give it. Errors one level up still name
  // the value, so {"pad": "South"} says that a map was expected.
  const std::string untagged = "data did not match any variant of untagged enum BindingValue";
  expect_cases<GamepadMappings>(
      {
          {R"({"03000000-pad": {"LFlipKey": "South", "RFlipKey": ["East", "West"]}, "empty": {}})", mappings},
          {R"({})", GamepadMappings{}},
          {R"({"pad": {"PlungerKey": []}})", empty_list},
          {R"({"pad": {"LFlipKey": 5}})", fail(untagged)},
          {R"({"pad": {"LFlipKey": [1]}})", fail(untagged)},
          {R"({"pad": {"LFlipKey": ["South", null]}})", fail(untagged)},
          {R"({"pad": {"LFlipKey": null}})", fail(untagged)},
          {R"({"pad": {"LFlipKey": {"South": null}}})", fail(untagged)},
          {R"({"pad": "South"})", fail("invalid type: string \"South\", expected a map")},
          {R"([])", fail("invalid type: sequence, expected a map")},
          {R"(null)", fail("invalid type: null, expected a map")},
      },
      from_value(decode_gamepad_mappings));
}

// describe_found gives the middle part of the "invalid type" messages, so a change to its wording
// shows up in many of the other tables as well.
TEST(ErrorTextTest, FoundValuesAreNamedByKind) {
  struct Named {
    json value;
    std::string text;
  };
  const std::vector<Named> cases = {
      {json(nullptr), "null"},
      {json(true), "boolean `true`"},
      {json(false), "boolean `false`"},
      {json(5), "integer `5`"},
      {json(-7), "integer `-7`"},
      {json(18446744073709551615ULL), "integer `18446744073709551615`"},
      {json(0.5), "floating point `0.5`"},
      {json(1.0), "floating point `1.0`"},
      {json(-2.0), "floating point `-2.0`"},
      {json(1.5e-7), "floating point `0.00000015`"},
      {json(1e21), "floating point `1000000000000000000000.0`"},
      {json::parse("18446744073709551616"), "floating point `18446744073709551616.0`"},
      {json("0.5"), "string \"0.5\""},
      {json("a\"b\\c\nd\te\r\x01\x7f\x1b"), "string \"a\\\"b\\\\c\\nd\\te\\r\\u{1}\\u{7f}\\u{1b}\""},
      {json(std::string("nul\0x", 5)), "string \"nul\\0x\""},
      {json("été '"), "string \"été '\""},
      {json::array({1}), "sequence"},
      {json::object(), "map"},
  };
  for (const auto& c : cases) {
    // dump() throws on a string that is not valid UTF-8, so rows added above must keep to valid
    // text.
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(describe_found(c.value), c.text);
  }
}

TEST(ArgumentTakingTest, RequiredAndOptionalArgumentsGiveTheirOwnTexts) {
  // The "nothing" key is present with a null value, which separates "absent" from "null". The
  // required form treats the two differently, the optional form treats them alike.
  const json args = {{"tablePath", "/t.vpxpack"}, {"nothing", nullptr}};
  // An array that contains the key's name as an element. Finding the name there must not count as
  // having the argument.
  const json not_object = json::array({"tablePath"});

  auto present = required_argument(args, false, "install_table", "tablePath");
  ASSERT_TRUE(present.has_value());
  EXPECT_EQ(present->get(), "/t.vpxpack");
  // A null still counts as present: required_argument hands it on, and refusing it is left to the
  // decoder that reads the value.
  auto null_value = required_argument(args, false, "install_table", "nothing");
  ASSERT_TRUE(null_value.has_value());
  EXPECT_TRUE(null_value->get().is_null());

  struct Refusal {
    std::string what;
    Result<std::reference_wrapper<const json>> got;
    std::string text;
  };
  // The last row asks for a key that args does contain. The bytes flag alone refuses it, so the
  // flag must be looked at before the lookup can succeed.
  const std::vector<Refusal> refusals = {
      {"absent key", required_argument(args, false, "install_table", "vpxTablesDir"),
       "command install_table missing required key vpxTablesDir"},
      {"arguments that are no object", required_argument(not_object, false, "install_table", "tablePath"),
       "command install_table missing required key tablePath"},
      {"bytes body", required_argument(args, true, "install_table", "tablePath"),
       "command install_table expected a value for key tablePath but the IPC call used a bytes payload"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    ASSERT_FALSE(r.got.has_value());
    EXPECT_EQ(r.got.error(), r.text);
  }

  // Absent, null and "the arguments are no object" all come back as a null pointer inside a
  // successful result, so a caller has two things to check: first the result, then the pointer. A
  // bytes payload is still an error, even for an optional argument.
  EXPECT_EQ(optional_argument(args, false, "start_solo_game", "dmd").value(), nullptr);
  EXPECT_EQ(optional_argument(args, false, "start_solo_game", "nothing").value(), nullptr);
  EXPECT_EQ(optional_argument(not_object, false, "start_solo_game", "tablePath").value(), nullptr);
  EXPECT_EQ(*optional_argument(args, false, "start_solo_game", "tablePath").value(), "/t.vpxpack");
  EXPECT_EQ(optional_argument(args, true, "start_solo_game", "dmd").error(),
            "command start_solo_game expected a value for key dmd but the IPC call used a bytes payload");
}

TEST(ArgumentTakingTest, ReaderWrapsEveryErrorWithKeyAndCommand) {
  // Each key serves one outcome below: nulls for a required text and for an optional record, "PAC"
  // for a name in the wrong case, "yes" for a boolean of the wrong kind. The keys tablePath and
  // vpxBaseDir are left out on purpose, as the missing cases.
  const json args = {{"onProgress", "__CHANNEL__:1"},       {"vpxTablesDir", nullptr}, {"dmd", nullptr},
                     {"hudPosition", {{"x", 1}, {"y", 0}}}, {"format", "PAC"},         {"keepSource", "yes"}};
  const ArgReader reader(args, false, "install_table");
  const ArgReader bytes(args, true, "install_nvram");

  struct Wrapped {
    std::string what;
    std::string got;
    std::string text;
  };
  // The pattern is "invalid args `key` for command `name`: " followed by the inner error
  // unchanged. That is why a missing key names the command twice, once in the wrapper and once in
  // the text from the lookup.
  const std::vector<Wrapped> cases = {
      {"missing text", reader.text("tablePath").error(),
       "invalid args `tablePath` for command `install_table`: command install_table missing required key tablePath"},
      {"null text", reader.text("vpxTablesDir").error(),
       "invalid args `vpxTablesDir` for command `install_table`: invalid type: null, expected a string"},
      {"record decoder", reader.required("format", decode_color_dmd_format).error(),
       "invalid args `format` for command `install_table`: unknown variant `PAC`, expected `pac` or `vni`"},
      {"optional of the wrong kind", reader.boolean_or_null("keepSource").error(),
       "invalid args `keepSource` for command `install_table`: invalid type: string \"yes\", expected a boolean"},
      {"bytes body, optional", bytes.text_or_null("cachePath").error(),
       "invalid args `cachePath` for command `install_nvram`: command install_nvram expected a value for key "
       "cachePath but the IPC call used a bytes payload"},
      {"bytes body, required", bytes.text("nvramPath").error(),
       "invalid args `nvramPath` for command `install_nvram`: command install_nvram expected a value for key "
       "nvramPath but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.text);
  }

  // The optional readers give nullopt for an absent key (vpxBaseDir) and for a null one (dmd).
  // Compare vpxTablesDir above, where the same null is an error because text() requires a value.
  EXPECT_EQ(reader.text_or_null("vpxBaseDir").value(), std::nullopt);
  EXPECT_EQ(reader.optional("dmd", decode_dmd_launch_config).value(), std::nullopt);
  // The extra parentheses around the AnchorPosition are required: the macro would otherwise split
  // its arguments at the commas inside the braces.
  EXPECT_EQ(reader.optional("hudPosition", decode_anchor_position).value(), (AnchorPosition{1.0, 0.0, std::nullopt}));
  EXPECT_EQ(reader.text("onProgress").value(), "__CHANNEL__:1");
}

// This is where the two routes differ. json::parse has already dropped the first md5 before the
// decoder runs, so the repetition cannot be seen; the text route meets the same input itself and
// refuses it with "duplicate field `md5`".
TEST(ArgumentPathTest, RepeatedKeyOfTheArgumentObjectKeepsTheShellsChoice) {
  // The shell's reader keeps the last of two values; the record then decodes.
  const auto entries = decode_installed_file_entries(
      json::parse(R"([{"software": "VPX", "subset": "tables", "filename": "a.vpx", "md5": "0a", "md5": "0b"}])"));
  ASSERT_TRUE(entries.has_value()) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().md5, "0b");
}

// Reading follows the text from left to right and stops at the first problem, unlike the value
// route, which visits keys in sorted order. Rows that look alike in both tables can therefore
// expect different errors, and a fifth array element is "trailing characters" here instead of a
// wrong length.
TEST(TextPathTest, InstalledFilesJsonKeepsTextOrderAndReportsWhereReadingStopped) {
  using List = std::vector<InstalledFileEntry>;
  // This record is 66 characters long, and the positions below depend on it. In "[" + good + ", ]"
  // the record fills columns 2 to 67, the comma is 68, the blank 69 and the bracket 70, which is
  // the column reported.
  const std::string good = R"({"software":"VPX","subset":"tables","filename":"a.vpx","md5":"0a"})";
  // Lines and columns count from 1; column 0 means nothing of that line was read. A refused scalar
  // is reported at its last character, so "x" gives column 3, but a refused object or array at its
  // opening bracket. A missing field points just before the closing brace, and a duplicate at the
  // closing quote of the second key, before its value is read. Only known fields are checked for
  // duplicates: "extra" may occur twice. A byte order mark is not skipped.
  expect_cases<List>(
      {
          {"[" + good + "]", List{entry("VPX", "tables", "a.vpx", "0a")}},
          {" \t\r\n[ ]\n\n", List{}},
          {R"([["PINMAME","roms","afm.zip","ff"], )" + good + "]",
           List{entry("PINMAME", "roms", "afm.zip", "ff"), entry("VPX", "tables", "a.vpx", "0a")}},
          {R"([{"extra": {"deep": [1, -2.5e3, true, null, "\u00e9"]}, "extra": 1, "software":"a","subset":"b",)"
           R"("filename":"c","md5":"d"}])",
           List{entry("a", "b", "c", "d")}},
          {R"([{"software":"VPX","subset":"tables","filename":"a.vpx","md5":"0a","md5":"0b"}])",
           fail("duplicate field `md5` at line 1 column 72")},
          {R"([{"software":"a","subset":"b","filename":"c"}])", fail("missing field `md5` at line 1 column 44")},
          {"[\n  {\"software\": 5}\n]", fail("invalid type: integer `5`, expected a string at line 2 column 16")},
          {R"({"a": 1})", fail("invalid type: map, expected a sequence at line 1 column 1")},
          {R"("x")", fail("invalid type: string \"x\", expected a sequence at line 1 column 3")},
          {R"(null)", fail("invalid type: null, expected a sequence at line 1 column 4")},
          {"", fail("EOF while parsing a value at line 1 column 0")},
          {"[] x", fail("trailing characters at line 1 column 4")},
          {"[][]", fail("trailing characters at line 1 column 3")},
          {R"([["a","b","c","d","e"]])", fail("trailing characters at line 1 column 19")},
          {R"([["a","b","c","d",]])", fail("trailing comma at line 1 column 19")},
          {R"([["a","b","c"]])",
           fail("invalid length 3, expected struct InstalledFileEntry with 4 elements at line 1 column 13")},
          {R"([5])", fail("invalid type: integer `5`, expected struct InstalledFileEntry at line 1 column 2")},
          // Text order: subset comes first in the text, although software sorts first.
          {R"([{"subset":5,"software":6}])", fail("invalid type: integer `5`, expected a string at line 1 column 12")},
          // The first problem in reading order wins over a later syntax error.
          {R"([{"md5":5} oops)", fail("invalid type: integer `5`, expected a string at line 1 column 9")},
          {R"([{"extra": tru}])", fail("expected ident at line 1 column 15")},
          {R"([{"software" "a"}])", fail("expected `:` at line 1 column 14")},
          {R"([{"software":"a",}])", fail("trailing comma at line 1 column 18")},
          {R"([{"software":"a")", fail("EOF while parsing an object at line 1 column 16")},
          {R"([{"software":"a" "b"}])", fail("expected `,` or `}` at line 1 column 18")},
          {R"([{1:2}])", fail("key must be a string at line 1 column 3")},
          {"[" + good + ", ]", fail("trailing comma at line 1 column 70")},
          {"[" + good + " {}]", fail("expected `,` or `]` at line 1 column 69")},
          {R"([,])", fail("expected value at line 1 column 2")},
          {"[", fail("EOF while parsing a list at line 1 column 1")},
          {"\xEF\xBB\xBF[]", fail("expected value at line 1 column 1")},
      },
      decode_installed_files_json);
}

TEST(TextPathTest, TextsAndNumbersAreReadStrictly) {
  using List = std::vector<InstalledFileEntry>;
  const auto with_md5 = [](std::string md5) {
    // The text before md5 is 51 characters long, so the value starts at column 52 in each row: -12
    // ends at column 54, and an empty array is refused at 52. Changing this prefix shifts all the
    // columns in the table.
    return R"([{"software":"s","subset":"s","filename":"f","md5":)" + md5 + "}]";
  };
  expect_cases<List>(
      {
          {with_md5(R"("\u00e9\ud83d\ude00\n\"\\\/\b\f\r\t")"), List{entry("s", "s", "f", "é😀\n\"\\/\b\f\r\t")}},
          {with_md5("\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""), List{entry("s", "s", "f", "é€😀")}},
          {with_md5("-12"), fail("invalid type: integer `-12`, expected a string at line 1 column 54")},
          {with_md5("-0"), fail("invalid type: integer `0`, expected a string at line 1 column 53")},
          {with_md5("1.5e2"), fail("invalid type: floating point `150.0`, expected a string at line 1 column 56")},
          {with_md5("18446744073709551616"),
           fail("invalid type: floating point `18446744073709551616.0`, expected a string at line 1 column 71")},
          {with_md5("1e-400"), fail("invalid type: floating point `0.0`, expected a string at line 1 column 57")},
          {with_md5("1e400"), fail("number out of range at line 1 column 56")},
          {with_md5("01"), fail("invalid number at line 1 column 53")},
          {with_md5("1."), fail("invalid number at line 1 column 54")},
          {with_md5("-x"), fail("invalid number at line 1 column 53")},
          {with_md5("true"), fail("invalid type: boolean `true`, expected a string at line 1 column 55")},
          {with_md5("[]"), fail("invalid type: sequence, expected a string at line 1 column 52")},
          {with_md5("\"a\nb\""),
           fail("control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0")},
          {with_md5(R"("\x")"), fail("invalid escape at line 1 column 54")},
          {with_md5(R"("\u12G4")"), fail("invalid escape at line 1 column 57")},
          {with_md5(R"("\ud800")"), fail("lone leading surrogate in hex escape at line 1 column 59")},
          {with_md5(R"("\ud800\u0041")"), fail("lone leading surrogate in hex escape at line 1 column 64")},
          {with_md5(R"("\udc00")"), fail("invalid unicode code point at line 1 column 58")},
          {with_md5("\"\xC3\x28\""), fail("invalid unicode code point at line 1 column 53")},
          {with_md5("\"\xED\xA0\x80\""), fail("invalid unicode code point at line 1 column 53")},
          {with_md5("\"\xC0\xAF\""), fail("invalid unicode code point at line 1 column 53")},
          {with_md5("\"abc"), fail("EOF while parsing a string at line 1 column 57")},
      },
      decode_installed_files_json);
}

// Values under unknown keys are dropped, but they are still read in full, because the reader has
// to find where they end. An unknown key can therefore make the whole text fail.
TEST(TextPathTest, SkippedValuesMustBeWellFormedAndNotTooDeep) {
  const std::string deep_ok = std::string(100, '[') + std::string(100, ']');
  const std::string too_deep = std::string(200, '[') + std::string(200, ']');
  const auto with_extra = [](const std::string& extra) {
    return R"([{"extra":)" + extra + R"(,"software":"s","subset":"s","filename":"f","md5":"m"}])";
  };
  EXPECT_TRUE(decode_installed_files_json(with_extra(deep_ok)).has_value());
  // The skipped value starts at column 11, after [{"extra": and so column 137 is its 127th opening
  // bracket. The 100 levels of deep_ok stay below that limit even with the list and the object
  // around them.
  EXPECT_EQ(decode_installed_files_json(with_extra(too_deep)).error(), "recursion limit exceeded at line 1 column 137");
  EXPECT_EQ(decode_installed_files_json(with_extra("[1 2]")).error(), "expected `,` or `]` at line 1 column 14");
  // The number would be thrown away anyway, yet its range is checked like that of a number that is
  // kept.
  EXPECT_EQ(decode_installed_files_json(with_extra("1e999")).error(), "number out of range at line 1 column 15");
}

// The layout matters: the text has 12 lines, and the tests below expect errors at given line
// numbers. The files list holds one entry as an object and one as an array, whose order is uuid,
// original_filename, software, subset, md5, which differs from the installed file record.
constexpr std::string_view kManifest = R"({
  "package_code": "afm",
  "package_name": "Attack From Mars",
  "version": "1.2",
  "platform": "vpx",
  "created_at": "2024-05-01T10:00:00Z",
  "signature_note": {"ignored": [true]},
  "files": [
    {"uuid": "u1", "original_filename": "afm.vpx", "software": "VPX", "subset": "tables", "md5": "aa"},
    ["u2", "afm_113b.zip", "PINMAME", "roms", "bb"]
  ]
})";

TEST(TextPathTest, PackageManifestReadsObjectOrArrayFormWithPositions) {
  const PackageManifest manifest{
      "afm",
      "Attack From Mars",
      "1.2",
      "vpx",
      "2024-05-01T10:00:00Z",
      {{"u1", "afm.vpx", "VPX", "tables", "aa"}, {"u2", "afm_113b.zip", "PINMAME", "roms", "bb"}}};
  std::string without_created_at(kManifest);
  // The search text starts at the indentation and the erased length includes the comma and the
  // line break, so the line vanishes completely and 11 lines remain. Both literals must match
  // kManifest exactly: if the search finds nothing, erase throws.
  without_created_at.erase(without_created_at.find("  \"created_at\""),
                           std::string_view("  \"created_at\": \"2024-05-01T10:00:00Z\",\n").size());
  expect_cases<PackageManifest>(
      {
          {std::string(kManifest), manifest},
          {std::string(kManifest) + "\n", manifest},
          {R"(["c", "n", "1", "win", "2024", []])", PackageManifest{"c", "n", "1", "win", "2024", {}}},
          {std::string(kManifest) + "\n{}", fail("trailing characters at line 13 column 1")},
          {without_created_at, fail("missing field `created_at` at line 11 column 0")},
          {R"({"package_code": "c", "files": "x"})",
           fail("invalid type: string \"x\", expected a sequence at line 1 column 34")},
          {R"({"files": [{"uuid": "u", "original_filename": "o", "software": "s", "subset": "r"}]})",
           fail("missing field `md5` at line 1 column 81")},
          {R"({"files": [], "files": []})", fail("duplicate field `files` at line 1 column 21")},
          {R"(["c", "n", "1", "win", "2024", [], "more"])", fail("trailing characters at line 1 column 36")},
          {R"([])", fail("invalid length 0, expected struct PackageManifest with 6 elements at line 1 column 1")},
          {R"(null)", fail("invalid type: null, expected struct PackageManifest at line 1 column 4")},
      },
      decode_package_manifest);
  // The entry decoder can also be called directly on text, and then it applies the end-of-text and
  // length rules itself: the sixth element starts at column 27, and four elements are reported at
  // the end of the fourth, column 19.
  expect_cases<ManifestFileEntry>(
      {
          {R"(["u", "o", "s", "r", "m"])", ManifestFileEntry{"u", "o", "s", "r", "m"}},
          {R"(["u", "o", "s", "r", "m", "x"])", fail("trailing characters at line 1 column 27")},
          {R"(["u", "o", "s", "r"])",
           fail("invalid length 4, expected struct ManifestFileEntry with 5 elements at line 1 column 19")},
      },
      decode_manifest_file_entry);
}

}  // namespace
}  // namespace tavrix::command_args
