// The game-controller thread on real SDL with virtual joysticks, one loop turn at a time.
#include "gamepad/gamepad_sdl.hpp"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/recording_app.hpp"

namespace tavrix::gamepad_sdl {
namespace {

using namespace std::chrono_literals;
using command_args::BindingValue;
using Json = nlohmann::ordered_json;
using tavrix::testing::RecordingApp;

// Builds the line that sent() gives for this event. The payload is compared as text, so the order
// of its keys counts too.
std::string event(const std::string& payload) {
  return "main gamepad-event " + payload;
}

// A `button_pressed` or `button_released` of the first pad, as the page receives it.
std::string button_event(std::string_view kind, const std::string& uuid, std::string_view button) {
  return event(R"({"kind":")" + std::string(kind) + R"(","gamepad_id":0,"uuid":")" + uuid + R"(","button":")" +
               std::string(button) + R"("})");
}

// SDL's device indices shift when a device goes, while the instance id stays. The helpers
// therefore keep the id and look the index up for each call; a detached device gives -1.
int index_of(SDL_JoystickID instance) {
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
  }
  return -1;
}

// Opens the device for one change; the values stay with the virtual device.
template <class Change>
void change_pad(SDL_JoystickID instance, Change change) {
  SDL_Joystick* joystick = SDL_JoystickOpen(index_of(instance));
  ASSERT_NE(joystick, nullptr) << SDL_GetError();
  change(joystick);
  // SDL counts the opens of a joystick, so this close does not take the device away from the
  // thread that also has it open.
  SDL_JoystickClose(joystick);
}

// Returns the instance id, which the other helpers take. Two calls with the same arguments make
// pads with the same guid, which is how the tests get identical pads.
SDL_JoystickID attach_pad(const char* name, Uint16 vendor = 0x1234, Uint16 product = 0x5678,
                          SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = static_cast<Uint16>(type);
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.vendor_id = vendor;
  desc.product_id = product;
  desc.name = name;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  // EXPECT and not ASSERT, because a gtest ASSERT can only return from a void function.
  EXPECT_GE(index, 0) << SDL_GetError();
  const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
  // A virtual trigger rests at its lowest raw value; 0 would read as half pulled.
  change_pad(instance, [](SDL_Joystick* j) {
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  });
  return instance;
}

std::string guid_of(SDL_JoystickID instance) {
  // A guid is 32 hex digits, plus the closing null.
  char text[33];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index_of(instance)), text, sizeof text);
  return text;
}

void set_button(SDL_JoystickID instance, int button, bool pressed) {
  // This only changes the virtual device; the tests see the effect once a turn has run.
  change_pad(instance, [&](SDL_Joystick* j) { SDL_JoystickSetVirtualButton(j, button, pressed ? 1 : 0); });
}

void set_axis(SDL_JoystickID instance, int axis, Sint16 value) {
  change_pad(instance, [&](SDL_Joystick* j) { SDL_JoystickSetVirtualAxis(j, axis, value); });
}

void detach_pad(SDL_JoystickID instance) {
  ASSERT_EQ(SDL_JoystickDetachVirtual(index_of(instance)), 0) << SDL_GetError();
}

class GamepadThreadTest : public ::testing::Test {
 protected:
  // SDL reads these variables when its subsystems start, so they are set before any test body can
  // start one. The dummy drivers need no display or sound device.
  GamepadThreadTest() {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  // The thread goes first: its ending still releases keys, sends events and uses SDL, so it must
  // come before SDL_Quit.
  ~GamepadThreadTest() override {
    thread_.reset();
    SDL_Quit();
  }

  // The hooks write to the fixture's fields and read them at each call, so a test steers the
  // thread by setting in_game or clock between turns. A test that wants another mapping text sets
  // mapping_db before start().
  ThreadHooks hooks() {
    ThreadHooks h;
    h.session_active = [this] { return in_game; };
    h.set_key_state = [this](std::uint16_t code, bool pressed) { keys.emplace_back(code, pressed); };
    h.begin_timer_period = [this] { ++timer_begins; };
    h.end_timer_period = [this] { ++timer_ends; };
    h.log = [this](log::Level level, std::string_view text) {
      // Debug lines are left out, so a test can compare the whole of `logs`.
      if (level != log::Level::Debug) logs.emplace_back(text);
    };
    // Time stands still until a test moves `clock`, so a timed rescan happens only when a test
    // asks for it.
    h.now = [this] { return clock; };
    h.mapping_db = mapping_db;
    h.state = &state;
    h.probes = &probes;
    return h;
  }

  void start() {
    auto started = GamepadThread::start(app_, hooks());
    ASSERT_TRUE(started) << started.error();
    thread_ = std::move(*started);
  }
  // Runs the turn on the test's own thread. When it returns, its events, keys and logs are there
  // to compare, with no waiting.
  void turn() { thread_->run_turn(); }
  // Starts the thread with one pad connected and the flipper keys 42 and 54 bound as given.
  SDL_JoystickID connect_bound_pad(const std::map<std::string, BindingValue>& actions) {
    start();
    const auto pad = attach_pad("Test Pad");
    turn();
    // Drops the `connected` event, so that the tests compare only what they cause themselves.
    sent();
    // A key press needs both steps: the ini text gives each action its scan code, and the mapping
    // gives each action its button on this pad. With LFlipKey at 42 and bound to South, South
    // presses 42. The pad's uuid is its plain guid, as it is the first of its kind.
    EXPECT_TRUE(state.load_action_scan_codes("[Player]\nLFlipKey=42\nRFlipKey=54\n"));
    EXPECT_TRUE(state.sync_mappings({{guid_of(pad), actions}}));
    return pad;
  }
  // The events sent since the last call, as "<label> <event> <payload>".
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& e : app_->take()) out.push_back(e.label + " " + e.event + " " + e.payload);
    return out;
  }
  // Compares only the start of each line, so an expected text may stop before a tail that does not
  // matter.
  int count_logs(std::string_view prefix) const {
    int n = 0;
    for (const auto& line : logs) n += line.starts_with(prefix) ? 1 : 0;
    return n;
  }

  bool in_game = false;
  std::vector<std::pair<std::uint16_t, bool>> keys;
  int timer_begins = 0;
  int timer_ends = 0;
  std::vector<std::string> logs;
  std::chrono::steady_clock::time_point clock{};
  std::string mapping_db{embedded_mapping_db()};
  gamepad::GamepadState state;
  gamepad::SdlProbeList probes;
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
  // Declared last, so it is destroyed before the fields above that its hooks point to.
  std::unique_ptr<GamepadThread> thread_;
};

