// Starting VPX on a table: the solo launch (start_solo_game), the bare play (boot_vpx), the
// VPX process start and the watch for its player window.
//
// The launch runs on one blocking-pool thread and holds no lock of its own across steps; the
// threads it starts (player-window watcher, solo HUD, exit combo, end watcher, snapshot relay)
// get shared references only and are never joined.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "args/command_args.hpp"
#include "core/app_handle.hpp"
#include "core/log.hpp"
#include "core/result.hpp"
#include "overlay/overlay_win32.hpp"
#include "packages/table_installer.hpp"
#include "platform/pipe.hpp"
#include "platform/windows.hpp"
#include "session/play.hpp"
#include "session/vpx_session.hpp"
#include "vpx/settings.hpp"

namespace tavrix::solo_launch {

inline constexpr std::string_view kVpxReadyEvent = "VPX_READY";
inline constexpr std::string_view kVpxGameinfoEvent = "VPX_GAMEINFO";
inline constexpr std::string_view kPlayerWindowReadyEvent = "vpx-player-window-ready";
inline constexpr std::string_view kGameWindow = "game-window";
inline constexpr std::string_view kWindowLateText = "VPX player window did not appear in time";
inline constexpr std::string_view kClosedEarlyText = "VPX s'est fermé avant d'afficher la table";
inline constexpr std::string_view kLaunchStoppedText = "VPX launch stopped before its table showed";
inline constexpr std::string_view kEmptyGameNameText = "solo_overlay_game_name must not be empty";
inline constexpr std::string_view kDefaultLine3 = "—";
inline constexpr std::string_view kDmdConfigVariable = "DMDDEVICE_CONFIG";
inline constexpr std::string_view kVpxExecutableName = "VPinballX64.exe";
inline constexpr auto kPlayerWindowLimit = std::chrono::seconds(120);

// The player window of process pid or of one of its descendants, or none.
using PlayerWindowLookup = std::function<std::optional<platform::TopLevelWindow>(std::int64_t pid)>;
PlayerWindowLookup desktop_player_window_lookup();

// How the player window is watched for: the look-up, whether VPX still runs, the clock of the
// waits, the attempts.
struct WindowWatch {
  PlayerWindowLookup lookup = desktop_player_window_lookup();
  std::function<bool(std::int64_t pid)> running = platform::process_running;
  std::shared_ptr<play::VpmClock> clock = play::steady_vpm_clock();
  int watcher_attempts = 1200;
  std::chrono::milliseconds pause = std::chrono::milliseconds(100);
};

// The VPX command line after the program: -minimized -exit -play Tables/<table>.
std::vector<std::string> vpx_arguments(std::string_view table_file);

// Starts VPX in its own folder on the table (with DMDDEVICE_CONFIG when an ini is given),
// its player-window watcher first. Fails with the table name's text, "Table file not found: ",
// "VPX executable not found: ", "VPX executable has no parent directory" or
// "Failed to spawn VPX process: ".
Result<session::VpxProcessPtr> spawn_vpx_process(AppHandlePtr app, std::string_view table_file,
                                                 std::string_view vpx_base_dir, std::string_view vpx_tables_dir,
                                                 const std::optional<std::filesystem::path>& dmd_ini,
                                                 const WindowWatch& watch = {});

// Attempts every pause until the window exists (shown or not), VPX has gone, or the limit.
Status wait_for_player_window(std::chrono::nanoseconds limit, const std::function<bool()>& running,
                              const std::function<bool()>& window_exists, const WindowWatch& watch = {});

// The watcher's body: sends vpx-player-window-ready to "game-window" once the window of the
// process in child_pid (0 until it is known) is shown; ends after the attempts, on the flag, or
// once that process has ended.
void wait_for_vpx_player_window(AppHandlePtr app, std::shared_ptr<std::atomic<bool>> flag,
                                std::shared_ptr<std::atomic<std::int64_t>> child_pid, WindowWatch watch);

// The command boot_vpx: plays the table once and waits for VPX to end.
Result<nlohmann::ordered_json> boot_vpx(AppHandlePtr app, std::string table_path, std::string vpx_base_dir,
                                        std::string vpx_tables_dir, const WindowWatch& watch = {});

struct LaunchArgs {
  std::string rom_code;
  std::string table_path;
  std::string vpx_base_dir;
  std::string vpx_tables_dir;
  std::string vpx_roms_dir;
  std::string manifest_files_json;
  std::string solo_overlay_game_name;
  std::optional<std::string> solo_overlay_line3;
  std::optional<bool> skip_initial_overlay;
  std::optional<std::string> vpx_vpm_dir;
  std::optional<command_args::DmdLaunchConfig> dmd;
  std::optional<command_args::AnchorPosition> hud_position;
};

// The launch's collaborators, in the order it calls them; the defaults are the real modules.
struct LaunchDeps {
  std::function<void(AppHandlePtr, std::optional<command_args::AnchorPosition>)> store_hud_anchor;
  std::function<Status(std::string_view)> validate_relative_filename;
  std::function<Result<std::vector<command_args::InstalledFileEntry>>(std::string_view)> parse_manifest_files;
  std::function<table_installer::InstallDirs(std::string_view, std::string_view, std::optional<std::string_view>)>
      install_dirs_from_args;
  std::function<Status(const std::vector<command_args::InstalledFileEntry>&, std::string_view,
                       const table_installer::InstallDirs&)>
      verify_installed_files;
  std::function<Result<settings::JoystickFixResult>()> disable_vpx_joystick_keys;
  std::function<std::optional<std::filesystem::path>(std::string_view, std::string_view,
                                                     const command_args::DmdLaunchConfig&)>
      write_dmd_device_ini;
  std::function<Result<session::VpxProcessPtr>(AppHandlePtr, std::string_view table, std::string_view exe,
                                               std::string_view tables_dir,
                                               const std::optional<std::filesystem::path>&)>
      spawn_vpx_process;
  // The window wait for the started process (pid), with its running check.
  std::function<Status(std::chrono::nanoseconds, const std::function<bool()>&, std::int64_t pid)>
      wait_for_player_window;
  std::function<void()> check_vpx_play_area;
  std::function<Status()> reload_vpx_action_keys;
  // Builds the solo HUD, starts its window thread and answers its window slot.
  std::function<overlay::WindowSlotPtr(std::string game_name, std::string line3)> open_solo_overlay;
  std::function<void(play::StopFlag)> start_exit_combo;
  std::function<Status(AppHandlePtr, session::VpxSessionPtr, overlay::WindowSlotPtr)> start_end_watcher;
  std::function<Result<bool>()> kill_vpx_session;
  std::function<Result<play::GameInfo>(const play::LivenessCheck&)> request_gameinfo;
  std::function<void(play::VpmPipe, play::StopFlag, AppHandlePtr)> start_ramdump_relay;
  std::function<void(log::Level, std::string_view)> log;
  std::chrono::nanoseconds player_window_limit = kPlayerWindowLimit;
};
// The real collaborators; the window waits use watch.
LaunchDeps default_launch_deps(const WindowWatch& watch = {});

// The job of start_solo_game: null once VPX plays and the snapshot relay runs, or one text.
Result<nlohmann::ordered_json> launch_vpx_session(AppHandlePtr app, LaunchArgs args, const LaunchDeps& deps);

// The command start_solo_game with its decoded arguments, in the table's order.
Result<nlohmann::ordered_json> start_solo_game(
    AppHandlePtr app, std::string rom_code, std::string table_path, std::string vpx_base_dir,
    std::string vpx_tables_dir, std::string vpx_roms_dir, std::string manifest_files_json,
    std::string solo_overlay_game_name, std::optional<std::string> solo_overlay_line3,
    std::optional<bool> skip_initial_overlay, std::optional<std::string> vpx_vpm_dir,
    std::optional<command_args::DmdLaunchConfig> dmd, std::optional<command_args::AnchorPosition> hud_position);

// "[\"A\", \"B\"]": the names of the reset joystick keys as the launch logs them.
std::string quoted_name_list(const std::vector<std::string>& names);

}  // namespace tavrix::solo_launch
