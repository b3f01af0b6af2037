/*
 * Checks that a request from the page is routed to the right command, decoded, run on the expected
 * kind of thread and answered with the exact text. The expected commands, modes and arguments come
 * from commands.json, and every argument kind has a value that decodes, one that does not, and the
 * error the latter gives. A test sends a request through a command table. The answer and progress
 * then come back through callbacks into a Recorder, whose locked state is shared with those
 * callbacks and on which the test waits. Many tests keep a product entry's name, mode, prefix and
 * decoding but swap its work, so that installs or game starts do not really happen.
 */
#include "lib_dispatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/panic.hpp"
#include "files/file_commands.hpp"
#include "lib.hpp"
#include "runtime/runtime.hpp"
#include "support/process.hpp"

namespace tavrix::lib {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Json = nlohmann::ordered_json;

// Upper limit for each wait here. The waits end as soon as their condition holds, so a passing run
// does not spend the 20 seconds; they only keep a lost answer from hanging the test.
constexpr auto kBound = 20s;

// Everything a call sends back to the page, in the order it was sent.
class Recorder {
 public:
  // Answers and progress values share one list so that their relative order can be checked. A
  // progress event has is_answer false and ok true. The thread fields are read inside the
  // callback, so they name the thread that delivered the value, not the one that looks at it
  // later.
  struct Event {
    bool is_answer = false;
    bool ok = false;
    Json value;
    std::string thread_name;
    std::thread::id thread_id;
  };

  // The callback holds its own shared_ptr to the state instead of the Recorder's address. An
  // answer that arrives after the Recorder is gone, say after a wait ran out, still writes to
  // living memory.
  shell::ResponderPtr responder(std::string name) {
    return std::make_shared<shell::Responder>(std::move(name), [state = state_](bool ok, Json value) {
      state->push({true, ok, std::move(value), core::current_thread_name(), std::this_thread::get_id()});
    });
  }

  // Gives the factory that dispatch calls with the id of a channel. The id is noted when the
  // channel is made, not when something is sent, so channel_ids() shows that a channel was asked
  // for even if no progress followed.
  std::function<shell::ProgressChannel(std::uint64_t)> channels() {
    return [state = state_](std::uint64_t id) {
      {
        std::lock_guard lock(state->mutex);
        state->channel_ids.push_back(id);
      }
      return shell::ProgressChannel(id, [state](std::uint64_t, Json value) {
        state->push({false, true, std::move(value), core::current_thread_name(), std::this_thread::get_id()});
      });
    };
  }

  // The answer, once it came within the bound.
  std::optional<Event> wait_answer() {
    std::unique_lock lock(state_->mutex);
    // The predicate runs with the mutex held, as answer_index_locked() requires, and is tested
    // before the first sleep, so an answer that is already there returns at once. Progress events
    // wake the waiter too, but leave the predicate false.
    const bool came = state_->changed.wait_for(lock, kBound, [&] { return answer_index_locked().has_value(); });
    if (!came) return std::nullopt;
    // Looked up again under the same lock. Events are only appended, so the index is valid, and
    // the caller gets a copy that later pushes cannot move.
    return state_->events[*answer_index_locked()];
  }

  // Looks without waiting, which lets send() tell whether the answer was there by the time
  // dispatch returned.
  bool answered() {
    std::lock_guard lock(state_->mutex);
    return answer_index_locked().has_value();
  }

  std::vector<Event> events() {
    std::lock_guard lock(state_->mutex);
    return state_->events;
  }

  std::vector<std::uint64_t> channel_ids() {
    std::lock_guard lock(state_->mutex);
    return state_->channel_ids;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;
    std::vector<std::uint64_t> channel_ids;
    // The event is stored under the lock, which is released before the notification, so a woken
    // waiter does not run straight into a mutex that is still held.
    void push(Event event) {
      {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
      }
      changed.notify_all();
    }
  };

