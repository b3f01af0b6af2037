/*
 * Launches VPX for a solo game and brings the session to the point where the page has its game
 * info. launch_vpx_session takes the launch claim, validates, prepares settings, spawns VPX, waits
 * for its window, publishes the session, starts the helpers and then requests the game info. Its
 * steps go through LaunchDeps, so they can be replaced one by one. From the spawn on, each failure
 * path has to end VPX, and who clears the session depends on whether the end watcher runs.
 * boot_vpx is the plain route: start VPX and block until it exits.
 */
#include "launch/solo_launch.hpp"

#include <system_error>
#include <utility>

#include "core/unicode_text.hpp"
#include "gamepad/gamepad.hpp"
#include "launch/exit_combo.hpp"
#include "launch/play_verify.hpp"
#include "platform/child_process.hpp"
#include "platform/thread.hpp"
#include "vpx/dmd_layout.hpp"

namespace tavrix::solo_launch {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

void log_play(log::Level level, std::string_view text) {
  log::write(level, play::kPlayLogTarget, text);
}

// No entry, or one that cannot be read (a dangling link included).
bool has_entry(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

// What start_vpx needs, produced by check_vpx_start once the table and the executable have been
// found.
struct VpxStart {
  fs::path executable;
  fs::path working_dir;
  std::string table_file;
};

// The checks shared by the launch and boot_vpx.
Result<VpxStart> check_vpx_start(std::string_view table_file, std::string_view vpx_base_dir,
                                 std::string_view vpx_tables_dir) {
  // Checked before the join below, because joining an absolute path with / would discard the
  // tables folder.
  if (auto valid = table_installer::validate_relative_filename(table_file); !valid) return fail(valid.error());
  const fs::path table = core::path_from_utf8(vpx_tables_dir) / core::path_from_utf8(table_file);
  if (!has_entry(table)) return fail("Table file not found: " + core::path_to_utf8(table));
  const fs::path executable = core::path_from_utf8(vpx_base_dir);
  if (!has_entry(executable)) return fail("VPX executable not found: " + std::string(vpx_base_dir));
  // A bare file name has no parent folder to start VPX in.
  if (!executable.has_parent_path()) return fail("VPX executable has no parent directory");
  return VpxStart{executable, executable.parent_path(), std::string(table_file)};
}

std::shared_ptr<std::atomic<bool>> start_player_window_watcher(AppHandlePtr app,
                                                               std::shared_ptr<std::atomic<std::int64_t>> pid,
                                                               const WindowWatch& watch) {
  // Setting the returned flag to true ends the watcher at its next turn. It is shared, so either
  // side may finish first.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // The thread gets its own copies of app and watch, since it is detached and can outlive the
  // caller.
  auto thread = platform::spawn_named_thread("vpx-window-watch", 0, [app = std::move(app), flag, pid, watch] {
    wait_for_vpx_player_window(app, flag, pid, watch);
  });
  // Without its watcher the game still runs; only the page's window-ready event is missing.
  if (thread) thread->detach();
  return flag;
}

Result<std::shared_ptr<platform::ChildProcess>> start_vpx(const VpxStart& start,
                                                          const std::optional<fs::path>& dmd_ini) {
  platform::ChildLaunch launch;
  launch.program = start.executable;
  launch.args = vpx_arguments(start.table_file);
  launch.working_dir = start.working_dir;
  // Without an ini path the variable is not set by this launch.
  if (dmd_ini) launch.extra_env.emplace_back(std::string(kDmdConfigVariable), core::path_to_utf8(*dmd_ini));
  auto child = platform::ChildProcess::spawn(launch);
  if (!child) return fail("Failed to spawn VPX process: " + child.error());
  return child;
}

}  // namespace

PlayerWindowLookup desktop_player_window_lookup() {
  return [](std::int64_t pid) { return platform::find_window_of_process(play::kVpxPlayerWindowTitle, pid); };
}

// The table is passed relative to Tables/, so Foo.vpx becomes Tables/Foo.vpx, whereas
// check_vpx_start looks under vpx_tables_dir; both must mean the same folder.
std::vector<std::string> vpx_arguments(std::string_view table_file) {
  return {"-minimized", "-exit", "-play", "Tables/" + std::string(table_file)};
}

Result<session::VpxProcessPtr> spawn_vpx_process(AppHandlePtr app, std::string_view table_file,
                                                 std::string_view vpx_base_dir, std::string_view vpx_tables_dir,
                                                 const std::optional<fs::path>& dmd_ini, const WindowWatch& watch) {
  auto start = check_vpx_start(table_file, vpx_base_dir, vpx_tables_dir);
  if (!start) return fail(start.error());
  // The watcher starts before VPX and learns its pid once VPX runs.
  auto pid = std::make_shared<std::atomic<std::int64_t>>(0);
  auto watching = start_player_window_watcher(std::move(app), pid, watch);
  auto child = start_vpx(*start, dmd_ini);
  if (!child) {
    // No pid will ever arrive, so the watcher is told to stop instead of using up its attempts.
    watching->store(true);
    return fail(child.error());
  }
  // On success the stop flag is simply dropped: the watcher ends when it sees the window, when VPX
  // ends or when its attempts run out.
  pid->store((*child)->pid());
  return session::vpx_process_of(std::move(*child));
}

// Polls until the window exists, VPX is gone or the limit is reached. The order of the tests
// matters: the limit comes first, so a zero limit fails at once, and the window comes before the
// process, so a window seen in the same turn wins over a process that has just ended.
Status wait_for_player_window(std::chrono::nanoseconds limit, const std::function<bool()>& running,
                              const std::function<bool()>& window_exists, const WindowWatch& watch) {
  const auto first = watch.clock->now();
  for (;;) {
    if (watch.clock->now() - first >= limit) return fail(std::string(kWindowLateText));
    if (window_exists()) return {};
    if (!running()) return fail(std::string(kClosedEarlyText));
    watch.clock->sleep_for(watch.pause);
  }
}

void wait_for_vpx_player_window(AppHandlePtr app, std::shared_ptr<std::atomic<bool>> flag,
                                std::shared_ptr<std::atomic<std::int64_t>> child_pid, WindowWatch watch) {
  // Turns spent waiting for the pid count as attempts too, so the total time is bounded by
  // attempts times pause, plus the calls themselves.
  for (int attempt = 0; attempt < watch.watcher_attempts && !flag->load(); ++attempt) {
    const auto pid = child_pid->load();
    if (pid > 0) {
      // A VPX that has ended shows no window: watching on would only poll the desktop for minutes.
      if (!watch.running(pid)) return;
      // Needs a visible window, unlike the launch's own wait, which accepts one that merely
      // exists. The event is sent at most once, because the watcher returns right after it.
      if (const auto window = watch.lookup(pid); window && window->visible) {
        // Nobody may listen; a failed send changes nothing.
        (void)app->emit_to(kGameWindow, kPlayerWindowReadyEvent, nullptr);
        return;
      }
    }
    watch.clock->sleep_for(watch.pause);
  }
}

// Blocks the calling thread for as long as VPX runs. It takes no launch claim and publishes no
// session, so the stop and overlay steps of launch_vpx_session do not apply to it.
Result<Json> boot_vpx(AppHandlePtr app, std::string table_path, std::string vpx_base_dir, std::string vpx_tables_dir,
                      const WindowWatch& watch) {
  auto start = check_vpx_start(table_path, vpx_base_dir, vpx_tables_dir);
  if (!start) return fail(start.error());
  auto pid = std::make_shared<std::atomic<std::int64_t>>(0);
  auto flag = start_player_window_watcher(std::move(app), pid, watch);
  auto child = start_vpx(*start, std::nullopt);
  if (!child) {
    flag->store(true);
    return fail(child.error());
  }
  pid->store((*child)->pid());
  auto waited = (*child)->wait_exited();
  if (!waited) return fail("Failed to wait for VPX process: " + waited.error());
  // Ends a watcher that never saw a window before VPX exited.
  flag->store(true);
  (*child)->reap();
  return nullptr;
}

std::string quoted_name_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    // Dumping as JSON adds the quotes and escapes special characters; two names give ["a", "b"]
    // and an empty list gives [].
    out += Json(names[i]).dump();
  }
  return out + "]";
}

