// The gamepad state, bindings, lookup, diagnostics, commands and the dispatch of one change.
#include "gamepad/gamepad.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "args/command_args.hpp"
#include "support/process.hpp"

namespace tavrix::gamepad {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using command_args::BindingValue;
using command_args::GamepadMappings;
using tavrix::testing::TempDir;

// The exact error text a poisoned lock must give. The broken-lock test compares it as a whole
// string, so any rewording in the implementation has to be matched here.
constexpr std::string_view kPoisoned = "gamepad mapping lock poisoned: poisoned lock: another task failed inside";

// Sets (or unsets) environment variables for one scope.
class EnvOverride {
 public:
  // Each old value is saved before the new one is set, so the destructor can undo the change. A
  // nullopt means "not set" in both directions: as an input it removes the variable, and as a
  // saved value it makes the destructor remove it again.
  explicit EnvOverride(std::map<std::string, std::optional<std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      // The text is copied into a std::string because the pointer from getenv may stop being valid
      // once setenv or unsetenv runs on the same name.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      set(name, value);
    }
  }
  ~EnvOverride() {
    // Overrides may be nested, as the tests that unset APPDATA inside the IniFolder fixture do.
    // The inner object dies first and puts back the outer one's values, then the outer one puts
    // back the real environment.
    for (const auto& [name, value] : saved_) set(name, value);
  }
  // A copy would restore the same variables a second time, possibly after a later override had
  // changed them.
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  // Unset and empty are kept apart: nullopt removes the variable, while an empty string would
  // leave it set with no text.
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// Only the id, uuid and ordinal vary. The GUID is the same for each pad made here, so two pads
// from this helper look like identical hardware and are told apart by uuid and ordinal.
ConnectedPad pad(std::uint64_t id, std::string uuid, std::uint64_t ordinal = 0) {
  return {id, std::move(uuid), "Pad " + std::to_string(id), "03000000341200007856000000000000", ordinal};
}

// Action codes from this VPinballX.ini text, then the bindings, then the connected pads.
void fill(GamepadState& state, std::string_view ini, const GamepadMappings& mappings,
          const std::vector<ConnectedPad>& pads) {
  // A failed ASSERT returns from this helper only. The calling test records the failure but goes
  // on, so its later checks may fail as a consequence. Codes, bindings and pads may arrive in
  // another order too; the FollowsEveryChange test loads the codes last.
  ASSERT_TRUE(state.load_action_scan_codes(ini));
  ASSERT_TRUE(state.sync_mappings(mappings));
  for (const auto& p : pads) state.register_connected_pad(p);
}

// Shared between a test and its hooks. The test writes session as an input, while keys and events
// collect what the dispatch did. It must stay an aggregate with this field order, because tests
// reset it with Calls{true, {}, {}}.
struct Calls {
  bool session = false;
  std::vector<std::pair<std::uint16_t, bool>> keys;
  std::vector<std::string> events;  // JSON text as sent
};

// The page events of one press and release of a button of pad A, gamepad id 0.
std::vector<std::string> page_press_and_release(std::string_view button) {
  // The result is compared with the dumped event as text, so the order of the JSON keys here is
  // part of the check.
  const auto text = [&](std::string_view kind) {
    return R"({"kind":")" + std::string(kind) + R"(","gamepad_id":0,"uuid":"A","button":")" + std::string(button) +
           R"("})";
  };
  return {text("button_pressed"), text("button_released")};
}

// The lambdas hold a reference, so calls must outlive the hooks. It also means a test can flip
// calls.session or assign a fresh Calls between two dispatches, and hooks built earlier see the
// change.
DispatchHooks hooks_for(Calls& calls) {
  return {[&calls] { return calls.session; },
          [&calls](std::uint16_t code, bool pressed) { calls.keys.emplace_back(code, pressed); },
          [&calls](const GamepadEvent& event) { calls.events.push_back(Json(event).dump()); }};
}

TEST(GamepadNames, ButtonIndexFollowsTheTableAndRefusesUnknownNames) {
  EXPECT_EQ(button_index("South"), 0u);
  EXPECT_EQ(button_index("Z"), 5u);
  EXPECT_EQ(button_index("LeftTrigger"), 6u);
  EXPECT_EQ(button_index("RightStickDown"), 26u);
  // Matching is case-sensitive, so "south" is as unknown as the empty string.
  EXPECT_EQ(button_index("south"), std::nullopt);
  EXPECT_EQ(button_index(""), std::nullopt);
  // A name for an analog control that was missing from the button table could not be bound or
  // looked up, since lookups go by table index.
  for (const auto name : kAnalogButtonNames) EXPECT_TRUE(button_index(name)) << name;
}