// By default SDL takes over SIGINT and SIGTERM and turns them into quit events, which would keep
// the program from ending on them.
TEST_F(GamepadThreadTest, SdlLeavesTheEndingSignalsAlone) {
  start();
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(number);
    struct sigaction action {};
    // A null new action only asks for the present handler and changes nothing.
    ASSERT_EQ(::sigaction(number, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
  }
}

TEST_F(GamepadThreadTest, WithoutSdlTheThreadEndsAtOnceAndSaysWhy) {
  auto h = hooks();
  // A library name that cannot be loaded stands for a machine without SDL.
  h.sdl_library = "libSDL2-not-installed.so.0";
  const auto started = GamepadThread::start(app_, h);
  ASSERT_FALSE(started);
  const std::string prefix = "[gamepad] SDL is not available, running without controllers: ";
  EXPECT_TRUE(started.error().starts_with(prefix)) << started.error();
  EXPECT_NE(started.error().find("libSDL2-not-installed.so.0"), std::string::npos) << started.error();
  // The error returned and the one line logged are the same text.
  ASSERT_EQ(logs, std::vector<std::string>{started.error()});

  // The thread's body returns rather than running its loop; the page hears of no pad.
  run_gamepad_thread(app_, h);
  // One line comes from start() above and one from run_gamepad_thread.
  EXPECT_EQ(count_logs(prefix), 2);
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(probes.snapshot().empty());
}

// Two numbers tell pads apart. The id goes up with every connection and is not given out again;
// the ordinal counts pads with the same guid and is reused. Only an ordinal above 0 shows in the
// uuid, as "#1".
TEST_F(GamepadThreadTest, IdenticalPadsGetOrdinalsAndIdsAreNeverReused) {
  start();
  const auto first = attach_pad("Test Pad");
  const auto second = attach_pad("Test Pad");
  const auto guid = guid_of(first);
  ASSERT_EQ(guid, guid_of(second));
  turn();
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        event(R"({"kind":"connected","gamepad_id":0,"name":"Test Pad","uuid":")" + guid + R"("})"),
                        event(R"({"kind":"connected","gamepad_id":1,"name":"Test Pad","uuid":")" + guid + R"(#1"})")}));
  EXPECT_EQ(Json(state.connected_pads().value()).dump(),
            R"([{"gamepadId":0,"uuid":")" + guid + R"(","name":"Test Pad","guid":")" + guid +
                R"(","ordinal":0},{"gamepadId":1,"uuid":")" + guid + R"(#1","name":"Test Pad","guid":")" + guid +
                R"(","ordinal":1}])");
  EXPECT_EQ(count_logs("[gamepad] connected slot=0 instance=" + std::to_string(first) + " name=Test Pad uuid=" + guid +
                       " guid=" + guid + " ordinal=0"),
            1);

  // The second turn checks that a pad that has gone is reported once and not at every turn.
  detach_pad(first);
  turn();
  turn();
  EXPECT_EQ(sent(),
            (std::vector<std::string>{event(R"({"kind":"disconnected","gamepad_id":0,"uuid":")" + guid + R"("})")}));
  EXPECT_EQ(count_logs("[gamepad] disconnected slot=0 instance=" + std::to_string(first)), 1);

  // The pad still connected holds id 1 and ordinal 1. The new one gets the next id, 2, but the
  // free ordinal 0, so its uuid is the plain guid again and saved bindings for that uuid fit it.
  attach_pad("Test Pad");
  turn();
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        event(R"({"kind":"connected","gamepad_id":2,"name":"Test Pad","uuid":")" + guid + R"("})")}));
  const auto pads = state.connected_pads().value();
  ASSERT_EQ(pads.size(), 2u);
  // The new pad is first in the list although its id is the higher one.
  EXPECT_EQ(pads[0].gamepad_id, 2u);
  EXPECT_EQ(pads[0].ordinal, 0u);
  (void)second;
}

TEST_F(GamepadThreadTest, GenericNamesFallBackToTheDatabaseThenToAPadNumber) {
  // The database stores guids without the name CRC, as public mapping lines do.
  SDL_InitSubSystem(SDL_INIT_JOYSTICK);
  // Attached before start(), so the first scan finds it and `connected` is sent without a turn.
  const auto known = attach_pad("HID Game Controller", 0x1234, 0x5678);
  auto stored = guid_of(known);
  // Digits 4 to 7 of an SDL guid hold a checksum of the device name. Zeroing them gives the form a
  // public mapping line has, so the lookup must zero them as well to find it.
  stored.replace(4, 4, "0000");
  mapping_db = stored + ",Cabinet Pad,a:b0,b:b1,platform:Windows,\n";
  start();
  // SDL takes only the mappings of the platform it runs on, so this Windows line counts as 0
  // loaded. The name is still found, because the names are read from the text separately.
  EXPECT_EQ(count_logs("[gamepad] loaded 0 SDL controller mappings"), 1);
  EXPECT_EQ(sent(),
            (std::vector<std::string>{event(R"({"kind":"connected","gamepad_id":0,"name":"Cabinet Pad","uuid":")" +
                                            guid_of(known) + R"("})")}));

  attach_pad("Contrôleur de jeu HID", 0x4321, 0x8765);
  // The blanks around the name must not keep it from counting as generic. Its id is 2, and the
  // number shown is the id plus one, so it becomes "Manette 3".
  const auto third = attach_pad("  HID Game Controller ", 0x4321, 0x1111);
  turn();
  const auto events = sent();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].find(R"("gamepad_id":1,"name":"Manette 2")"), std::string::npos) << events[0];
  EXPECT_NE(events[1].find(R"("gamepad_id":2,"name":"Manette 3")"), std::string::npos) << events[1];
  (void)third;
}