// Binds the steps to the real implementations. The lambdas that need watch hold a copy, because
// they are kept in the returned struct after the reference may be gone.
LaunchDeps default_launch_deps(const WindowWatch& watch) {
  LaunchDeps deps;
  deps.store_hud_anchor = [](AppHandlePtr app, std::optional<command_args::AnchorPosition> anchor) {
    overlay::store_hud_anchor(std::move(app), anchor);
  };
  deps.validate_relative_filename = [](std::string_view name) {
    return table_installer::validate_relative_filename(name);
  };
  // Uses the decoder itself rather than play_verify::parse_manifest_files, which adds the same
  // error prefix that launch_vpx_session puts in front; going through it would repeat the prefix.
  deps.parse_manifest_files = [](std::string_view text) { return command_args::decode_installed_files_json(text); };
  deps.install_dirs_from_args = [](std::string_view tables, std::string_view roms,
                                   std::optional<std::string_view> base) {
    return table_installer::install_dirs_from_args(tables, roms, base);
  };
  deps.verify_installed_files = [](const std::vector<command_args::InstalledFileEntry>& files, std::string_view rom,
                                   const table_installer::InstallDirs& dirs) {
    return play_verify::verify_installed_files(files, rom, dirs);
  };
  deps.disable_vpx_joystick_keys = [] { return settings::disable_vpx_joystick_keys(); };
  deps.write_dmd_device_ini = [](std::string_view vpm, std::string_view rom,
                                 const command_args::DmdLaunchConfig& config) {
    return dmd_layout::write_dmd_device_ini(vpm, rom, config);
  };
  deps.spawn_vpx_process = [watch](AppHandlePtr app, std::string_view table, std::string_view exe,
                                   std::string_view tables, const std::optional<fs::path>& ini) {
    return spawn_vpx_process(std::move(app), table, exe, tables, ini, watch);
  };
  deps.wait_for_player_window = [watch](std::chrono::nanoseconds limit, const std::function<bool()>& running,
                                        std::int64_t pid) {
    // Any window of the process is enough here, visible or not. The references captured by the
    // inner lambda are fine because the wait finishes before this call returns.
    return wait_for_player_window(
        limit, running, [&] { return watch.lookup(pid).has_value(); }, watch);
  };
  deps.check_vpx_play_area = [] { dmd_layout::check_vpx_play_area(); };
  deps.reload_vpx_action_keys = [] { return gamepad::reload_vpx_action_keys(); };
  deps.open_solo_overlay = [](std::string name, std::string line3) {
    auto hud = overlay::new_solo_overlay(std::move(name), std::move(line3));
    // Taken before hud is moved into its thread; the slot is what the end watcher later receives.
    auto hud_slot = overlay::window_slot(hud);
    overlay::start_solo_overlay_thread(std::move(hud));
    return hud_slot;
  };
  deps.start_exit_combo = [](play::StopFlag stop) { exit_combo::start_exit_combo(std::move(stop)); };
  deps.start_end_watcher = [](AppHandlePtr app, session::VpxSessionPtr vpx, overlay::WindowSlotPtr hud) {
    return session::start_solo_end_watcher(std::move(app), std::move(vpx), std::move(hud));
  };
  deps.kill_vpx_session = [] { return session::kill_vpx_session(); };
  deps.request_gameinfo = [](const play::LivenessCheck& alive) {
    return play::vpm_request_gameinfo(alive, play::default_vpm_context());
  };
  // A relay that cannot start is only logged, so the game goes on without it. A started one is
  // detached and has the stop flag to end on.
  deps.start_ramdump_relay = [](play::VpmPipe pipe, play::StopFlag stop, AppHandlePtr app) {
    auto relay = play::start_ramdump_relay(std::move(pipe), std::move(stop), std::move(app));
    if (relay) {
      relay->detach();
    } else {
      log_play(log::Level::Warn, "RAMDUMP: relay thread not started: " + relay.error());
    }
  };
  deps.log = log_play;
  return deps;
}