  // The caller must hold the mutex. Returns the first answer and ignores later ones, so a test
  // that cares about a second answer has to count events() itself.
  std::optional<std::size_t> answer_index_locked() const {
    for (std::size_t i = 0; i < state_->events.size(); ++i) {
      if (state_->events[i].is_answer) return i;
    }
    return std::nullopt;
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// What one dispatch left behind. The recorder is shared because the answer may still be on its way
// when send() returns.
struct Sent {
  std::shared_ptr<Recorder> recorder;
  bool handled = false;
  bool answered_before_return = false;
};

// Dispatches and returns without waiting; the caller then uses wait_answer(). The table may be a
// temporary that dies right after this call, as in send_to_marker, so the tests rely on pending
// work not needing it any more.
Sent send(const CommandTable& table, const std::string& name, json args, bool bytes_payload = false) {
  Sent sent;
  sent.recorder = std::make_shared<Recorder>();
  shell::CommandRequest request{
      name, std::move(args), bytes_payload, "main", sent.recorder->responder(name), sent.recorder->channels()};
  sent.handled = dispatch_with(table, request);
  // Sampled straight after dispatch. True is required for inline commands but proves little alone,
  // since a fast worker may also have answered by now; that is why expect_answered compares thread
  // ids as well.
  sent.answered_before_return = sent.recorder->answered();
  return sent;
}

// Uses the product's own table, so the command's real work runs if its arguments decode. Tests
// that call this either expect a refusal or pick commands whose work can run here.
Sent send(const std::string& name, json args, bool bytes_payload = false) {
  return send(command_table(), name, std::move(args), bytes_payload);
}

// The answer as the page sees it: "ok:<json>" or "error:<text>".
std::string answer_text(const std::optional<Recorder::Event>& answer) {
  if (!answer) return "<no answer within the bound>";
  if (answer->ok) return "ok:" + answer->value.dump();
  // Error strings are written bare, while success values are dumped as JSON. The string ran
  // therefore reads ok:"ran" with quotes as a success, but error:ran as an error.
  return "error:" + (answer->value.is_string() ? answer->value.get<std::string>() : answer->value.dump());
}

std::string error_text(const std::string& text) {
  return "error:" + text;
}

const CommandSpec& product_spec(const std::string& name) {
  const auto& table = command_table();
  const auto found = std::find_if(table.begin(), table.end(), [&](const CommandSpec& s) { return s.name == name; });
  // Throwing makes a misspelt or removed command fail the test with its name, instead of
  // dereferencing the end of the table.
  if (found == table.end()) throw std::logic_error("no command " + name);
  return *found;
}

// The kinds of arguments the commands take, with a value that decodes and one that does not.
enum class Kind {
  // A new kind needs an entry in valid_value, invalid_value, invalid_error and kind_of, and in
  // is_optional if it may be left out.
  Text,
  TextOrNull,
  BoolOrNull,
  IndexOrNull,
  TextList,
  Channel,
  InstalledFiles,
  ColorFiles,
  Format,
  Payload,
  Mappings,
  Dmd,
  Hud,
};

// These are the kinds that kind_of maps from manifest types ending in a question mark. Dmd and Hud
// belong here although their names do not say so.
bool is_optional(Kind kind) {
  return kind == Kind::TextOrNull || kind == Kind::BoolOrNull || kind == Kind::IndexOrNull || kind == Kind::Dmd ||
         kind == Kind::Hud;
}

json valid_value(Kind kind) {
  switch (kind) {
    case Kind::Text:
    case Kind::TextOrNull:
      return "value";
    case Kind::BoolOrNull:
      return true;
    case Kind::IndexOrNull:
      return 1;
    case Kind::TextList:
      return json::array({"a.dll"});
    case Kind::Channel:
      return "__CHANNEL__:3";
    case Kind::InstalledFiles:
      // Two nested arrays: the outer one is the list, the inner one a single entry given by
      // position. ColorFiles below gives its entry as an object with named fields, so both forms
      // of a record are covered.
      return json::array({json::array({"VPX", "tables", "a.vpx", "0a"})});
    case Kind::ColorFiles:
      return json::array({{{"name", "pin2dmd.pac"}, {"path", "/tmp/p"}}});
    case Kind::Format:
      return "vni";
    case Kind::Payload:
      return json::object();
    case Kind::Mappings:
      return {{"pad", {{"LFlipKey", "South"}}}};
    case Kind::Dmd:
      return {{"enabled", true}};
    case Kind::Hud:
      return {{"x", 0.5}, {"y", 0.5}};
  }
  return nullptr;
}

// Each value is paired with the text in invalid_error for the same kind, so the two must change
// together. Some have the wrong JSON type; others have a fitting type but a wrong range, length or
// field.
json invalid_value(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return true;
    case Kind::TextOrNull:
      return 5;
    case Kind::BoolOrNull:
      return "yes";
    case Kind::IndexOrNull:
      // An integer, but below the unsigned range, so the expected text says "invalid value" where
      // a string would give "invalid type".
      return -1;
    case Kind::TextList:
      return "a.dll";
    case Kind::Channel:
      return "channel";
    case Kind::InstalledFiles:
      // The list itself is fine and its one entry is an empty object, so the error comes from
      // inside the entry and names the missing field `software`.
      return json::array({json::object()});
    case Kind::ColorFiles:
      return json::array({json::array({"n"})});
    case Kind::Format:
      // The accepted spelling is lower case, so this shows that variants are matched with their
      // case.
      return "PAC";
    case Kind::Payload:
      return nullptr;
    case Kind::Mappings:
      return {{"pad", {{"LFlipKey", 1}}}};
    case Kind::Dmd:
      return "on";
    case Kind::Hud:
      // By position one element is too few, and the expected text counts three. In object form x
      // and y alone are enough, as valid_value shows.
      return json::array({1});
  }
  return nullptr;
}

// Holds just the inner reason. The tests put the argument and command names in front of it.
std::string invalid_error(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return "invalid type: boolean `true`, expected a string";
    case Kind::TextOrNull:
      return "invalid type: integer `5`, expected a string";
    case Kind::BoolOrNull:
      return "invalid type: string \"yes\", expected a boolean";
    case Kind::IndexOrNull:
      return "invalid value: integer `-1`, expected u64";
    case Kind::TextList:
      return "invalid type: string \"a.dll\", expected a sequence";
    case Kind::Channel:
      return "invalid value: string \"channel\", expected a progress channel";
    case Kind::InstalledFiles:
      return "missing field `software`";
    case Kind::ColorFiles:
      return "invalid length 1, expected struct DownloadedColorFile with 2 elements";
    case Kind::Format:
      return "unknown variant `PAC`, expected `pac` or `vni`";
    case Kind::Payload:
      return "invalid type: null, expected struct DiscordActivityPayload";
    case Kind::Mappings:
      return "data did not match any variant of untagged enum BindingValue";
    case Kind::Dmd:
      return "invalid type: string \"on\", expected struct DmdLaunchConfig";
    case Kind::Hud:
      return "invalid length 1, expected struct AnchorPosition with 3 elements";
  }
  return {};
}

struct Arg {
  std::string key;
  Kind kind;
};

struct CommandCase {
  std::string name;
  CommandMode mode;
  std::vector<Arg> args;  // in decoding order
};

using enum CommandMode;

// The argument types of the command manifest, each with the kind of test values it takes.
Kind kind_of(const std::string& type) {
  // Built once, on the first call. The keys must match the type strings in commands.json to the
  // letter.
  static const std::map<std::string, Kind> kinds = {
      {"text", Kind::Text},
      {"text?", Kind::TextOrNull},
      {"boolean?", Kind::BoolOrNull},
      {"index?", Kind::IndexOrNull},
      {"text[]", Kind::TextList},
      {"progress", Kind::Channel},
      {"InstalledFileEntry[]", Kind::InstalledFiles},
      {"DownloadedColorFile[]", Kind::ColorFiles},
      {"ColorDmdFormat", Kind::Format},
      {"DiscordActivityPayload", Kind::Payload},
      {"GamepadMappings", Kind::Mappings},
      {"DmdLaunchConfig?", Kind::Dmd},
      {"AnchorPosition?", Kind::Hud},
  };
  const auto found = kinds.find(type);
  // A type that is new in the manifest stops the tests here until someone gives it test values, so
  // it cannot go unchecked.
  if (found == kinds.end()) throw std::logic_error("no test values for the argument type " + type);
  return found->second;
}

// A mode as the manifest writes it.
std::string mode_name(CommandMode mode) {
  return mode == Light ? "light" : mode == Task ? "task" : "blocking";
}

// The inverse of mode_name, found by comparing the name each mode would be written as. This keeps
// the spellings in one place.
CommandMode mode_of(const std::string& name) {
  for (const auto mode : {Light, Task, Blocking}) {
    if (mode_name(mode) == name) return mode;
  }
  throw std::logic_error("unknown command mode " + name);
}

// The commands as commands.json declares them, in its order.
std::vector<CommandCase> read_command_manifest() {
  const auto path = std::filesystem::path(TAVRIX_SOURCE_DIR) / "commands.json";
  std::ifstream in(path);
  // With exceptions turned off a parse failure gives a discarded value. A file that could not be
  // opened reads as empty input and ends the same way, so the message below also covers a missing
  // file. The ordered Json type matters: it keeps the keys as written, and the order of the args
  // is the expected decoding order, which the sorting json type would lose.
  const auto manifest = Json::parse(in, nullptr, false);
  if (manifest.is_discarded()) throw std::logic_error(path.string() + " is not JSON");
  std::vector<CommandCase> cases;
  for (const auto& [name, command] : manifest.at("commands").items()) {
    // A missing mode, args or commands key throws from at(), so a malformed manifest fails the
    // test that reads it rather than giving a shorter list.
    CommandCase c{name, mode_of(command.at("mode").get<std::string>()), {}};
    for (const auto& [key, type] : command.at("args").items())
      c.args.push_back({key, kind_of(type.get<std::string>())});
    cases.push_back(std::move(c));
  }
  return cases;
}

// Reads the manifest on first use and keeps the list, so references handed out by command_case
// stay valid until the program ends.
const std::vector<CommandCase>& command_cases() {
  static const std::vector<CommandCase> cases = read_command_manifest();
  return cases;
}

// What a blocking job that cannot be joined answers before the join error's text; none elsewhere.
std::string expected_join_prefix(const std::string& name) {
  // The table test compares every command against this map, so a prefix added to or changed in the
  // product must be repeated here, including the typographic apostrophe and the trailing space.
  static const std::map<std::string, std::string> prefixes = {
      {"install_table", "tâche d’installation interrompue : "},
      {"verify_table_play_files_command", "vérification des fichiers interrompue : "},
      {"uninstall_table", "uninstall task interrupted: "},
      {"install_nvram", "tâche NVRAM interrompue : "},
      {"install_tavrix", "Installation task interrupted: "},
      {"reset_setup", "Reset task interrupted: "},
      {"ensure_vpx_player_joystick_disabled", "ensure_vpx_player_joystick_disabled task failed: "},
      {"boot_vpx", "VPX task join error: "},
      {"probe_vpinmame_for_game_infos", "VPM probe task failed: "},
      {"start_solo_game", "start_solo_game task failed: "},
      {"stop_vpx_play", "stop_vpx_play task failed: "},
  };
  const auto found = prefixes.find(name);
  return found == prefixes.end() ? std::string() : found->second;
}

const CommandCase& command_case(const std::string& name) {
  const auto& cases = command_cases();
  const auto found = std::find_if(cases.begin(), cases.end(), [&](const CommandCase& c) { return c.name == name; });
  if (found == cases.end()) throw std::logic_error("no case " + name);
  return *found;
}

// A table of one command: the product's entry with its decoding and a work of the test's.
CommandTable one_command(const std::string& name,
                         std::function<Result<CommandWork>(const CommandCall&, Result<CommandWork>)> replace) {
  CommandSpec spec = product_spec(name);
  // The new decode keeps a copy of the product's decode, taken before the assignment overwrites
  // it. The product's decoding runs first and its result is handed to `replace`, which may pass it
  // on, swap it or throw. Only the copied entry changes, not the product table.
  spec.decode = [decode = spec.decode, replace](const CommandCall& call) { return replace(call, decode(call)); };
  return {spec};
}

CommandTable with_work(const std::string& name, CommandWork work) {
  return one_command(name, [work](const CommandCall&, Result<CommandWork> decoded) -> Result<CommandWork> {
    // A decoding error is passed through unchanged, so the replaced work runs only for arguments
    // that the product itself accepts.
    if (!decoded) return decoded;
    return work;
  });
}

// The answer of a command whose work is replaced by one that only says it ran: the real work of
// each command is checked by its module's tests.
const char* const kRanAnswer = "ok:\"ran\"";

Sent send_to_marker(const std::string& name, json args) {
  return send(with_work(name, []() -> Result<Json> { return Json("ran"); }), name, std::move(args));
}

// Gives every argument a value, optional ones included; tests then remove or overwrite single
// keys.
json valid_args(const CommandCase& c) {
  json args = json::object();
  for (const auto& arg : c.args) args[arg.key] = valid_value(arg.kind);
  return args;
}

// Where an answer comes from: the decoding runs inline for light commands and in the task
// otherwise; the work of a blocking command runs on the blocking pool.
enum class Where { Inline, Worker, BlockingPool };

Where where_work_runs(CommandMode mode) {
  return mode == Light ? Where::Inline : mode == Task ? Where::Worker : Where::BlockingPool;
}

Where where_decoding_runs(CommandMode mode) {
  return mode == Light ? Where::Inline : Where::Worker;
}

// A failed ASSERT here leaves this helper but not the calling test, so the caller goes on to its
// next case. The other checks need the answer to exist, hence the order.
void expect_answered(const Sent& sent, Where where, const std::optional<Recorder::Event>& answer) {
  ASSERT_TRUE(answer.has_value());
  switch (where) {
    case Where::Inline:
      EXPECT_TRUE(sent.answered_before_return);
      // Inline means on the calling thread itself, so the id is compared. For the two pools any
      // thread of the right name will do.
      EXPECT_EQ(answer->thread_id, std::this_thread::get_id());
      break;
    case Where::Worker:
      EXPECT_EQ(answer->thread_name, runtime::kWorkerThreadName);
      break;
    case Where::BlockingPool:
      EXPECT_EQ(answer->thread_name, runtime::kBlockingThreadName);
      break;
  }
}

// Takes any range whose elements have a name, which lets the command table and the manifest cases
// share it. The sorting is what std::set_difference in names_not_in depends on.
std::vector<std::string> sorted_names(const auto& entries) {
  std::vector<std::string> names;
  for (const auto& each : entries) names.push_back(each.name);
  std::sort(names.begin(), names.end());
  return names;
}

// The names of the first sorted list that the second lacks.
std::vector<std::string> names_not_in(const std::vector<std::string>& names, const std::vector<std::string>& other) {
  std::vector<std::string> missing;
  // Repeats count: a name held twice in the first list and once in the second comes out once.
  std::set_difference(names.begin(), names.end(), other.begin(), other.end(), std::back_inserter(missing));
  return missing;
}

TEST(CommandTableTest, HoldsTheManifestCommandsWithTheirModesAndJoinPrefixes) {
  const auto table = sorted_names(command_table());
  const auto manifest = sorted_names(command_cases());
  EXPECT_EQ(names_not_in(table, manifest), std::vector<std::string>{}) << "in the table, not in the manifest";
  // Stops the test here, because the loop below looks up every manifest command with product_spec,
  // which throws on a missing one.
  ASSERT_EQ(names_not_in(manifest, table), std::vector<std::string>{}) << "in the manifest, not in the table";
  ASSERT_EQ(table.size(), manifest.size()) << "a name twice";
  for (const auto& c : command_cases()) {
    SCOPED_TRACE(c.name);
    const auto& spec = product_spec(c.name);
    // Compared as names so that a failure prints light or task instead of a bare enum value.
    EXPECT_EQ(mode_name(spec.mode), mode_name(c.mode));
    EXPECT_EQ(spec.join_prefix, expected_join_prefix(c.name));
    EXPECT_GE(c.name.size(), 8u);
    EXPECT_LE(c.name.size(), 35u);
  }
  // The typographic apostrophe, not the ASCII one.
  EXPECT_EQ(product_spec("install_table").join_prefix,
            "t\xC3\xA2"
            "che d\xE2\x80\x99installation interrompue : ");
}

TEST(CommandDispatchTest, AnswersEveryCommandInItsModeOnceItsArgumentsDecode) {
  for (const auto& c : command_cases()) {
    SCOPED_TRACE(c.name);
    json args = valid_args(c);
    // A key that no command declares must be ignored, even when it holds a nested value.
    args["surplusKey"] = {{"anything", json::array({1, nullptr})}};
    const auto sent = send_to_marker(c.name, args);
    ASSERT_TRUE(sent.handled);
    const auto answer = sent.recorder->wait_answer();
    EXPECT_EQ(answer_text(answer), kRanAnswer);
    expect_answered(sent, where_work_runs(c.mode), answer);
  }
}

TEST(CommandDispatchTest, TakesArgumentsInTableOrderAndAnswersTheFirstFailure) {
  for (const auto& c : command_cases()) {
    // A command with three arguments is sent three times. In the round with failing at 1, argument
    // 0 is valid and arguments 1 and 2 are wrong, and the answer must name argument 1. A command
    // without arguments is skipped.
    for (std::size_t failing = 0; failing < c.args.size(); ++failing) {
      SCOPED_TRACE(c.name + " failing at " + c.args[failing].key);
      // Every argument from the failing one on is wrong; only the first of them may be reported.
      json args = json::object();
      for (std::size_t i = 0; i < c.args.size(); ++i) {
        args[c.args[i].key] = i < failing ? valid_value(c.args[i].kind) : invalid_value(c.args[i].kind);
      }
      // The product table can be used directly: one argument is wrong in every round, so decoding
      // fails and the real work is not reached.
      const auto sent = send(c.name, args);
      const auto answer = sent.recorder->wait_answer();
      EXPECT_EQ(answer_text(answer), error_text("invalid args `" + c.args[failing].key + "` for command `" + c.name +
                                                "`: " + invalid_error(c.args[failing].kind)));
      // A refused blocking command is answered from a worker thread, since its decoding does not
      // run on the blocking pool.
      expect_answered(sent, where_decoding_runs(c.mode), answer);
    }
  }
}

TEST(CommandDispatchTest, MissingArgumentsNameTheFirstRequiredKeyAndAbsentOrNullOptionalsRun) {
  for (const auto& c : command_cases()) {
    SCOPED_TRACE(c.name);
    // Optional arguments in front of it are passed over: leaving them out is no error, so the
    // first required key is the one the answer must name.
    const auto first_required =
        std::find_if(c.args.begin(), c.args.end(), [](const Arg& arg) { return !is_optional(arg.kind); });
    const auto empty = send_to_marker(c.name, json::object());
    if (first_required == c.args.end()) {
      EXPECT_EQ(answer_text(empty.recorder->wait_answer()), kRanAnswer);
    } else {
      EXPECT_EQ(answer_text(empty.recorder->wait_answer()),
                error_text("invalid args `" + first_required->key + "` for command `" + c.name + "`: command " +
                           c.name + " missing required key " + first_required->key));
    }
    json with_nulls = valid_args(c);
    json without = valid_args(c);
    for (const auto& arg : c.args) {
      // Required arguments keep their valid values in both copies, so the two sends differ only in
      // how the optional ones are missing: null in one, absent in the other.
      if (!is_optional(arg.kind)) continue;
      with_nulls[arg.key] = nullptr;
      without.erase(arg.key);
    }
    EXPECT_EQ(answer_text(send_to_marker(c.name, with_nulls).recorder->wait_answer()), kRanAnswer);
    EXPECT_EQ(answer_text(send_to_marker(c.name, without).recorder->wait_answer()), kRanAnswer);
  }
}

TEST(CommandDispatchTest, RequiredNullIsATypeErrorAndABytesBodyRunsOnlyCommandsWithoutArguments) {
  struct Case {
    std::string name;
    // May be something other than an object. An array that contains the word path still counts as
    // lacking the key `path`, and a command that takes no arguments runs even when this is a plain
    // string.
    json args;
    bool bytes_payload;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"open_directory",
       {{"path", nullptr}},
       false,
       error_text("invalid args `path` for command `open_directory`: invalid type: null, expected a string")},
      {"set_discord_activity",
       {{"payload", nullptr}},
       false,
       error_text("invalid args `payload` for command `set_discord_activity`: invalid type: null, expected struct "
                  "DiscordActivityPayload")},
      {"open_directory", json::array({"path"}), false,
       error_text(
           "invalid args `path` for command `open_directory`: command open_directory missing required key path")},
      {"write_text_file", json::object(), true,
       error_text("invalid args `path` for command `write_text_file`: command write_text_file expected a value for key "
                  "path but the IPC call used a bytes payload")},
      {"reset_setup", json::object(), true,
       error_text("invalid args `vpxBaseDir` for command `reset_setup`: command reset_setup expected a value for key "
                  "vpxBaseDir but the IPC call used a bytes payload")},
      {"list_connected_gamepads", json::object(), true, "ok:[]"},
      {"list_connected_gamepads", json("not an object"), false, "ok:[]"},
      {"get_anti_tamper_report", json::array(), true, "ok:null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    EXPECT_EQ(answer_text(send(c.name, c.args, c.bytes_payload).recorder->wait_answer()), c.answer);
  }
}

TEST(CommandDispatchTest, InstallTableWithoutTablePathGivesTheWrappedMissingKeyText) {
  // The other three keys are present and well formed, so tablePath is the one thing that can be
  // reported.
  const auto sent =
      send("install_table", {{"onProgress", "__CHANNEL__:9"}, {"vpxTablesDir", "/t"}, {"vpxRomsDir", "/r"}});
  EXPECT_EQ(
      answer_text(sent.recorder->wait_answer()),
      error_text("invalid args `tablePath` for command `install_table`: command install_table missing required key "
                 "tablePath"));
}

TEST(CommandDispatchTest, NamesThatDifferInAnyByteAreNotHandledAndTheRequestStaysUntouched) {
  // Covers changed case, spaces on either side, one character too few or too many, another
  // separator, the empty name, a plugin prefix and a trailing newline. The lookup must match the
  // whole name exactly.
  const std::vector<std::string> names = {
      "Install_table",  "install_table ",          " install_table",   "INSTALL_TABLE",
      "install_tabl",   "install_tablex",          "install-table",    "",
      "plugin:fs|read", "get_anti_tamper_report2", "write_text_file\n"};
  for (const auto& name : names) {
    SCOPED_TRACE("[" + name + "]");
    auto recorder = std::make_shared<Recorder>();
    const json args = {{"tablePath", "/t.vpxpack"}};
    // Built by hand rather than with send() because the request itself is examined after dispatch.
    // It receives copies of name and args, so the originals can serve for comparison.
    shell::CommandRequest request{name, args, false, "main", recorder->responder(name), recorder->channels()};
    EXPECT_FALSE(dispatch_command(request));
    EXPECT_EQ(request.name, name);
    EXPECT_EQ(request.args, args);
    EXPECT_EQ(request.window_label, "main");
    ASSERT_NE(request.responder, nullptr);
    // An unhandled request must keep an unused responder, so that the caller is still able to
    // answer it in some other way.
    EXPECT_FALSE(request.responder->answered());
    EXPECT_TRUE(recorder->events().empty());
  }
}

TEST(CommandDispatchTest, DmdThatIsNoObjectOrArrayIsRefusedBeforeAnythingStarts) {
  // Shared and atomic because the work counts on another thread than the one that reads the total.
  auto started = std::make_shared<std::atomic<int>>(0);
  const auto table = with_work("start_solo_game", [started]() -> Result<Json> {
    ++*started;
    return Json(nullptr);
  });
  json args = valid_args(command_case("start_solo_game"));
  struct Case {
    json dmd;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"on",
       error_text("invalid args `dmd` for command `start_solo_game`: invalid type: string \"on\", expected struct "
                  "DmdLaunchConfig")},
      {5, error_text("invalid args `dmd` for command `start_solo_game`: invalid type: integer `5`, expected struct "
                     "DmdLaunchConfig")},
      {true, error_text("invalid args `dmd` for command `start_solo_game`: invalid type: boolean `true`, expected "
                        "struct DmdLaunchConfig")},
      {json::object(), error_text("invalid args `dmd` for command `start_solo_game`: missing field `enabled`")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dmd.dump());
    args["dmd"] = c.dmd;
    EXPECT_EQ(answer_text(send(table, "start_solo_game", args).recorder->wait_answer()), c.answer);
  }
  // Every refusal has been waited for by now, so a start that wrongly went ahead in place of one
  // would have been counted.
  EXPECT_EQ(started->load(), 0);