TEST_F(GamepadThreadTest, TheFirstScanLogsItsProbesAndLaterScansDoNot) {
  // The devices must exist before start(), because only the first scan logs its probes.
  SDL_InitSubSystem(SDL_INIT_JOYSTICK);
  const auto pad = attach_pad("Test Pad");
  const auto stick = attach_pad("Flight Stick", 0x1234, 0x9999, SDL_JOYSTICK_TYPE_FLIGHT_STICK);
  start();
  EXPECT_EQ(count_logs("[gamepad] SDL scan: 2 joystick(s) detected"), 1);
  EXPECT_EQ(count_logs("[gamepad] probe index=0 name=Test Pad guid=" + guid_of(pad) + " is_game_controller=true"), 1);
  EXPECT_EQ(
      count_logs("[gamepad] probe index=1 name=Flight Stick guid=" + guid_of(stick) + " is_game_controller=false"), 1);
  // The probe list holds each joystick that was found, also the one that is no game controller and
  // gets no `connected` event.
  EXPECT_EQ(probes.snapshot(), (std::vector<gamepad::SdlProbe>{{0, "Test Pad", guid_of(pad), true},
                                                               {1, "Flight Stick", guid_of(stick), false}}));
  // Only the game controller is opened, once for its joystick and controller events.
  turn();
  const auto events = sent();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(R"("kind":"connected","gamepad_id":0,"name":"Test Pad")"), std::string::npos);

  detach_pad(stick);
  // Without this step the clock stands still and the rescan that refreshes the list would not be
  // due.
  clock += kScanInterval;
  turn();
  EXPECT_EQ(probes.snapshot(), (std::vector<gamepad::SdlProbe>{{0, "Test Pad", guid_of(pad), true}}));
  // Both counts still stand at their values from the first scan, although the list itself has
  // changed.
  EXPECT_EQ(count_logs("[gamepad] SDL scan: "), 1);
  EXPECT_EQ(count_logs("[gamepad] probe index="), 2);
  // The stick was never announced as connected, so its going sends nothing.
  EXPECT_TRUE(sent().empty());
}

TEST_F(GamepadThreadTest, StickAndTriggerThresholdsPressAndReleaseOnce) {
  // `raw` is the value that is set and `rest` the one the axis goes back to: 0 for a stick, the
  // lowest value for a trigger. An empty `buttons` means that neither a press nor a release may
  // come.
  struct Case {
    const char* name;
    int axis;
    Sint16 raw;
    Sint16 rest;
    std::vector<std::string> buttons;  // pressed then released
  };
  // The rows around each threshold are one raw step apart. A stick presses at -16384 but not at
  // -16383. SDL maps a trigger's -32768 to 32767 onto 0 to 32767, so -9829 becomes 11469, just
  // above 35 percent of a full pull, and -9830 becomes 11468, just below it.
  const std::vector<Case> cases = {
      {"stick up past half", SDL_CONTROLLER_AXIS_LEFTY, -16384, 0, {"LeftStickUp"}},
      {"stick up at half", SDL_CONTROLLER_AXIS_LEFTY, -16383, 0, {}},
      {"stick down", SDL_CONTROLLER_AXIS_LEFTY, 20000, 0, {"LeftStickDown"}},
      {"right stick left", SDL_CONTROLLER_AXIS_RIGHTX, -32768, 0, {"RightStickLeft"}},
      {"trigger past its threshold", SDL_CONTROLLER_AXIS_TRIGGERLEFT, -9829, -32768, {"LeftTrigger2"}},
      {"trigger below it", SDL_CONTROLLER_AXIS_TRIGGERLEFT, -9830, -32768, {}},
      {"right trigger fully pulled", SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, -32768, {"RightTrigger2"}},
  };
  start();
  const auto pad = attach_pad("Test Pad");
  turn();
  ASSERT_EQ(sent().size(), 1u);  // connected, and no phantom trigger
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_axis(pad, c.axis, c.raw);
    turn();
    // The axis has not moved since the last turn, so this one must not press again.
    turn();
    const auto expected = [&](std::string_view kind) {
      std::vector<std::string> out;
      for (const auto& b : c.buttons) out.push_back(button_event(kind, guid_of(pad), b));
      return out;
    };
    EXPECT_EQ(sent(), expected("button_pressed"));
    set_axis(pad, c.axis, c.rest);
    turn();
    EXPECT_EQ(sent(), expected("button_released"));
  }
}