Result<Json> launch_vpx_session(AppHandlePtr app, LaunchArgs args, const LaunchDeps& deps) {
  // Held until the job ends, so a second launch cannot start between the check and publishing.
  auto claim = session::claim_launch();
  // Refused before anything is stored or changed, so a second launch leaves the first one's
  // overlay position alone.
  if (!claim) return fail(std::string(session::kAlreadyRunningText));

  deps.store_hud_anchor(app, args.hud_position);
  if (auto valid = deps.validate_relative_filename(args.table_path); !valid) return fail(valid.error());
  auto files = deps.parse_manifest_files(args.manifest_files_json);
  if (!files) return fail("Invalid manifest files JSON: " + files.error());
  const auto dirs = deps.install_dirs_from_args(args.vpx_tables_dir, args.vpx_roms_dir, args.vpx_base_dir);
  if (auto verified = deps.verify_installed_files(*files, args.rom_code, dirs); !verified) {
    return fail(verified.error());
  }

  // The name and the third line are checked before the joystick settings are touched, so a blank
  // name fails without side effects on VPX.
  const std::string game_name(core::trim_white_space(args.solo_overlay_game_name));
  if (game_name.empty()) return fail(std::string(kEmptyGameNameText));
  std::string line3(kDefaultLine3);
  if (args.solo_overlay_line3) {
    const auto trimmed = core::trim_white_space(*args.solo_overlay_line3);
    // A third line that is absent or only white space keeps the default.
    if (!trimmed.empty()) line3 = std::string(trimmed);
  }

  // Has to happen before the spawn, as the settings are reset for the VPX that is about to start.
  auto joystick = deps.disable_vpx_joystick_keys();
  if (!joystick) return fail("Failed to ensure VPX joystick config: " + joystick.error());
  if (joystick->changed) {
    deps.log(log::Level::Info,
             "[play] VPX joystick settings reset to 0 before launch: " + quoted_name_list(joystick->fixed_keys));
  }

  std::optional<fs::path> dmd_ini;
  // Needs both the VPM folder and a DMD configuration; otherwise dmd_ini stays empty and VPX
  // starts without that variable.
  if (args.vpx_vpm_dir && args.dmd) dmd_ini = deps.write_dmd_device_ini(*args.vpx_vpm_dir, args.rom_code, *args.dmd);

  // A stop before publishing reaches the launch through its claim.
  if (claim->stop_asked()) return fail(std::string(kLaunchStoppedText));
  auto spawned = deps.spawn_vpx_process(app, args.table_path, args.vpx_base_dir, args.vpx_tables_dir, dmd_ini);
  if (!spawned) return fail(spawned.error());
  session::VpxProcessPtr process = std::move(*spawned);

  // A requested stop is presented as VPX no longer running, which makes the window wait return at
  // its next turn instead of lasting until its limit.
  const auto running = [&process, &claim] { return process->running() && !claim->stop_asked(); };
  if (auto shown = deps.wait_for_player_window(deps.player_window_limit, running, process->pid()); !shown) {
    // Its tree, as every other end: a helper started before the window would outlive VPX.
    (void)session::end_vpx(*process);
    process->release();
    // The wait reports an early close in the case of a stop as well, so the claim is asked again
    // to pick the right text.
    return fail(claim->stop_asked() ? std::string(kLaunchStoppedText) : shown.error());
  }

  deps.log(log::Level::Info, "[play] VPX player window appeared");
  deps.check_vpx_play_area();
  // A missing key mapping costs only gamepad keys, so it is a warning and the launch continues.
  if (auto keys = deps.reload_vpx_action_keys(); !keys) {
    deps.log(log::Level::Warn, "Failed to load VPX keyboard mapping for gamepad: " + keys.error());
  }

  overlay::WindowSlotPtr hud;
  // An absent option means the overlay is shown. When it is skipped, hud stays null and is passed
  // on as such.
  if (!args.skip_initial_overlay.value_or(false)) hud = deps.open_solo_overlay(game_name, line3);

  auto vpx = session::make_vpx_session(process);
  // One flag shared by the exit combo, the game info request and the relay, so a single stop
  // reaches all three.
  const play::StopFlag stop = vpx->stop;
  // From here on a stop can find the session itself; before this it had to go through the claim.
  // Publishing also precedes the helpers, so the end watcher is started on a session that is
  // already registered.
  session::publish_vpx_session(vpx);
  deps.start_exit_combo(stop);
  // Once this succeeds, the failure paths below just kill the session and leave clearing it to the
  // watcher.
  if (auto watching = deps.start_end_watcher(app, vpx, hud); !watching) {
    (void)deps.kill_vpx_session();
    // No watcher will clear this session: left published, it would refuse every later launch.
    session::clear_vpx_session(vpx);
    return fail(watching.error());
  }
  if (auto sent = app->emit_to(play::kMainWindow, kVpxReadyEvent, nullptr); !sent) {
    (void)deps.kill_vpx_session();
    return fail("emit VPX_READY: " + sent.error());
  }
  // A stop that found no session yet came before publishing. Told after VPX_READY, the page
  // knows a VPX_SOLO_ENDED will follow.
  if (claim->stop_asked()) {
    (void)deps.kill_vpx_session();
    return fail(std::string(kLaunchStoppedText));
  }

  // The request gives up when the stop flag is raised, so ending the game also ends this wait.
  auto info = deps.request_gameinfo([stop] { return !stop->load(); });
  if (!info) {
    (void)deps.kill_vpx_session();
    return fail(info.error());
  }
  // If the send fails, the inner block closes the pipe before VPX is killed, rather than at the
  // end of the function.
  if (auto sent = app->emit_to(play::kMainWindow, kVpxGameinfoEvent, Json(info->reply)); !sent) {
    { auto closed = std::move(info->pipe); }
    (void)deps.kill_vpx_session();
    return fail("emit VPX_GAMEINFO: " + sent.error());
  }
  deps.log(log::Level::Info, "GAMEINFO: " + info->reply);
  // The pipe passes to the relay and must not be used here afterwards. info->reply is logged
  // before this point and is not affected by the move.
  deps.start_ramdump_relay(std::move(info->pipe), stop, app);
  return nullptr;
}