  // The accepted forms: null, a record by position and a record by name. Leaving the key out,
  // below, is the fourth.
  for (const json& dmd : {json(nullptr), json::array({true}), json({{"enabled", false}})}) {
    SCOPED_TRACE(dmd.dump());
    args["dmd"] = dmd;
    EXPECT_EQ(answer_text(send(table, "start_solo_game", args).recorder->wait_answer()), "ok:null");
  }
  args.erase("dmd");
  EXPECT_EQ(answer_text(send(table, "start_solo_game", args).recorder->wait_answer()), "ok:null");
  // Three starts from the loop and one from the request without the key.
  EXPECT_EQ(started->load(), 4);
}

TEST(CommandDispatchTest, TwoBlockingJobsRunAtOnceAndAnswerIndependently) {
  // Where the two jobs meet. The shared_ptr captured by the work keeps it alive for as long as a
  // job may still use it.
  struct Meeting {
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  const auto table = one_command(
      "get_file_md5", [meeting](const CommandCall& call, Result<CommandWork> decoded) -> Result<CommandWork> {
        if (!decoded) return decoded;
        // Read while decoding and copied into the work, which runs later on another thread and so
        // does not lean on the `call` reference. The value() is sound because the product's
        // decoding has already accepted the path.
        const std::string path = call.args().text("path").value();
        return CommandWork([meeting, path]() -> Result<Json> {
          // Waiting releases this lock, which lets the second job in. The first raises the count
          // to 1 and sleeps; the second raises it to 2, wakes the first and finds its own
          // condition already true. Were the jobs run one after the other, the first would wait
          // out the bound and fail.
          std::unique_lock lock(meeting->mutex);
          ++meeting->count;
          meeting->arrived.notify_all();
          // Each job waits for the other: both must be running at the same time.
          if (!meeting->arrived.wait_for(lock, kBound, [&] { return meeting->count >= 2; })) {
            return fail("the other job never ran beside this one");
          }
          return Json("digest of " + path);
        });
      });
  const auto first = send(table, "get_file_md5", {{"path", "/a.vpx"}});
  const auto second = send(table, "get_file_md5", {{"path", "/b.vpx"}});
  const auto first_answer = first.recorder->wait_answer();
  const auto second_answer = second.recorder->wait_answer();
  EXPECT_EQ(answer_text(first_answer), "ok:\"digest of /a.vpx\"");
  EXPECT_EQ(answer_text(second_answer), "ok:\"digest of /b.vpx\"");
  // Both answers are dereferenced below, so the test must stop here if either is missing.
  ASSERT_TRUE(first_answer && second_answer);
  EXPECT_EQ(first_answer->thread_name, runtime::kBlockingThreadName);
  EXPECT_NE(first_answer->thread_id, second_answer->thread_id);
  // One event means the job was answered exactly once up to this point and sent no progress.
  EXPECT_EQ(first.recorder->events().size(), 1u);
  EXPECT_EQ(second.recorder->events().size(), 1u);
}

TEST(CommandDispatchTest, ABlockingJobThatThrowsAnswersItsPrefixAndTheProcessGoesOn) {
  for (const auto& c : command_cases()) {
    if (c.mode != Blocking) continue;
    SCOPED_TRACE(c.name);
    // Replaces just the work, so the prefix in the answer is the product's own, followed by the
    // exception's text.
    const auto table = with_work(c.name, []() -> Result<Json> { throw std::runtime_error("disk on fire"); });
    const auto sent = send(table, c.name, valid_args(c));
    const auto answer = sent.recorder->wait_answer();
    // An interrupted signature check is a failed check, answered as its record.
    const std::string expected =
        c.name == "verify_package_signature_command"
            ? "ok:" +
                  nlohmann::ordered_json(
                      {{"success", false}, {"error", "tâche de vérification interrompue : job panicked: disk on fire"}})
                      .dump()
            : error_text(expected_join_prefix(c.name) + "job panicked: disk on fire");
    EXPECT_EQ(answer_text(answer), expected);
    expect_answered(sent, Where::BlockingPool, answer);
  }
  // Sent through the product table after all those exceptions to show that the pool still takes
  // work. The error is one the job returned rather than threw, so it has no join prefix.
  const auto after = send("install_nvram", {{"nvramPath", "/n"}, {"vpxBaseDir", "/v"}, {"romName", "afm"}});
  EXPECT_EQ(answer_text(after.recorder->wait_answer()), error_text("VPX NVRAM directory not found: /nvram"));
}

TEST(CommandDispatchTest, WriteTextFileWritesOnlyWhatTheSaveDialogGaveTheCallingPage) {
  testing::TempDir temp;
  const std::string chosen = (temp.path() / "diag.txt").string();
  const std::string other = (temp.path() / "other.txt").string();
  struct Case {
    const char* name;
    std::string path;
    // Decides whether a path may be written. An empty check, as in the last case, must refuse
    // every path rather than allow it.
    shell::SaveChoiceCheck check;
    std::string answer;
  };
  const std::string refused = error_text("failed to write file: " + std::string(file_commands::kNotChosenText));
  const Case cases[] = {
      {"the chosen path", chosen, [&](std::string_view path) { return path == chosen; }, "ok:null"},
      {"another path", other, [&](std::string_view path) { return path == chosen; }, refused},
      {"no save dialog answer at all", other, nullptr, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = std::make_shared<Recorder>();
    // send() has no parameter for the save check, so the request is put together here with the
    // check as its last field.
    shell::CommandRequest request{"write_text_file",
                                  {{"path", c.path}, {"contents", "report"}},
                                  false,
                                  "main",
                                  recorder->responder("write_text_file"),
                                  recorder->channels(),
                                  c.check};
    ASSERT_TRUE(dispatch_command(request));
    EXPECT_EQ(answer_text(recorder->wait_answer()), c.answer);
  }
  // The refused cases ran after the successful one, so this also shows that they left the chosen
  // file alone.
  EXPECT_EQ(testing::read_file(chosen), "report");
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST(CommandDispatchTest, ACommandThatThrowsIsStillAnsweredInEveryMode) {
  struct Case {
    std::string name;
    bool throw_in_decode;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"write_text_file", false, error_text("job panicked: bug in the work")},
      {"write_text_file", true, error_text("job panicked: bug in the decoding")},
      {"open_directory", false, error_text("job panicked: bug in the work")},
      {"open_directory", true, error_text("job panicked: bug in the decoding")},
      {"install_nvram", true, error_text("tâche NVRAM interrompue : job panicked: bug in the decoding")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.throw_in_decode ? " decoding" : " work"));
    const bool in_decode = c.throw_in_decode;
    // The product's decoding result is ignored here, which is why one set of arguments below
    // serves all three commands, even where the keys do not fit.
    const auto table = one_command(c.name, [in_decode](const CommandCall&, Result<CommandWork>) -> Result<CommandWork> {
      if (in_decode) throw std::runtime_error("bug in the decoding");
      return CommandWork([]() -> Result<Json> { throw std::runtime_error("bug in the work"); });
    });
    const auto sent = send(table, c.name, {{"path", "/p"}, {"contents", ""}});
    const auto answer = sent.recorder->wait_answer();
    EXPECT_EQ(answer_text(answer), c.answer);
    const auto mode = product_spec(c.name).mode;
    // A throw while decoding is answered from where decoding runs, even for install_nvram, whose
    // answer still carries its join prefix.
    expect_answered(sent, c.throw_in_decode ? where_decoding_runs(mode) : where_work_runs(mode), answer);
  }
}

TEST(CommandDispatchTest, ProgressReachesThePageBeforeTheAnswer) {
  const auto table =
      one_command("install_table", [](const CommandCall& call, Result<CommandWork> decoded) -> Result<CommandWork> {
        if (!decoded) return decoded;
        // The channel is opened while decoding and copied into the work, which sends on it later
        // from its own thread.
        auto progress = call.progress_channel("onProgress").value();
        return CommandWork([progress]() -> Result<Json> {
          for (int percent = 0; percent <= 100; ++percent) progress.send(percent);
          return Json({{"packageCode", "afm"}});
        });
      });
  const auto sent =
      send(table, "install_table",
           {{"onProgress", "__CHANNEL__:7"}, {"tablePath", "/p"}, {"vpxTablesDir", "/t"}, {"vpxRomsDir", "/r"}});
  EXPECT_EQ(answer_text(sent.recorder->wait_answer()), R"(ok:{"packageCode":"afm"})");
  // Both the product's decoding and the test's ask for the channel the page named.
  const auto ids = sent.recorder->channel_ids();
  // Needed before the all_of below, which would hold for an empty list too.
  ASSERT_FALSE(ids.empty());
  EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), [](std::uint64_t id) { return id == 7; }));
  const auto events = sent.recorder->events();
  // 101 progress values, 0 to 100, and one answer. It must stop the test on a mismatch because the
  // loop below indexes the events by percent.
  ASSERT_EQ(events.size(), 102u);
  for (int percent = 0; percent <= 100; ++percent) {
    EXPECT_FALSE(events[percent].is_answer);
    EXPECT_EQ(events[percent].value, percent);
  }
  EXPECT_TRUE(events.back().is_answer);
}