TEST(GamepadLookup, IsBuiltFromBindingsActionCodesAndConnectedPads) {
  struct Case {
    const char* name;
    GamepadMappings mappings;
    std::string ini;
    std::vector<ConnectedPad> pads;
    // Keyed by gamepad id and button index, with the scan code as the value. For example {{{0, 6},
    // 42}} says that button 6, LeftTrigger, of gamepad 0 sends code 42.
    GamepadLookup expected;
  };
  // Only the two flip keys get codes. PlungerKey is left out on purpose, so the case that binds it
  // has an action but no code.
  const std::string flip42 = "[Player]\nLFlipKey=42\nRFlipKey=54\n";
  // The same GUID that pad() uses. The first such pad has the bare GUID as its uuid and the second
  // has "#1" added, so bindings for the bare GUID must reach gamepad 0 and not gamepad 1.
  const std::string guid = "03000000341200007856000000000000";
  // In the case with one button under two actions, LFlipKey gives South the code 42 first.
  // RFlipKey sorts after it, since 'L' comes before 'R', and replaces the entry with 54.
  const std::vector<Case> cases = {
      {"one name", {{"A", {{"LFlipKey", BindingValue("LeftTrigger")}}}}, flip42, {pad(0, "A")}, {{{0, 6}, 42}}},
      {"a list drops its empty names",
       {{"A", {{"LFlipKey", BindingValue(std::vector<std::string>{"LeftTrigger", "", "Z"})}}}},
       flip42,
       {pad(0, "A")},
       {{{0, 6}, 42}, {{0, 5}, 42}}},
      {"an empty list binds nothing",
       {{"A", {{"LFlipKey", BindingValue(std::vector<std::string>{})}}}},
       flip42,
       {pad(0, "A")},
       {}},
      {"an empty name binds nothing", {{"A", {{"LFlipKey", BindingValue("")}}}}, flip42, {pad(0, "A")}, {}},
      {"unknown action and button names never match",
       {{"A", {{"NudgeKey", BindingValue("South")}, {"LFlipKey", BindingValue("Paddle9")}}}},
       flip42,
       {pad(0, "A")},
       {}},
      {"an action without a scan code binds nothing",
       {{"A", {{"PlungerKey", BindingValue("South")}}}},
       flip42,
       {pad(0, "A")},
       {}},
      {"the second identical pad follows its own bindings",
       {{guid, {{"LFlipKey", BindingValue("South")}}}},
       flip42,
       {pad(0, guid), pad(1, guid + "#1", 1)},
       {{{0, 0}, 42}}},
      {"a button under two actions keeps the later in byte order",
       {{"A", {{"LFlipKey", BindingValue("South")}, {"RFlipKey", BindingValue("South")}}}},
       flip42,
       {pad(0, "A")},
       {{{0, 0}, 54}}},
      {"bindings without a pad give nothing",
       {{"B", {{"LFlipKey", BindingValue("South")}}}},
       flip42,
       {pad(0, "A")},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each case, so no pad, binding or code carries over from the one before.
    GamepadState state;
    fill(state, c.ini, c.mappings, c.pads);
    EXPECT_EQ(state.lookup().value(), c.expected);
  }
}

TEST(GamepadLookup, FollowsEveryChangeOfPadsBindingsAndCodes) {
  GamepadState state;
  // Bindings and pad come before the codes here, the reverse of fill(), to show that the lookup is
  // brought up to date whichever of the three changes last.
  ASSERT_TRUE(state.sync_mappings({{"A", {{"LFlipKey", BindingValue("LeftTrigger")}}}}));
  state.register_connected_pad(pad(3, "A"));
  EXPECT_TRUE(state.lookup().value().empty());  // no codes read yet

  ASSERT_TRUE(state.load_action_scan_codes("[Player]\nLFlipKey=42\n"));
  EXPECT_EQ(state.lookup_scan_code(3, "LeftTrigger"), 42);
  EXPECT_TRUE(state.lookup_hit(3, "LeftTrigger"));
  EXPECT_FALSE(state.lookup_hit(3, "RightTrigger"));
  // RightTrigger is a real button without a binding, while this name is not in the table at all.
  // Both must answer false rather than fail.
  EXPECT_FALSE(state.lookup_hit(3, "NoSuchButton"));

  EXPECT_EQ(state.unregister_connected_pad(3), "A");
  // The first call removed the pad and returned its uuid, so a repeated disconnect finds nothing.
  EXPECT_EQ(state.unregister_connected_pad(3), std::nullopt);
  EXPECT_TRUE(state.lookup().value().empty());

  // The same uuid comes back under a new id, 4 instead of 3. Bindings are held by uuid and outlive
  // the disconnect, so no second sync is needed for the lookup to work again.
  state.register_connected_pad(pad(4, "A"));
  EXPECT_EQ(state.lookup_scan_code(4, "LeftTrigger"), 42);
  // A sync replaces the earlier bindings instead of merging with them: A is still listed but has
  // no actions, so its old LeftTrigger entry must disappear.
  ASSERT_TRUE(state.sync_mappings({{"A", {}}}));
  EXPECT_EQ(state.lookup_scan_code(4, "LeftTrigger"), std::nullopt);
}

// Points the variables used to find the ini at a temporary folder, so these tests neither read nor
// change the user's own VPinballX.ini.
class IniFolder : public ::testing::Test {
 protected:
  IniFolder()
      : env_({{"APPDATA", (temp_.path() / "Roaming").string()},
              {"HOME", temp_.path().string()},
              {"XDG_CONFIG_HOME", (temp_.path() / "config").string()}}) {
    // Creates the folder but no ini. An ofstream does not create folders, so plant() depends on
    // this, and the missing-ini test depends on the file being absent.
    fs::create_directories(temp_.path() / "Roaming" / "VPinballX");
  }
  void plant(const std::string& text) const {
    // Opening the stream truncates the file, so a second plant() replaces the first text. The
    // temporary stream is closed at the end of the statement, which puts the text on disk before
    // the next reload reads it.
    std::ofstream(temp_.path() / "Roaming" / "VPinballX" / "VPinballX.ini", std::ios::binary) << text;
  }

  // Must be declared before env_. Members are built in this order and env_ is given paths from
  // temp_; on destruction the environment is restored before the folder object goes.
  TempDir temp_;
  EnvOverride env_;
};

TEST_F(IniFolder, ReadsActionScanCodesFromThePlayerSection) {
  struct Case {
    const char* name;
    std::string lines;
    std::optional<std::uint16_t> expected;
  };
  // A bad value counts as no code and does not make the reload fail. 65535 is the largest value of
  // 16 bits; 70000 must be refused and not wrapped to 4464. With two LFlipKey lines the unreadable
  // first one decides, even though the second holds 42.
  const std::vector<Case> cases = {
      {"plain", "LFlipKey=42\n", 42},
      {"a plus sign", "LFlipKey=+42\n", 42},
      {"the largest code", "LFlipKey=65535\n", 65535},
      {"a fraction", "LFlipKey=42.0\n", std::nullopt},
      {"negative", "LFlipKey=-1\n", std::nullopt},
      {"too large", "LFlipKey=70000\n", std::nullopt},
      {"empty", "LFlipKey=\n", std::nullopt},
      {"missing", "RFlipKey=54\n", std::nullopt},
      {"the first line decides", "LFlipKey=x\nLFlipKey=42\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry under [Other] is a decoy: a result of 7 would mean that the section header was
    // ignored.
    plant("[Other]\nLFlipKey=7\n[Player]\n" + c.lines);
    GamepadState state;
    ASSERT_TRUE(state.reload_vpx_action_keys());
    EXPECT_EQ(state.action_scan_code("LFlipKey"), c.expected);
  }
}

TEST_F(IniFolder, AReloadThatLosesAKeyStopsItsInjection) {
  plant("[Player]\nLFlipKey=42\nStartGameKey=2\n");
  GamepadState state;
  ASSERT_TRUE(state.reload_vpx_action_keys());
  ASSERT_TRUE(state.sync_mappings({{"A", {{"LFlipKey", BindingValue("LeftTrigger")}}}}));
  state.register_connected_pad(pad(0, "A"));
  Calls calls;
  calls.session = true;
  const auto hooks = hooks_for(calls);
  const auto route = dispatch_gamepad_press(state, hooks, 0, "A", "LeftTrigger");
  dispatch_gamepad_release(state, hooks, 0, "A", "LeftTrigger", route);
  EXPECT_EQ(calls.keys, (std::vector<std::pair<std::uint16_t, bool>>{{42, true}, {42, false}}));

  // The new file no longer names LFlipKey. The reload must replace the whole set of codes, since a
  // merge would leave 42 in place and the button would go on injecting it.
  plant("[Player]\nStartGameKey=2\n");
  ASSERT_TRUE(state.reload_vpx_action_keys());
  EXPECT_EQ(state.action_scan_code("LFlipKey"), std::nullopt);
  EXPECT_EQ(state.action_scan_code("StartGameKey"), 2);
  // Clears the records but keeps the session active. The hooks remain valid because the assignment
  // reuses the same object.
  calls = Calls{true, {}, {}};
  dispatch_gamepad_press(state, hooks, 0, "A", "LeftTrigger");
  EXPECT_TRUE(calls.keys.empty());
  // Without a code there is nothing to inject, so the press goes to the page even though a game is
  // running.
  EXPECT_EQ(calls.events,
            std::vector<std::string>{R"({"kind":"button_pressed","gamepad_id":0,"uuid":"A","button":"LeftTrigger"})"});
}

TEST_F(IniFolder, AnUnreadableIniKeepsThePreviousCodes) {
  plant("[Player]\nLFlipKey=42\n");
  GamepadState state;
  ASSERT_TRUE(state.reload_vpx_action_keys());
  // Sits on top of the fixture's own override and is undone before it. All three variables are
  // removed, so the ini path cannot be worked out from any of them.
  EnvOverride unset({{"APPDATA", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}});
  const auto reloaded = state.reload_vpx_action_keys();
  ASSERT_FALSE(reloaded);
  EXPECT_EQ(reloaded.error(), "APPDATA is not set");
  // The failed reload must leave the earlier code alone; clearing it first would stop injection
  // whenever the file could not be found.
  EXPECT_EQ(state.action_scan_code("LFlipKey"), 42);
}

TEST_F(IniFolder, AMissingIniIsCreatedFromTheDefaultAndRead) {
  GamepadState state;
  ASSERT_TRUE(state.reload_vpx_action_keys());
  EXPECT_TRUE(fs::exists(temp_.path() / "Roaming" / "VPinballX" / "VPinballX.ini"));
}

// The fake clock starts at 1,000,999 microseconds and moves on by 1,000 at each call. The first
// stamp is therefore 1000 ms when cut down to whole milliseconds, where rounding would give 1001.
TEST(GamepadRecentInputs, KeepTheLastThirtyOldestFirstWithMillisecondStamps) {
  std::int64_t tick = 0;
  GamepadState state(
      [&tick] { return std::chrono::system_clock::time_point(std::chrono::microseconds(1'000'999 + tick++ * 1000)); });
  // One more record than the limit, so exactly the first is dropped. The remainders by 2, 3 and 5
  // give the three flags different patterns, which exposes swapped fields as well as shifted
  // entries.
  for (int i = 1; i <= 31; ++i) state.record_recent_input("pad", "South", i % 2 == 1, i % 3 == 0, i % 5 == 0);
  GamepadDiagnostics diagnostics = state.diagnostics({}, {}).value();
  ASSERT_EQ(diagnostics.recent_inputs.size(), 30u);
  for (int i = 2; i <= 31; ++i) {
    // Record 1 is gone, so record i sits at position i - 2: record 2 at 0 and record 31 at 29.
    const auto& input = diagnostics.recent_inputs[static_cast<std::size_t>(i - 2)];
    SCOPED_TRACE(i);
    EXPECT_EQ(input.pressed, i % 2 == 1);
    EXPECT_EQ(input.lookup_hit, i % 3 == 0);
    EXPECT_EQ(input.inject_attempted, i % 5 == 0);
    // Record i takes the clock's call number i - 1. Record 2 reads 1,001,999 microseconds, which
    // gives 1001.
    EXPECT_EQ(input.timestamp_ms, static_cast<std::uint64_t>(1000 + i - 1));
  }
}

TEST(GamepadRecentInputs, StampZeroBeforeTheEpoch) {
  // Five seconds before the epoch is a negative count, which would turn into a huge number in the
  // unsigned stamp. Zero is expected instead.
  GamepadState state([] { return std::chrono::system_clock::time_point(-std::chrono::seconds(5)); });
  state.record_recent_input("pad", "South", true, false, false);
  EXPECT_EQ(state.diagnostics({}, {}).value().recent_inputs.at(0).timestamp_ms, 0u);
}

TEST(GamepadDiagnosticsRecord, EmptyStateAnswersEveryKeyInOrder) {
  GamepadState state;
  const auto json = Json(state.diagnostics([] { return std::vector<SdlProbe>{}; }, [] { return false; }).value());
  // The whole text is compared, so the key order counts as well as the values. Actions without a
  // code stay in actionScanCodes as null and are listed again under missingActionScanCodes, both
  // in the same order.
  EXPECT_EQ(json.dump(), R"({"connectedPads":[],"sdlProbes":[],"mappingKeys":[],"orphanMappingKeys":[],)"
                         R"("unmatchedConnectedUuids":[],"actionScanCodes":{"StartGameKey":null,"AddCreditKey":null,)"
                         R"("LFlipKey":null,"RFlipKey":null,"PlungerKey":null,"LockbarKey":null,"LMagnaSave":null,)"
                         R"("RMagnaSave":null,"LTiltKey":null,"RTiltKey":null,"CTiltKey":null,"TableUpKey":null,)"
                         R"("TableDownKey":null},"missingActionScanCodes":["StartGameKey","AddCreditKey","LFlipKey",)"
                         R"("RFlipKey","PlungerKey","LockbarKey","LMagnaSave","RMagnaSave","LTiltKey","RTiltKey",)"
                         R"("CTiltKey","TableUpKey","TableDownKey"],"vpxSessionActive":false,"recentInputs":[]})");
}

TEST(GamepadDiagnosticsRecord, ReportsPadsBindingsCodesProbesAndSession) {
  struct Case {
    const char* name;
    GamepadMappings mappings;
    std::string ini;
    std::vector<ConnectedPad> pads;
    // Uuids that have an entry in the bindings, even an empty one. Orphans are those with no
    // connected pad, and unmatched are connected pads with no entry.
    std::vector<std::string> mapping_keys;
    std::vector<std::string> orphans;
    std::vector<std::string> unmatched;
    std::vector<std::string> missing;
    std::vector<std::vector<std::string>> mapped;  // per connected pad, in uuid order
    // The part of mapped whose actions also have a scan code. In the second case LFlipKey and
    // RFlipKey are both bound, but only RFlipKey has a code, so it alone appears here.
    std::vector<std::vector<std::string>> looked_up;
  };
  // Gives a code to each action except LFlipKey, so the cases that use it expect exactly that one
  // as missing.
  const std::string all_but_flip =
      "[Player]\nStartGameKey=2\nAddCreditKey=6\nRFlipKey=54\nPlungerKey=28\nLockbarKey=57\nLMagnaSave=29\n"
      "RMagnaSave=157\nLTiltKey=44\nRTiltKey=53\nCTiltKey=57\nTableUpKey=1\nTableDownKey=3\n";
  // Byte order puts "C" (0x43) before "a" (0x61). In the last case A has an entry but its only
  // button name is empty: it is neither an orphan nor unmatched, because those go by uuid, yet it
  // has no mapped actions and has_any_mapping is false.
  const std::vector<Case> cases = {
      {"pad A connected, bindings only for B",
       {{"B", {{"LFlipKey", BindingValue("South")}}}},
       "[Player]\nLFlipKey=42\n",
       {pad(0, "A")},
       {"B"},
       {"B"},
       {"A"},
       {"StartGameKey", "AddCreditKey", "RFlipKey", "PlungerKey", "LockbarKey", "LMagnaSave", "RMagnaSave", "LTiltKey",
        "RTiltKey", "CTiltKey", "TableUpKey", "TableDownKey"},
       {{}},
       {{}}},
      {"a bound action without a scan code",
       {{"A", {{"LFlipKey", BindingValue("LeftTrigger")}, {"RFlipKey", BindingValue("RightTrigger")}}}},
       all_but_flip,
       {pad(0, "A")},
       {"A"},
       {},
       {},
       {"LFlipKey"},
       {{"LFlipKey", "RFlipKey"}},
       {{"RFlipKey"}}},
      {"mapping keys sort by byte value",
       {{"b", {}}, {"a", {}}, {"C", {{"StartGameKey", BindingValue("Start")}}}},
       all_but_flip,
       {pad(0, "C"), pad(1, "d")},
       {"C", "a", "b"},
       {"a", "b"},
       {"d"},
       {"LFlipKey"},
       {{"StartGameKey"}, {}},
       {{"StartGameKey"}, {}}},
      {"a pad whose uuid has no actions left still counts as mapped",
       {{"A", {{"LFlipKey", BindingValue("")}}}},
       all_but_flip,
       {pad(0, "A")},
       {"A"},
       {},
       {},
       {"LFlipKey"},
       {{}},
       {{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GamepadState state;
    fill(state, c.ini, c.mappings, c.pads);
    const auto d = state.diagnostics([] { return std::vector<SdlProbe>{}; }, [] { return true; }).value();
    EXPECT_EQ(d.mapping_keys, c.mapping_keys);
    EXPECT_EQ(d.orphan_mapping_keys, c.orphans);
    EXPECT_EQ(d.unmatched_connected_uuids, c.unmatched);
    EXPECT_EQ(d.missing_action_scan_codes, c.missing);
    EXPECT_TRUE(d.vpx_session_active);
    // Stops here on a wrong size, because the loop below uses the same position to index
    // kVpxActionKeys.
    ASSERT_EQ(d.action_scan_codes.size(), 13u);
    for (std::size_t i = 0; i < d.action_scan_codes.size(); ++i) {
      const auto& [action, code] = d.action_scan_codes[i];
      EXPECT_EQ(action, kVpxActionKeys[i]);
      // An action must lack a code exactly when the case lists it as missing, so the two parts of
      // the record cannot disagree.
      const bool missing = std::find(c.missing.begin(), c.missing.end(), action) != c.missing.end();
      EXPECT_EQ(code.has_value(), !missing) << action;
    }
    // Guards the indexing of c.mapped and c.looked_up below, which hold one entry per connected
    // pad.
    ASSERT_EQ(d.connected_pads.size(), c.mapped.size());
    for (std::size_t i = 0; i < d.connected_pads.size(); ++i) {
      const auto& record = d.connected_pads[i];
      EXPECT_EQ(record.mapped_actions, c.mapped[i]);
      EXPECT_EQ(record.lookup_actions, c.looked_up[i]);
      EXPECT_EQ(record.has_any_mapping, !c.mapped[i].empty());
      EXPECT_EQ(record.has_any_lookup, !c.looked_up[i].empty());
    }
  }
}

TEST(GamepadDiagnosticsRecord, SerialisesEveryRecordWithItsKeysInOrder) {
  // A clock fixed to a whole millisecond, so the value can be found unchanged as timestampMs in
  // the JSON below.
  GamepadState state([] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123)); });
  fill(state, "[Player]\nLFlipKey=42\n", {{"A", {{"LFlipKey", BindingValue("LeftTrigger")}}}},
       {ConnectedPad{7, "A", "Test Pad", "03000000341200007856000000000000", 0}});
  state.record_recent_input("A", "LeftTrigger", true, true, false);
  const auto d = state.diagnostics(
      [] {
        return std::vector<SdlProbe>{{0, "Test Pad", "03000000341200007856000000000000", true}};
      },
      [] { return false; });
  const auto json = Json(d.value());
  EXPECT_EQ(json["connectedPads"].dump(),
            R"([{"gamepadId":7,"uuid":"A","name":"Test Pad","guid":"03000000341200007856000000000000","ordinal":0,)"
            R"("mappedActions":["LFlipKey"],"lookupActions":["LFlipKey"],"hasAnyMapping":true,"hasAnyLookup":true}])");
  EXPECT_EQ(json["sdlProbes"].dump(),
            R"([{"index":0,"name":"Test Pad","guid":"03000000341200007856000000000000","isGameController":true}])");
  EXPECT_EQ(json["actionScanCodes"]["LFlipKey"], 42);
  EXPECT_EQ(json["recentInputs"].dump(),
            R"([{"stableId":"A","label":"LeftTrigger","pressed":true,"lookupHit":true,"injectAttempted":false,)"
            R"("timestampMs":1700000000123}])");
  // The plain pad list carries only the five identity fields. The mapped and lookup fields belong
  // to the diagnostics record.
  EXPECT_EQ(Json(state.connected_pads().value()).dump(),
            R"([{"gamepadId":7,"uuid":"A","name":"Test Pad","guid":"03000000341200007856000000000000","ordinal":0}])");
}

TEST(GamepadDiagnosticsRecord, ABrokenProbeListGivesNoProbes) {
  SdlProbeList probes;
  probes.replace({{0, "Pad", "<unknown>", false}});
  EXPECT_EQ(probes.snapshot().size(), 1u);
  // After this the list has no way to report the failure, so it answers with no probes. A later
  // replace() must not bring it back to life.
  probes.poison_for_tests();
  EXPECT_TRUE(probes.snapshot().empty());
  probes.replace({{1, "Pad", "<unknown>", false}});
  EXPECT_TRUE(probes.snapshot().empty());
}

TEST(GamepadState, ABrokenLockAnswersEveryOperationAsDocumented) {
  GamepadState state;
  fill(state, "[Player]\nLFlipKey=42\n", {{"A", {{"LFlipKey", BindingValue("South")}}}}, {pad(0, "A")});
  state.poison_for_tests();

  // Generic because the operations return results with different value types. A failed ASSERT
  // leaves only this lambda, so the remaining operations are still checked.
  const auto expect_poisoned = [](const auto& result) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kPoisoned);
  };
  expect_poisoned(state.sync_mappings({}));
  expect_poisoned(state.load_action_scan_codes("[Player]\nLFlipKey=1\n"));
  expect_poisoned(state.connected_pads());
  expect_poisoned(state.lookup());
  expect_poisoned(state.diagnostics({}, {}));
  // These calls have no error to return, so a broken lock looks like "nothing found". Pad 0 and
  // code 42 were set up before, which shows that the answers come from the lock and not from an
  // empty state.
  EXPECT_EQ(state.action_scan_code("LFlipKey"), std::nullopt);
  EXPECT_EQ(state.lookup_scan_code(0, "South"), std::nullopt);
  EXPECT_FALSE(state.lookup_hit(0, "South"));
  EXPECT_EQ(state.unregister_connected_pad(0), std::nullopt);
  // This call and the next return nothing to compare; the check is that they come back without
  // throwing.
  state.register_connected_pad(pad(1, "B"));
  state.record_recent_input("A", "South", true, false, false);

  // The dispatch then injects nothing and reports every change.
  Calls calls;
  calls.session = true;
  const auto route = dispatch_gamepad_press(state, hooks_for(calls), 0, "A", "South");
  // A default route carries no injected code. The session is active and South was bound, but the
  // lookup cannot be read, so the press falls back to the page.
  EXPECT_EQ(route, PressRoute{});
  EXPECT_TRUE(calls.keys.empty());
  EXPECT_EQ(calls.events.size(), 1u);
}