TEST_F(GamepadThreadTest, ButtonsPressVpxKeysDuringAGameAndReachThePageOutsideIt) {
  const auto pad =
      connect_bound_pad({{"LFlipKey", BindingValue("South")}, {"RFlipKey", BindingValue("RightTrigger2")}});
  const auto uuid = guid_of(pad);
  const auto pressed = [&](const char* b) { return button_event("button_pressed", uuid, b); };
  const auto released = [&](const char* b) { return button_event("button_released", uuid, b); };

  // Outside a game a bound button reaches the page, once although both paths see it.
  set_button(pad, SDL_CONTROLLER_BUTTON_A, true);
  turn();
  turn();
  set_button(pad, SDL_CONTROLLER_BUTTON_A, false);
  turn();
  EXPECT_EQ(sent(), (std::vector<std::string>{pressed("South"), released("South")}));
  EXPECT_TRUE(keys.empty());

  // During a game it presses the VPX key, and so does the bound trigger; unbound buttons still reach the page.
  in_game = true;
  // Three inputs in one turn part ways: South and the right trigger are bound and become keys 42
  // and 54, while East has no binding and goes to the page.
  set_button(pad, SDL_CONTROLLER_BUTTON_A, true);
  set_axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  set_button(pad, SDL_CONTROLLER_BUTTON_B, true);
  turn();
  set_button(pad, SDL_CONTROLLER_BUTTON_A, false);
  set_axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  set_button(pad, SDL_CONTROLLER_BUTTON_B, false);
  turn();
  EXPECT_EQ(keys, (std::vector<std::pair<std::uint16_t, bool>>{{42, true}, {54, true}, {42, false}, {54, false}}));
  EXPECT_EQ(sent(), (std::vector<std::string>{pressed("East"), released("East")}));
  const auto inputs = state.diagnostics({}, {}).value().recent_inputs;
  // Two inputs outside the game and six during it, oldest first. Entry 0 is South pressed outside
  // and entry 2 South pressed in the game. Both find their binding, but only the second tries to
  // press a key.
  ASSERT_EQ(inputs.size(), 8u);
  EXPECT_EQ(inputs[2].label, "South");
  EXPECT_TRUE(inputs[2].lookup_hit);
  EXPECT_TRUE(inputs[2].inject_attempted);
  EXPECT_EQ(inputs[0].label, "South");
  EXPECT_TRUE(inputs[0].lookup_hit);
  EXPECT_FALSE(inputs[0].inject_attempted);

  // A paddle without a name gives nothing.
  in_game = false;
  set_button(pad, SDL_CONTROLLER_BUTTON_PADDLE2, true);
  turn();
  turn();
  EXPECT_TRUE(sent().empty());
}

TEST_F(GamepadThreadTest, AReleaseFollowsItsPressAndADisconnectReleasesHeldInputs) {
  const auto pad = connect_bound_pad({{"LFlipKey", BindingValue("South")}, {"RFlipKey", BindingValue("East")}});
  const auto uuid = guid_of(pad);

  // Pressed before the game, released during it: the page gets the release.
  set_button(pad, SDL_CONTROLLER_BUTTON_A, true);
  turn();
  // The game starts while South is down. The release goes where the press went, not where a new
  // press would go; otherwise the page would see the button held for good and VPX would get a key
  // up without its key down.
  in_game = true;
  set_button(pad, SDL_CONTROLLER_BUTTON_A, false);
  turn();
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(sent(), (std::vector<std::string>{button_event("button_pressed", uuid, "South"),
                                              button_event("button_released", uuid, "South")}));

  // Held in the game when the pad goes: the key comes up before `disconnected`.
  set_button(pad, SDL_CONTROLLER_BUTTON_B, true);
  turn();
  EXPECT_EQ(keys, (std::vector<std::pair<std::uint16_t, bool>>{{54, true}}));
  detach_pad(pad);
  turn();
  EXPECT_EQ(keys, (std::vector<std::pair<std::uint16_t, bool>>{{54, true}, {54, false}}));
  // The page hears nothing of the East button, whose press and release both went to the key.
  EXPECT_EQ(sent(),
            (std::vector<std::string>{event(R"({"kind":"disconnected","gamepad_id":0,"uuid":")" + uuid + R"("})")}));
}

TEST_F(GamepadThreadTest, APageHeldButtonIsReleasedWhenItsPadGoes) {
  start();
  const auto pad = attach_pad("Test Pad");
  const auto uuid = guid_of(pad);
  // Pressed before the thread has seen the pad at all: one turn sends `connected` and then the
  // press, so the page knows the pad before its first input.
  set_button(pad, SDL_CONTROLLER_BUTTON_START, true);
  turn();
  // The pad goes with Start still down, and its release must come before `disconnected`, or the
  // page would keep a held button of a pad it no longer knows.
  detach_pad(pad);
  turn();
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        event(R"({"kind":"connected","gamepad_id":0,"name":"Test Pad","uuid":")" + uuid + R"("})"),
                        button_event("button_pressed", uuid, "Start"), button_event("button_released", uuid, "Start"),
                        event(R"({"kind":"disconnected","gamepad_id":0,"uuid":")" + uuid + R"("})")}));
  EXPECT_TRUE(state.connected_pads().value().empty());
}

TEST_F(GamepadThreadTest, EndingTheThreadReleasesHeldKeysAndForgetsItsPads) {
  const auto pad = connect_bound_pad({{"LFlipKey", BindingValue("South")}});
  const auto uuid = guid_of(pad);
  in_game = true;
  set_button(pad, SDL_CONTROLLER_BUTTON_A, true);
  turn();
  ASSERT_EQ(keys, (std::vector<std::pair<std::uint16_t, bool>>{{42, true}}));
  // Destroying the object must do what a disconnect does. A key left down here would stay down in
  // the system after the thread has ended.
  thread_.reset();
  EXPECT_EQ(keys, (std::vector<std::pair<std::uint16_t, bool>>{{42, true}, {42, false}}));
  EXPECT_TRUE(state.connected_pads().value().empty());
  // The bindings looked up for the pad must go with it, so that nothing later matches a pad that
  // is not there.
  EXPECT_TRUE(state.lookup().value().empty());
  EXPECT_EQ(sent(),
            (std::vector<std::string>{event(R"({"kind":"disconnected","gamepad_id":0,"uuid":")" + uuid + R"("})")}));
}