TEST(CommandDispatchTest, ProgressChannelArgumentsOfAnotherFormAreRefused) {
  struct Case {
    json value;
    std::string error;
  };
  // A prefix without a number, a number with a letter in front, the prefix in lower case, a bare
  // number, an object and null. The accepted form elsewhere in these tests is "__CHANNEL__:7".
  const std::vector<Case> cases = {
      {"__CHANNEL__:", "invalid value: string \"__CHANNEL__:\", expected a progress channel"},
      {"__CHANNEL__:x1", "invalid value: string \"__CHANNEL__:x1\", expected a progress channel"},
      {"__channel__:1", "invalid value: string \"__channel__:1\", expected a progress channel"},
      {7, "invalid type: integer `7`, expected a progress channel"},
      {{{"__channel__", 7}}, "invalid type: map, expected a progress channel"},
      {nullptr, "invalid type: null, expected a progress channel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    const auto sent = send(
        "install_table", {{"onProgress", c.value}, {"tablePath", "/p"}, {"vpxTablesDir", "/t"}, {"vpxRomsDir", "/r"}});
    EXPECT_EQ(answer_text(sent.recorder->wait_answer()),
              error_text("invalid args `onProgress` for command `install_table`: " + c.error));
    // A refused value must not open a channel on the way to the error.
    EXPECT_TRUE(sent.recorder->channel_ids().empty());
  }
}