TEST(GamepadCommands, DecodingFailuresUseTheDecoderTextAndChangeNothing) {
  struct Case {
    const char* name;
    Json value;
    std::string error;
  };
  const std::string variant = "data did not match any variant of untagged enum BindingValue";
  const std::vector<Case> cases = {
      {"a number", Json::parse(R"({"A":{"LFlipKey":5}})"), variant},
      {"a list of numbers", Json::parse(R"({"A":{"LFlipKey":[1]}})"), variant},
      {"a mixed list", Json::parse(R"({"A":{"LFlipKey":["South",null]}})"), variant},
      {"an object", Json::parse(R"({"A":{"LFlipKey":{}}})"), variant},
  };
  GamepadState state;
  fill(state, "[Player]\nLFlipKey=42\n", {{"A", {{"LFlipKey", BindingValue("South")}}}}, {pad(0, "A")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case holds ordered JSON, so it is dumped and parsed again into the plain JSON type
    // before decoding.
    const auto decoded = command_args::decode_gamepad_mappings(nlohmann::json::parse(c.value.dump()));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.error);
    // The decoder reports only what was wrong with the value; the wrapper adds the command and
    // argument names in front.
    EXPECT_EQ(command_args::wrap_argument_error("sync_gamepad_mappings", "mappings", decoded.error()),
              "invalid args `mappings` for command `sync_gamepad_mappings`: " + c.error);
    EXPECT_EQ(state.lookup_scan_code(0, "South"), 42);
  }
}