TEST_F(GamepadThreadTest, ANameThatIsNotUtf8ReachesThePageWithAReplacementCharacter) {
  start();
  // The byte 0xff never occurs in UTF-8, so this name could not be put into the JSON payload as it
  // is.
  const auto pad = attach_pad("Pad \xff");
  turn();
  // The middle literal is the UTF-8 form of U+FFFD. It stands apart because a raw string literal
  // takes no escapes.
  EXPECT_EQ(sent(), (std::vector<std::string>{event(R"({"kind":"connected","gamepad_id":0,"name":"Pad )"
                                                    "\xef\xbf\xbd"
                                                    R"(","uuid":")" +
                                                    guid_of(pad) + R"("})")}));
}

TEST_F(GamepadThreadTest, TheTimerResolutionIsRaisedOnceForEachGame) {
  start();
  turn();
  EXPECT_EQ(timer_begins, 0);
  in_game = true;
  // Only the change into the game raises the resolution; the turns that follow find it raised.
  // Each begin needs exactly one end.
  turn();
  turn();
  turn();
  EXPECT_EQ(timer_begins, 1);
  EXPECT_EQ(timer_ends, 0);
  in_game = false;
  turn();
  turn();
  EXPECT_EQ(timer_begins, 1);
  EXPECT_EQ(timer_ends, 1);
  // A second game raises it afresh. This one is still on when the thread ends, so the matching end
  // can only come from the thread's ending.
  in_game = true;
  turn();
  thread_.reset();  // leaving the loop gives the resolution back
  EXPECT_EQ(timer_begins, 2);
  EXPECT_EQ(timer_ends, 2);
}

TEST_F(GamepadThreadTest, AFailedEmitIsLoggedAndDropped) {
  start();
  app_->set_failing(true);
  attach_pad("Test Pad");
  turn();
  EXPECT_EQ(count_logs("[gamepad] failed to emit event: the window has gone"), 1);
  // The pad is in the state although its event was lost, so asking for the connected pads still
  // finds it.
  EXPECT_EQ(state.connected_pads().value().size(), 1u);
}

TEST(GamepadMappingNames, AreReadFromTheMappingText) {
  const std::string text =
      "# a comment\r\n"
      "03000000AABB00001111000000000000, First Name ,a:b0,platform:Windows,\r\n"
      "xinput,XInput Controller,a:b0,platform:Windows,\n"
      "0300000011110000,Short key,a:b0,\n"
      "03000000ccdd00002222000000000000\n"
      "\n"
      "  03000000eeff00003333000000000000,Spaced,a:b0,\n"
      "03000000aabb00001111000000000000,Second Name,a:b0,platform:Windows,";
  // Guids come out in lower case, and blanks around the name and before the line are dropped. Left
  // out are the comment, the empty line, an id that is not 32 digits long ("xinput" and the short
  // key) and a guid with no name after it. When a guid comes twice the later line wins, so "Second
  // Name" replaces "First Name".
  EXPECT_EQ(parse_mapping_db_names(text), (MappingNames{{"03000000aabb00001111000000000000", "Second Name"},
                                                        {"03000000eeff00003333000000000000", "Spaced"}}));
}

TEST(GamepadMappingNames, TheEmbeddedDatabaseIsWindowsLinesEndedByLineFeeds) {
  const auto db = embedded_mapping_db();
  ASSERT_FALSE(db.empty());
  EXPECT_EQ(db.back(), '\n');
  EXPECT_EQ(db.find('\r'), std::string_view::npos);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < db.size();) {
    const auto end = db.find('\n', at);
    const auto line = db.substr(at, end - at);
    EXPECT_TRUE(line.ends_with("platform:Windows,")) << line;
    EXPECT_FALSE(line.starts_with("#"));
    at = end + 1;
    ++lines;
  }
  // The equality also shows that no guid comes twice, since a repeated one would give fewer names
  // than lines.
  EXPECT_EQ(parse_mapping_db_names(db).size() + 1, lines);  // the "xinput" line is left out
}

// In a guid, digits 4 to 7 hold the name checksum and digits 24 to 27 the version. The lookup
// tries the guid as it is, then with the checksum zeroed, then with the version zeroed too.
TEST(GamepadMappingNames, LookUpExactlyThenWithoutCrcThenWithoutVersion) {
  const MappingNames names = {{"03000000341200007856000000000000", "Plain"},
                              {"030012345e0400008e02000000000000", "With CRC"},
                              {"ff00000011110000222200000000abcd", "Empty"}};
  struct Case {
    const char* guid;
    std::optional<std::string> expected;
  };
  // The third guid is also in upper case and needs both steps: zeroing 9F2B and then 1401 gives
  // the "Plain" entry. For the fifth, zeroing 9999 does not help, because its entry is stored with
  // the checksum 1234; only the guid asked for is changed, not the stored ones.
  const std::vector<Case> cases = {
      {"03000000341200007856000000000000", "Plain"},
      {"03009f2b341200007856000000000000", "Plain"},
      {"03009F2B341200007856000014010000", "Plain"},
      {"030012345e0400008e02000000000000", "With CRC"},
      {"030099995e0400008e02000000000000", std::nullopt},
      {"03000000999900007856000000000000", std::nullopt},
      {"short", std::nullopt},
  };
  auto with_empty = names;
  // An entry with an empty name counts as no entry, so that a pad is not shown without a name.
  with_empty["03000000777700007777000000000000"] = "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guid);
    EXPECT_EQ(mapping_db_name(names, c.guid), c.expected);
  }
  EXPECT_EQ(mapping_db_name(with_empty, "03000000777700007777000000000000"), std::nullopt);
}