class FakeAppHandle : public AppHandle {
 public:
  Status emit(std::string_view, const Json&) override { return {}; }
  Status emit_to(std::string_view, std::string_view, const Json&) override { return {}; }
  Result<std::filesystem::path> folder(AppFolder) const override { return std::filesystem::path("/tmp"); }
};

TEST(CommandDispatchTest, CommandsThatTakeTheApplicationGetTheStoredHandle) {
  const auto app = std::make_shared<FakeAppHandle>();
  set_command_app_handle(app);
  for (const std::string name : {"install_tavrix", "reset_setup", "cached_color_dmd", "store_color_dmd", "boot_vpx",
                                 "start_solo_game", "stop_vpx_play"}) {
    SCOPED_TRACE(name);
    const auto table =
        one_command(name, [app](const CommandCall& call, Result<CommandWork> decoded) -> Result<CommandWork> {
          if (!decoded) return decoded;
          // Compares the pointers, so an equal but separate handle would not pass. It happens
          // while decoding, and the work merely reports the result as true or false.
          const bool same = call.app().value() == app;
          return CommandWork([same]() -> Result<Json> { return Json(same); });
        });
    EXPECT_EQ(answer_text(send(table, name, valid_args(command_case(name))).recorder->wait_answer()), "ok:true");
  }
  // The stored handle outlives this test, so it is cleared to keep the fake from reaching tests
  // that run later in the same process.
  set_command_app_handle(nullptr);
  EXPECT_EQ(command_app_handle(), nullptr);
}

}  // namespace
}  // namespace tavrix::lib