// Packs the command's arguments into LaunchArgs and runs the launch with the real steps. The
// braces fill the members by position, so their order must match the struct's; several neighbours
// are strings, and a swap would still compile.
Result<Json> start_solo_game(AppHandlePtr app, std::string rom_code, std::string table_path, std::string vpx_base_dir,
                             std::string vpx_tables_dir, std::string vpx_roms_dir, std::string manifest_files_json,
                             std::string solo_overlay_game_name, std::optional<std::string> solo_overlay_line3,
                             std::optional<bool> skip_initial_overlay, std::optional<std::string> vpx_vpm_dir,
                             std::optional<command_args::DmdLaunchConfig> dmd,
                             std::optional<command_args::AnchorPosition> hud_position) {
  LaunchArgs args{std::move(rom_code),
                  std::move(table_path),
                  std::move(vpx_base_dir),
                  std::move(vpx_tables_dir),
                  std::move(vpx_roms_dir),
                  std::move(manifest_files_json),
                  std::move(solo_overlay_game_name),
                  std::move(solo_overlay_line3),
                  skip_initial_overlay,
                  std::move(vpx_vpm_dir),
                  std::move(dmd),
                  std::move(hud_position)};
  return launch_vpx_session(std::move(app), std::move(args), default_launch_deps());
}

}  // namespace tavrix::solo_launch