TEST(GamepadMappingNames, DisplayNamesAndUuids) {
  const MappingNames names = {{"03000000341200007856000000000000", "Known Pad"}};
  struct Case {
    const char* name;
    std::string guid;
    std::uint64_t ordinal;
    std::uint64_t id;
    std::string sdl_name;
    std::string uuid;
    std::string display;
  };
  // An own name is kept even when the database knows the guid; only a generic or empty name looks
  // there. If that fails too, the name is "Manette" and the id plus one, so id 2 gives "Manette
  // 3". The ordinal goes into the uuid alone, and the guid is put in lower case for it.
  const std::vector<Case> cases = {
      {"an own name is kept", "03000000341200007856000000000000", 0, 0, "My Pad", "03000000341200007856000000000000",
       "My Pad"},
      {"the second identical pad", "03000000341200007856000000000000", 1, 4, "My Pad",
       "03000000341200007856000000000000#1", "My Pad"},
      {"an upper-case guid", "03000000ABCD00007856000000000000", 0, 0, "My Pad", "03000000abcd00007856000000000000",
       "My Pad"},
      {"a generic name with a known guid", "03000000341200007856000000000000", 0, 0, "HID Game Controller",
       "03000000341200007856000000000000", "Known Pad"},
      {"an empty name", "03000000341200007856000000000000", 0, 0, "", "03000000341200007856000000000000", "Known Pad"},
      {"a generic German name, unknown guid", "03000000999900007856000000000000", 0, 2,
       "HID-kompatible Spielecontroller", "03000000999900007856000000000000", "Manette 3"},
      {"the Italian and Spanish names", "03000000999900007856000000000000", 0, 0, "Controller di gioco HID",
       "03000000999900007856000000000000", "Manette 1"},
      {"case counts", "03000000999900007856000000000000", 0, 0, "hid game controller",
       "03000000999900007856000000000000", "hid game controller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto identity = gamepad_display_name(c.guid, c.ordinal, c.id, c.sdl_name, names);
    EXPECT_EQ(identity.uuid, c.uuid);
    EXPECT_EQ(identity.display_name, c.display);
  }
  EXPECT_EQ(gamepad_display_name("g", 0, 0, "Controlador de juego HID", {}).display_name, "Manette 1");
}

TEST(GamepadWarnOnce, WarnsOncePerDeviceUntilItIsGone) {
  WarnOnce warnings;
  EXPECT_TRUE(warnings.first(7));
  EXPECT_FALSE(warnings.first(7));
  EXPECT_TRUE(warnings.first(8));
  // Keeps only the devices still there. Device 7 is forgotten and may warn again, while 8 is still
  // remembered and stays quiet.
  warnings.keep_only({8});
  EXPECT_TRUE(warnings.first(7));
  EXPECT_FALSE(warnings.first(8));
}

// The automation hook's pads: requests played at the start of a turn, on the thread's own SDL.
class VirtualPadThreadTest : public GamepadThreadTest {
 protected:
  void start_with_queue() {
    auto h = hooks();
    h.virtual_pads = &queue;
    auto started = GamepadThread::start(app_, std::move(h));
    ASSERT_TRUE(started) << started.error();
    thread_ = std::move(*started);
  }
  // Submits one line, plays it in a turn and answers what it answered.
  virtual_pads::Outcome play(std::string_view line) {
    auto request = virtual_pads::parse_request(line);
    if (!request) return fail("bad line: " + request.error());
    auto answer = queue.submit(std::move(*request));
    // The turn must run between submit and get: nothing else runs turns here, so waiting for the
    // answer first would never end.
    turn();
    return answer.get();
  }

  virtual_pads::RequestQueue queue;
};

TEST_F(VirtualPadThreadTest, AttachedPadsReachThePageAsRealOnesDo) {
  start_with_queue();
  const auto attached = play(R"({"op":"attach","id":"p1","kind":"xbox"})");
  ASSERT_TRUE(attached) << attached.error();
  // The answer to an attach carries the guid, which is also the uuid of the first pad of its kind.
  const auto uuid = (*attached)["guid"].get<std::string>();
  // One more turn before the events are read, so the test does not fix which of the two turns
  // reports the pad.
  turn();
  EXPECT_EQ(sent(),
            (std::vector<std::string>{event(
                R"({"kind":"connected","gamepad_id":0,"name":"Xbox 360 Controller","uuid":")" + uuid + R"("})")}));
  EXPECT_EQ(state.connected_pads().value().at(0).guid, uuid);

  // The Xbox 360 mapping reads the d-pad from a hat and the triggers from raw axes 2 and 5.
  ASSERT_TRUE(play(R"({"op":"press","id":"p1","button":"South"})"));
  ASSERT_TRUE(play(R"({"op":"press","id":"p1","button":"DPadUp"})"));
  ASSERT_TRUE(play(R"({"op":"press","id":"p1","button":"DPadLeft"})"));
  // A hat has one value for all its directions, so each request must change its own direction and
  // keep the others. Up, then left, then up released leaves left held, and that is why no release
  // of DPadLeft comes here.
  ASSERT_TRUE(play(R"({"op":"release","id":"p1","button":"DPadUp"})"));
  turn();
  EXPECT_EQ(sent(),
            (std::vector<std::string>{
                button_event("button_pressed", uuid, "South"), button_event("button_pressed", uuid, "DPadUp"),
                button_event("button_pressed", uuid, "DPadLeft"), button_event("button_released", uuid, "DPadUp")}));
  // Axis values are raw ones: 32767 is a fully pulled trigger, and -32768 a stick pushed all the
  // way left.
  ASSERT_TRUE(play(R"({"op":"axis","id":"p1","axis":"righttrigger","value":32767})"));
  ASSERT_TRUE(play(R"({"op":"axis","id":"p1","axis":"leftx","value":-32768})"));
  ASSERT_TRUE(play(R"({"op":"release","id":"p1","button":"South"})"));
  turn();
  EXPECT_EQ(sent(), (std::vector<std::string>{button_event("button_pressed", uuid, "RightTrigger2"),
                                              button_event("button_pressed", uuid, "LeftStickLeft"),
                                              button_event("button_released", uuid, "South")}));

  // Detaching lets go of what is held, then disconnects.
  ASSERT_TRUE(play(R"({"op":"detach","id":"p1"})"));
  turn();
  // Three inputs are still held, as South was released before. Their releases do not follow the
  // order of the presses: the trigger was pressed before the stick and is released after it.
  EXPECT_EQ(sent(),
            (std::vector<std::string>{button_event("button_released", uuid, "DPadLeft"),
                                      button_event("button_released", uuid, "LeftStickLeft"),
                                      button_event("button_released", uuid, "RightTrigger2"),
                                      event(R"({"kind":"disconnected","gamepad_id":0,"uuid":")" + uuid + R"("})")}));
  EXPECT_TRUE(state.connected_pads().value().empty());

  // The name p1 is free again after the detach, but the page gets a new gamepad id, 1.
  const auto ps = play(R"({"op":"attach","id":"p1","kind":"playstation"})");
  ASSERT_TRUE(ps) << ps.error();
  turn();
  EXPECT_EQ(sent(),
            (std::vector<std::string>{event(R"({"kind":"connected","gamepad_id":1,"name":"PS4 Controller","uuid":")" +
                                            (*ps)["guid"].get<std::string>() + R"("})")}));
}

TEST_F(VirtualPadThreadTest, ATapSendsThePressAndItsReleaseInItsOwnTurnAndNothingAfter) {
  start_with_queue();
  const auto attached = play(R"({"op":"attach","id":"p1","kind":"xbox"})");
  ASSERT_TRUE(attached) << attached.error();
  const auto uuid = (*attached)["guid"].get<std::string>();
  turn();
  sent();

  // South is a button of the mapping, DPadRight a direction of its hat.
  ASSERT_TRUE(play(R"({"op":"tap","id":"p1","button":"South"})"));
  // play() runs a single turn, so both events came out of the turn that played the tap.
  EXPECT_EQ(sent(), (std::vector<std::string>{button_event("button_pressed", uuid, "South"),
                                              button_event("button_released", uuid, "South")}));
  ASSERT_TRUE(play(R"({"op":"press","id":"p1","button":"DPadUp"})"));
  // The hat goes from up to up and right and back to up. Only DPadRight may show a press and a
  // release, as DPadUp is held throughout.
  ASSERT_TRUE(play(R"({"op":"tap","id":"p1","button":"DPadRight"})"));
  EXPECT_EQ(sent(), (std::vector<std::string>{button_event("button_pressed", uuid, "DPadUp"),
                                              button_event("button_pressed", uuid, "DPadRight"),
                                              button_event("button_released", uuid, "DPadRight")}));
  // Further turns check that the tap is not reported a second time once the thread polls the pad's
  // state again.
  turn();
  turn();
  EXPECT_EQ(sent(), std::vector<std::string>{});

  // The direction held meanwhile stays held until its own release.
  ASSERT_TRUE(play(R"({"op":"release","id":"p1","button":"DPadUp"})"));
  EXPECT_EQ(sent(), (std::vector<std::string>{button_event("button_released", uuid, "DPadUp")}));
  const auto missing = play(R"({"op":"tap","id":"p9","button":"South"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no pad p9 is attached");
}

TEST_F(VirtualPadThreadTest, RequestsForPadsThatAreNotThereOrAreAlreadyThereFail) {
  start_with_queue();
  const auto missing = play(R"({"op":"press","id":"p9","button":"South"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no pad p9 is attached");
  ASSERT_TRUE(play(R"({"op":"attach","id":"p1","kind":"xbox"})"));
  // The kind differs, so it is the id alone that makes the second attach fail.
  const auto twice = play(R"({"op":"attach","id":"p1","kind":"playstation"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "the pad p1 is attached already");
  turn();
  EXPECT_EQ(sent().size(), 1u);
  // The refused attach must not leave a device behind in SDL.
  EXPECT_EQ(SDL_NumJoysticks(), 1);
}

TEST_F(VirtualPadThreadTest, EndingTheThreadDetachesThePadsAndAnswersWhatIsLeft) {
  start_with_queue();
  ASSERT_TRUE(play(R"({"op":"attach","id":"p1","kind":"xbox"})"));
  turn();
  sent();
  // No turn runs after this, so the request is still waiting when the thread ends.
  auto left = queue.submit(virtual_pads::parse_request(R"({"op":"detach","id":"p1"})").value());
  thread_.reset();
  // The ending has to answer what is left in the queue, or whoever waits on this future would be
  // left without a proper reply.
  const auto answer = left.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the pads have stopped");
  const auto events = sent();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(R"("kind":"disconnected")"), std::string::npos);
}

// Whether the thread is blocked in poll with no time limit: a sleep that only a notice ends.
bool sleeps_without_limit(long tid) {
  // For a blocked thread Linux gives the number of the system call and then its arguments in hex.
  // For a running one the file holds a word instead of a number, so the read fails and the answer
  // is false.
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long call = -1;
  std::string fds, count, limit;
  if (!(file >> call >> fds >> count >> limit)) return false;
#ifdef SYS_poll
  // poll takes its limit as an int, where -1 means none. The kernel shows the whole register, so
  // -1 may appear with 64 or with 32 bits set. Not every architecture has this call, hence the
  // #ifdef.
  if (call == SYS_poll) return limit == "0xffffffffffffffff" || limit == "0xffffffff";
#endif
  // ppoll takes a pointer to its limit, and a null pointer means none.
  return call == SYS_ppoll && limit == "0x0";
}

// The real thread's loop, on a thread of its own, with a clock and a log both sides can share.
class ArrivalSleepTest : public ::testing::Test {
 protected:
  ArrivalSleepTest() {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  // The order matters. The flag is set before the wake-up, so that the loop sees it when its turn
  // ends; without the wake-up a sleeping turn would never end and join would hang. Only after the
  // join may the thread object and SDL go.
  ~ArrivalSleepTest() override {
    stop_ = true;
    if (arrival_) arrival_->wake();
    if (loop_.joinable()) loop_.join();
    thread_.reset();
    SDL_Quit();
  }

  void start() {
    // Watches the `input` folder, which does not exist yet, and its parent, where its making can
    // be noticed.
    auto arrival = platform::DeviceArrival::watch({devices_ / "input", devices_.path()});
    ASSERT_TRUE(arrival) << arrival.error();
    arrival_ = std::move(*arrival);
    ThreadHooks h;
    h.session_active = [] { return false; };
    h.log = [this](log::Level, std::string_view text) {
      // The loop's thread writes the log while the test's thread counts lines in sleeps().
      std::lock_guard lock(mutex_);
      logs_.emplace_back(text);
    };
    h.now = [this] { return std::chrono::steady_clock::time_point(elapsed_.load()); };
    h.mapping_db = mapping_db_;
    h.state = &state_;
    h.probes = &probes_;
    h.virtual_pads = &queue_;
    h.arrival = arrival_;
    auto started = GamepadThread::start(app_, std::move(h));
    ASSERT_TRUE(started) << started.error();
    thread_ = std::move(*started);
    loop_ = std::thread([this] {
      // The kernel's own thread id, which names the folder under /proc that sleeps_without_limit()
      // reads.
      loop_tid_ = ::syscall(SYS_gettid);
      while (!stop_) {
        thread_->run_turn();
        // Counted after the turn, so a turn that is asleep is not in the count yet, and the count
        // rises as soon as it wakes.
        ++turns_;
      }
    });
  }

  int sleeps() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(logs_.begin(), logs_.end(),
                                       "[gamepad] no controller connected: asleep until a device is plugged in"));
  }
  // Lets time pass, a settling time at each look, until the thread has said it sleeps for the
  // nth time and is blocked with no time limit (a wake-up left over from a request may end one
  // sleep at once); the turn it sleeps in has not ended, so the count of ended turns stays
  // until it wakes.
  int fall_asleep(int nth) {
    const bool asleep = testing::wait_until(
        [&] {
          // The log line alone is not enough, since it comes before the thread blocks. Asking for
          // both means that what the test does next meets a thread that is really asleep.
          if (sleeps() >= nth && sleeps_without_limit(loop_tid_)) return true;
          // Only the test's thread writes this value, so reading it and storing the sum needs no
          // single atomic step.
          elapsed_ = elapsed_.load() + kArrivalSettle;
          return false;
        },
        10s);
    EXPECT_TRUE(asleep) << "asleep " << nth;
    return turns_;
  }
  bool wakes_after(int turns_asleep) {
    // While the thread sleeps the count cannot rise, so any higher value means that the sleep was
    // ended.
    return testing::wait_until([&] { return turns_ > turns_asleep; }, 10s);
  }
  virtual_pads::Outcome play(std::string_view line) {
    // No turn is run here as in the other fixture: the loop is on its own thread, and submitting
    // must be enough to wake it.
    auto answer = queue_.submit(virtual_pads::parse_request(line).value());
    // The wait has a limit, so a request that wakes nobody fails the test and does not hang it.
    if (answer.wait_for(10s) != std::future_status::ready) return fail("no answer");
    return answer.get();
  }

  testing::TempDir devices_;
  std::shared_ptr<platform::DeviceArrival> arrival_;
  std::mutex mutex_;
  std::vector<std::string> logs_;
  std::atomic<std::chrono::steady_clock::duration> elapsed_{};
  std::atomic<int> turns_{0};
  std::atomic<long> loop_tid_{0};
  std::atomic<bool> stop_{false};
  std::string mapping_db_{embedded_mapping_db()};
  gamepad::GamepadState state_;
  gamepad::SdlProbeList probes_;
  virtual_pads::RequestQueue queue_;
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
  std::unique_ptr<GamepadThread> thread_;
  std::thread loop_;
};

// With no pad, outside a game, the thread takes no turn until a device node appears or changes
// (in a folder made after the start too) or a virtual pad request comes.
TEST_F(ArrivalSleepTest, WithNoPadTheThreadSleepsUntilOneMayHaveBeenPluggedIn) {
  start();
  int asleep = fall_asleep(1);
  // Still the same count, so no turn has ended since the thread fell asleep.
  EXPECT_EQ(turns_, asleep);

  // An empty file will do, as the notice comes from the name appearing in the folder and not from
  // any real device.
  testing::write_bytes(devices_ / "hidraw0", "");
  EXPECT_TRUE(wakes_after(asleep)) << "a new node in the watched folder";
  asleep = fall_asleep(2);
  // The new folder must wake the thread and also be watched from then on, or the node made in it
  // next would go unnoticed.
  std::filesystem::create_directory(devices_ / "input");
  EXPECT_TRUE(wakes_after(asleep)) << "the input folder made";
  asleep = fall_asleep(3);
  testing::write_bytes(devices_ / "input" / "event7", "");
  EXPECT_TRUE(wakes_after(asleep)) << "a node in the folder made after the start";
  asleep = fall_asleep(4);
  // A device node can appear before the user may open it, so a change of its access has to count
  // like a new node.
  std::filesystem::permissions(devices_ / "input" / "event7", std::filesystem::perms::owner_read);
  EXPECT_TRUE(wakes_after(asleep)) << "the node's access changed";

  // A pad keeps it awake: its requests are answered, and it sleeps again only once it is gone.
  asleep = fall_asleep(5);
  // Here the request itself ends the sleep, as no node in the watched folders has changed.
  ASSERT_TRUE(play(R"({"op":"attach","id":"p1","kind":"xbox"})"));
  // Lets a whole settling time pass with the pad attached. Without a pad this would be enough to
  // fall asleep, and the count checked below would go past 5.
  elapsed_ = elapsed_.load() + kArrivalSettle;
  ASSERT_TRUE(play(R"({"op":"press","id":"p1","button":"South"})"));
  ASSERT_TRUE(play(R"({"op":"release","id":"p1","button":"South"})"));
  EXPECT_EQ(sleeps(), 5);
  ASSERT_TRUE(play(R"({"op":"detach","id":"p1"})"));
  // With the pad gone nothing keeps the thread awake, so it must report a sixth sleep.
  fall_asleep(6);
}

}  // namespace
}  // namespace tavrix::gamepad_sdl