TEST(GamepadCommands, AnswerNullAndListThePadsOfTheProcessState) {
  // This works on the one state shared by the whole process, so the binding for A stays in place
  // for tests that run later in the same process.
  const auto synced = sync_gamepad_mappings({{"A", {{"LFlipKey", BindingValue("South")}}}});
  ASSERT_TRUE(synced);
  EXPECT_TRUE(synced->is_null());
  const auto listed = list_connected_gamepads();
  ASSERT_TRUE(listed);
  // Only the type is checked, because the pads in the shared state are not set up by this test.
  EXPECT_TRUE(listed->is_array());
}

TEST_F(IniFolder, DiagnosticsCommandReloadsTheKeysFirst) {
  plant("[Player]\nLFlipKey=42\n");
  // No reload comes before this call, so finding 42 shows that the diagnostics command reads the
  // ini by itself.
  auto before = get_gamepad_diagnostics();
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)["actionScanCodes"]["LFlipKey"], 42);
  EXPECT_EQ(action_scan_code("LFlipKey"), 42);
  plant("[Player]\nLFlipKey=30\n");
  // The file changed after the last read, and the command must show 30 without an explicit reload.
  EXPECT_EQ((*get_gamepad_diagnostics())["actionScanCodes"]["LFlipKey"], 30);
  EXPECT_EQ((*get_gamepad_diagnostics())["vpxSessionActive"], false);
  const auto reloaded = reload_vpx_action_keys_command();
  ASSERT_TRUE(reloaded);
  EXPECT_TRUE(reloaded->is_null());
  {
    EnvOverride unset({{"APPDATA", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}});
    EXPECT_EQ(reload_vpx_action_keys_command().error(), "APPDATA is not set");
    // The explicit reload command reports the missing path, but diagnostics must still answer,
    // using the last codes that were read.
    const auto still = get_gamepad_diagnostics();
    ASSERT_TRUE(still);
    EXPECT_EQ((*still)["actionScanCodes"]["LFlipKey"], 30);
  }
}

TEST(GamepadDispatch, RoutesEachChangeByGameBindingAndScanCode) {
  struct Case {
    const char* name;
    bool session;
    std::string button;
    std::vector<std::pair<std::uint16_t, bool>> keys;
    std::vector<std::string> events;
    bool hit;
    bool attempted;
  };
  // A hit means that the lookup holds a code for the button; attempted means that a key was sent.
  // They differ outside a game, where LeftTrigger still has code 42 but goes to the page. East is
  // bound to PlungerKey, which has no code, so it does not even count as a hit.
  const std::vector<Case> cases = {
      {"in a game, a bound button with a code", true, "LeftTrigger", {{42, true}, {42, false}}, {}, true, true},
      {"in a game, an unbound button", true, "South", {}, page_press_and_release("South"), false, false},
      {"in a game, a bound action without a code", true, "East", {}, page_press_and_release("East"), false, false},
      {"outside a game, a bound button", false, "LeftTrigger", {}, page_press_and_release("LeftTrigger"), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GamepadState state;
    fill(state, "[Player]\nLFlipKey=42\n",
         {{"A", {{"LFlipKey", BindingValue("LeftTrigger")}, {"PlungerKey", BindingValue("East")}}}}, {pad(0, "A")});
    Calls calls;
    calls.session = c.session;
    const auto hooks = hooks_for(calls);
    const auto route = dispatch_gamepad_press(state, hooks, 0, "A", c.button);
    // The release is given the route its press returned, which lets it follow the same way.
    dispatch_gamepad_release(state, hooks, 0, "A", c.button, route);
    EXPECT_EQ(calls.keys, c.keys);
    EXPECT_EQ(calls.events, c.events);
    const auto inputs = state.diagnostics({}, {}).value().recent_inputs;
    // One record for the press and one for the release, oldest first, so position 0 is the press.
    ASSERT_EQ(inputs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(inputs[i].stable_id, "A");
      EXPECT_EQ(inputs[i].label, c.button);
      EXPECT_EQ(inputs[i].pressed, i == 0);
      EXPECT_EQ(inputs[i].lookup_hit, c.hit);
      EXPECT_EQ(inputs[i].inject_attempted, c.attempted);
    }
  }
}

TEST(GamepadDispatch, AReleaseGoesTheWayItsPressWent) {
  GamepadState state;
  fill(state, "[Player]\nLFlipKey=42\n", {{"A", {{"LFlipKey", BindingValue("LeftTrigger")}}}}, {pad(0, "A")});
  Calls calls;
  const auto hooks = hooks_for(calls);

  // Pressed before the game, released during it: the page that saw the press sees the release.
  auto route = dispatch_gamepad_press(state, hooks, 0, "A", "LeftTrigger");
  // The hooks read this value at each call, so the release runs with an active session. It must
  // still go to the page, because the route from the press has no injected code.
  calls.session = true;
  dispatch_gamepad_release(state, hooks, 0, "A", "LeftTrigger", route);
  EXPECT_TRUE(calls.keys.empty());
  EXPECT_EQ(calls.events, page_press_and_release("LeftTrigger"));

  // Pressed in the game, released after it, with the bindings gone meanwhile: the key comes up.
  calls = Calls{true, {}, {}};
  route = dispatch_gamepad_press(state, hooks, 0, "A", "LeftTrigger");
  EXPECT_EQ(route.injected_code, 42);
  calls.session = false;
  // With the bindings gone the lookup can no longer supply 42, so the key-up below can only take
  // its code from the route. Without that the game would be left with a key held down.
  ASSERT_TRUE(state.sync_mappings({}));
  dispatch_gamepad_release(state, hooks, 0, "A", "LeftTrigger", route);
  EXPECT_EQ(calls.keys, (std::vector<std::pair<std::uint16_t, bool>>{{42, true}, {42, false}}));
  EXPECT_TRUE(calls.events.empty());
}

TEST(GamepadEvents, CarryTheirKeysInOrderAndDescribeThemselves) {
  struct Case {
    GamepadEvent event;
    std::string json;
    std::string line;
  };
  using Kind = GamepadEvent::Kind;
  // The event fields run kind, id, uuid, name, button, but the output of Connected puts name
  // before uuid. The last case has the byte 0xFF, which is not valid UTF-8 and must appear as the
  // replacement character, bytes EF BF BD.
  const std::vector<Case> cases = {
      {{Kind::Connected, 2, "g#1", "Pad", {}},
       R"({"kind":"connected","gamepad_id":2,"name":"Pad","uuid":"g#1"})",
       R"([gamepad] Connected { gamepad_id: 2, name: "Pad", uuid: "g#1" })"},
      {{Kind::Disconnected, 2, "g#1", {}, {}},
       R"({"kind":"disconnected","gamepad_id":2,"uuid":"g#1"})",
       R"([gamepad] Disconnected { gamepad_id: 2, uuid: "g#1" })"},
      {{Kind::ButtonPressed, 0, "g", {}, "South"},
       R"({"kind":"button_pressed","gamepad_id":0,"uuid":"g","button":"South"})",
       R"([gamepad] ButtonPressed { gamepad_id: 0, uuid: "g", button: "South" })"},
      {{Kind::ButtonReleased, 0, "g", {}, "South"},
       R"({"kind":"button_released","gamepad_id":0,"uuid":"g","button":"South"})",
       R"([gamepad] ButtonReleased { gamepad_id: 0, uuid: "g", button: "South" })"},
      {{Kind::Connected, 0, "g", "Pad \xff", {}},
       "{\"kind\":\"connected\",\"gamepad_id\":0,\"name\":\"Pad \xef\xbf\xbd\",\"uuid\":\"g\"}",
       "[gamepad] Connected { gamepad_id: 0, name: \"Pad \xef\xbf\xbd\", uuid: \"g\" }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The library's default handler throws on invalid UTF-8, so the replace handler is needed for
    // the last case. The -1 keeps the text on one line.
    EXPECT_EQ(Json(c.event).dump(-1, ' ', false, Json::error_handler_t::replace), c.json);
    EXPECT_EQ(describe_event(c.event), c.line);
  }
}

TEST(GamepadNaming, SdlButtonsHaveTheirNames) {
  // Numbers from 0 to 16 have names. 17, 20 and -1 check both ends of the range, where the answer
  // must be nullopt and not a read outside a table.
  const std::vector<std::pair<int, std::optional<std::string_view>>> cases = {
      {0, "South"},      {1, "East"},        {2, "West"},          {3, "North"},
      {4, "Select"},     {5, "Mode"},        {6, "Start"},         {7, "LeftThumb"},
      {8, "RightThumb"}, {9, "LeftTrigger"}, {10, "RightTrigger"}, {11, "DPadUp"},
      {12, "DPadDown"},  {13, "DPadLeft"},   {14, "DPadRight"},    {15, "C"},
      {16, "Z"},         {17, std::nullopt}, {20, std::nullopt},   {-1, std::nullopt},
  };
  for (const auto& [button, name] : cases) {
    SCOPED_TRACE(button);
    EXPECT_EQ(sdl_button_name(button), name);
  }
}

TEST(GamepadNaming, AxesPressNamesPastTheirThresholds) {
  struct Case {
    const char* name;
    std::array<std::int16_t, 6> axes;
    std::vector<std::string_view> pressed;
  };
  // The axes are left x, left y, right x, right y, left trigger, right trigger, with negative y
  // meaning up. Values sit on both sides of each limit: a stick counts at 16384 but not at 16383,
  // and a trigger at 11469 but not at 11468. Triggers go by size alone, so -11469 presses too.
  const std::vector<Case> cases = {
      {"at rest", {0, 0, 0, 0, 0, 0}, {}},
      {"left stick up past half", {0, -16384, 0, 0, 0, 0}, {"LeftStickUp"}},
      {"left stick up at half", {0, -16383, 0, 0, 0, 0}, {}},
      {"left stick down", {0, 16384, 0, 0, 0, 0}, {"LeftStickDown"}},
      {"a diagonal presses two names", {-20000, -20000, 0, 0, 0, 0}, {"LeftStickLeft", "LeftStickUp"}},
      {"right stick right and up", {0, 0, 32767, -32768, 0, 0}, {"RightStickRight", "RightStickUp"}},
      {"left trigger past its threshold", {0, 0, 0, 0, 11469, 0}, {"LeftTrigger2"}},
      {"left trigger below it", {0, 0, 0, 0, 11468, 0}, {}},
      {"a negative trigger value counts too", {0, 0, 0, 0, 0, -11469}, {"RightTrigger2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerReading reading;
    reading.axes = c.axes;
    const auto state = pressed_button_names(reading);
    std::vector<std::string_view> pressed;
    // The flags share their index with kGamepadButtonNames, so names are collected in table order.
    // The expected lists must follow that order, for instance LeftStickLeft before LeftStickUp.
    for (std::size_t i = 0; i < state.size(); ++i) {
      if (state[i]) pressed.push_back(kGamepadButtonNames[i]);
    }
    EXPECT_EQ(pressed, c.pressed);
  }
}

TEST(GamepadNaming, ShouldersAreTriggersAndXIsWest) {
  ControllerReading reading;
  reading.buttons[2] = true;  // X
  reading.buttons[9] = true;  // left shoulder
  const auto state = pressed_button_names(reading);
  // Dereferencing is fine here because each of these names is in the table; a misspelt name would
  // give an empty optional.
  EXPECT_TRUE(state[*button_index("West")]);
  EXPECT_TRUE(state[*button_index("LeftTrigger")]);
  EXPECT_FALSE(state[*button_index("North")]);
  // The shoulder button and the analog trigger are separate names: button 9 gives LeftTrigger,
  // while LeftTrigger2 comes from the trigger axis, which stays at rest here.
  EXPECT_FALSE(state[*button_index("LeftTrigger2")]);
}

}  // namespace
}  // namespace tavrix::gamepad
