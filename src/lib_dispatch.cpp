// The command table of the lib module.
#include "lib_dispatch.hpp"

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "core/opener_failure.hpp"
#include "core/panic.hpp"
#include "core/unicode_text.hpp"
#include "files/file_commands.hpp"
#include "files/file_util.hpp"
#include "gamepad/gamepad.hpp"
#include "launch/play_verify.hpp"
#include "launch/solo_launch.hpp"
#include "lib.hpp"
#include "overlay/discord_presence.hpp"
#include "overlay/overlay_win32.hpp"
#include "packages/install_tavrix.hpp"
#include "packages/nvram_install.hpp"
#include "packages/signature.hpp"
#include "packages/table_installer.hpp"
#include "runtime/runtime.hpp"
#include "session/play.hpp"
#include "session/vpx_session.hpp"
#include "shell/bridge.hpp"
#include "vpx/color_dmd.hpp"
#include "vpx/display_settings.hpp"
#include "vpx/displays.hpp"
#include "vpx/dmd_layout.hpp"
#include "vpx/reset_setup.hpp"
#include "vpx/settings.hpp"
#include "vpx/vpx.hpp"

namespace tavrix::lib {
namespace {

using Json = nlohmann::ordered_json;
using Mode = CommandMode;
using Text = std::string;
using OptText = std::optional<std::string>;
using OptBool = std::optional<bool>;
using OptIndex = std::optional<std::uint64_t>;
using Texts = std::vector<std::string>;
namespace args = command_args;

// Binds the taken arguments to the work, or gives the first argument's error in table order.
// The braced list takes them left to right; the decoders are pure, so taking the rest costs nothing.
template <class... Ts, class Work>
Result<CommandWork> with_args(std::tuple<Result<Ts>...> taken, Work work) {
  // Holds the error of the leftmost failed argument; later failures are dropped, so a call with
  // several bad arguments reports just one. With tablePath and vpxBaseDir both refused, boot_vpx
  // answers with the error for tablePath, provided the application handle was there.
  std::optional<std::string> error;
  const auto keep_first_error = [&](const auto& each) {
    if (!error && !each) error = each.error();
  };
  std::apply([&](const auto&... each) { (keep_first_error(each), ...); }, taken);
  if (error) return fail(std::move(*error));
  // The decoded arguments move into the closure, so nothing of the tuple is needed outside it.
  // Running the closure moves them on into work, so a CommandWork is good for one run; a second
  // would see moved-from values. Each dereference is valid because a failed argument has already
  // returned above.
  return CommandWork([taken = std::move(taken), work = std::move(work)]() mutable -> Result<Json> {
    return std::apply([&](auto&... each) -> Result<Json> { return work(std::move(*each)...); }, taken);
  });
}

template <class Work>
Result<CommandWork> no_args(Work work) {
  return with_args(std::tuple<>{}, std::move(work));
}

// A module's typed result as the answer.
template <class T>
Result<Json> as_json(Result<T> result) {
  // For modules that return a plain type: the error text passes through unchanged and the value is
  // converted by nlohmann::json, so T must be convertible to it.
  if (!result) return fail(std::move(result.error()));
  return Json(std::move(*result));
}

// The settings file as the page last saved it, or null.
nlohmann::json stored_settings(const AppHandlePtr& app) {
  // A null handle is treated like a folder that cannot be resolved: both give null settings.
  const auto data = app ? app->folder(AppFolder::AppData) : fail("no application");
  if (!data) return nullptr;
  std::ifstream in(*data / std::string(kSettingsFileName), std::ios::binary);
  // With exceptions turned off, a missing, unreadable or malformed file parses to a discarded
  // value, which is not an object. A valid file whose top level is an array or a number is turned
  // into null as well, so callers need to test for an object only.
  auto stored = nlohmann::json::parse(in, nullptr, false);
  return stored.is_object() ? stored : nullptr;
}

// The trimmed paths of these settings, each passed through pick (the path itself or its parent).
template <class Pick>
void add_stored_paths(const nlohmann::json& stored, std::initializer_list<const char*> keys,
                      std::vector<std::filesystem::path>& out, Pick pick) {
  if (!stored.is_object()) return;
  for (const char* key : keys) {
    const auto found = stored.find(key);
    if (found == stored.end() || !found->is_string()) continue;
    // Trimming comes first, so stray spaces around a saved path do not become part of it. For
    // instance " C:\VPX\VPinballX64.exe " with parent_folder adds C:\VPX, while a blank text gives
    // an empty path and adds nothing.
    const auto path = core::path_from_utf8(core::trim_white_space(found->get_ref<const std::string&>()));
    if (auto picked = pick(path); !picked.empty()) out.push_back(std::move(picked));
  }
}

// A bare file name such as setup.exe has no parent and gives an empty path, which add_stored_paths
// drops.
std::filesystem::path parent_folder(const std::filesystem::path& program) {
  return program.has_parent_path() ? program.parent_path() : std::filesystem::path();
}

// The folders of the VPX and VPinMAME set-up programs the settings file names, and the
// application's own folders, which the page can write to.
settings::ProgramFolders program_folders(const AppHandlePtr& app) {
  settings::ProgramFolders folders;
  if (!app) return folders;
  for (const auto which : {AppFolder::AppData, AppFolder::AppLocal, AppFolder::Temp}) {
    if (auto folder = app->folder(which)) folders.refused.push_back(*folder);
  }
  // Read from the file on each call, so a folder saved a moment ago counts for the next launch.
  // Both settings name a program, hence the parent folder.
  add_stored_paths(stored_settings(app), {"vpx_base_dir", "vpx_vpm_dir"}, folders.allowed, parent_folder);
  return folders;
}

// What the file manager may be asked to show: the folders the program works with. The opener's
// failure after it started reaches the page as an event.
settings::OpenableFolders openable_folders(const AppHandlePtr& app) {
  settings::OpenableFolders openable;
  if (!app) return openable;
  for (const auto which : {AppFolder::AppData, AppFolder::AppLocal, AppFolder::AppLog}) {
    if (auto folder = app->folder(which)) openable.folders.push_back(*folder);
  }
  const auto stored = stored_settings(app);
  // These two settings name programs, so their parent is taken; the tables and ROMs settings below
  // name folders and are used as they are.
  add_stored_paths(stored, {"vpx_base_dir", "vpx_vpm_dir"}, openable.folders, parent_folder);
  add_stored_paths(stored, {"vpx_tables_dir", "vpx_roms_dir"}, openable.folders,
                   [](const std::filesystem::path& folder) { return folder; });
  // Owns a copy of the handle, as the opener can fail after the command has already answered and
  // its other data is gone.
  openable.on_failure = [app](const std::string& folder, const std::string& error) {
    report_opener_failure(app, OpenedKind::Folder, folder, error);
  };
  return openable;
}

// One entry per command of commands.json. The inner lambda gets the decoded arguments and does
// the work.
CommandTable build_table() {
  using C = const CommandCall&;
  // An entry holds the name, the mode, the text put before a join failure, the decoder and, for
  // one command, its own answer to such a failure. The failure text is used for Blocking entries
  // only. The outer lambda decodes while the CommandCall exists; the inner one runs later, on
  // whichever thread the mode gives, so it must own or copy what it uses and never capture c.
  return {
      // Folder and text-file commands.
      {"is_directory_valid", Mode::Task, "",
       [](C c) {
         return with_args(std::tuple{c.args().text("directory")},
                          [](Text directory) { return as_json(vpx::is_directory_valid(directory)); });
       }},
      {"open_directory", Mode::Task, "",
       [](C c) {
         // The handle is captured instead of being listed as an argument, so a failure to get it
         // does not reject the call; openable_folders then returns an empty set. The folders are
         // worked out when the work runs, not while decoding.
         return with_args(std::tuple{c.args().text("path")}, [app = c.app().value_or(nullptr)](Text path) {
           return settings::open_directory(path, openable_folders(app));
         });
       }},
      {"write_text_file", Mode::Light, "",
       [](C c) {
         // The check is taken from the call during decoding and kept by value, because the
         // CommandCall is gone when the work runs.
         return with_args(std::tuple{c.args().text("path"), c.args().text("contents")},
                          [chosen = c.chosen_for_saving()](Text path, Text contents) {
                            return file_commands::write_text_file(path, contents, chosen);
                          });
       }},

      // Table installation and file verification.
      {"verify_package_signature_command", Mode::Blocking, "",
       [](C c) {
         return with_args(std::tuple{c.args().text("packagePath")},
                          [](Text path) { return signature::verify_package_signature_command(std::move(path)); });
       },
       // An interrupted check is a failed check, answered as a record.
       [](const std::string& join_text) { return signature::verification_interrupted_result(join_text); }},
      {"install_table", Mode::Blocking, "tâche d’installation interrompue : ",
       [](C c) {
         // The channel comes first, so a bad onProgress is reported ahead of any bad path. Both
         // callbacks hold their own copy of it and send on the same stream, where the JSON type
         // tells the two apart.
         return with_args(
             std::tuple{c.progress_channel("onProgress"), c.args().text("tablePath"), c.args().text("vpxTablesDir"),
                        c.args().text("vpxRomsDir"), c.args().text_or_null("vpxBaseDir")},
             [](shell::ProgressChannel progress, Text table, Text tables, Text roms, OptText base) {
               // Numbers are the percentage; a text says what the installation waits for.
               return table_installer::install_table([progress](std::uint32_t percent) { progress.send(percent); },
                                                     [progress](const std::string& text) { progress.send(text); },
                                                     std::move(table), std::move(tables), std::move(roms),
                                                     std::move(base));
             });
       }},
      {"get_file_md5", Mode::Blocking, "",
       [](C c) {
         return with_args(std::tuple{c.args().text("path")},
                          [](Text path) { return as_json(file_util::get_file_md5(std::move(path))); });
       }},
      {"verify_table_play_files_command", Mode::Blocking, "vérification des fichiers interrompue : ",
       [](C c) {
         // manifestFilesJson is passed on as raw text, so malformed JSON inside it shows up only
         // once the job runs, unlike the files list of uninstall_table, which is decoded before
         // the job starts.
         return with_args(
             std::tuple{c.args().text("manifestFilesJson"), c.args().text("romName"), c.args().text("vpxTablesDir"),
                        c.args().text("vpxRomsDir"), c.args().text_or_null("vpxBaseDir")},
             [](Text files_json, Text rom, Text tables, Text roms, OptText base) {
               return play_verify::verify_table_play_files_command(std::move(files_json), std::move(rom),
                                                                   std::move(tables), std::move(roms), std::move(base));
             });
       }},
      {"uninstall_table", Mode::Blocking, "uninstall task interrupted: ",
       [](C c) {
         // Entries that fail to decode reject the call before the pool job starts, so no file has
         // been removed yet.
         return with_args(
             std::tuple{c.args().required("files", args::decode_installed_file_entries), c.args().text("vpxTablesDir"),
                        c.args().text("vpxRomsDir"), c.args().text_or_null("vpxBaseDir")},
             [](std::vector<args::InstalledFileEntry> files, Text tables, Text roms, OptText base) {
               return table_installer::uninstall_table(std::move(files), std::move(tables), std::move(roms),
                                                       std::move(base));
             });
       }},
      {"install_nvram", Mode::Blocking, "tâche NVRAM interrompue : ",
       [](C c) {
         // Eight arguments, several of the same type in a row: the tuple, the lambda parameters
         // and the call below must keep one order, as the compiler cannot notice two swapped
         // texts. The five after romName may be null and reach the installer as empty optionals.
         return with_args(std::tuple{c.args().text("nvramPath"), c.args().text("vpxBaseDir"), c.args().text("romName"),
                                     c.args().boolean_or_null("keepSource"), c.args().text_or_null("cachePath"),
                                     c.args().text_or_null("emulator"), c.args().text_or_null("vpxExecutable"),
                                     c.args().text_or_null("nvramRelativePath")},
                          [](Text nvram, Text base, Text rom, OptBool keep, OptText cache, OptText emulator,
                             OptText executable, OptText relative) {
                            return table_installer::install_nvram(nvram, base, rom, keep, cache, emulator, executable,
                                                                  relative);
                          });
       }},
      {"get_framework_dll_versions", Mode::Task, "",
       [](C c) {
         return with_args(std::tuple{c.args().text("path"), c.args().text_list("files")}, [](Text path, Texts files) {
           return install_tavrix::get_framework_dll_versions(path, files);
         });
       }},
      {"install_tavrix", Mode::Blocking, "Installation task interrupted: ",
       [](C c) {
         return with_args(std::tuple{c.app(), c.args().text("path"), c.args().text("frameworkPath")},
                          [](AppHandlePtr app, Text path, Text framework) {
                            return install_tavrix::install_tavrix(app, path, framework);
                          });
       }},
      {"open_framework_directory", Mode::Task, "",
       [](C c) {
         return with_args(std::tuple{c.args().text("vpxBaseDir")}, [app = c.app().value_or(nullptr)](Text path) {
           return settings::open_framework_directory(path, openable_folders(app));
         });
       }},
      {"read_tavrix_version", Mode::Task, "",
       [](C c) {
         return with_args(std::tuple{c.args().text("path")},
                          [](Text path) { return install_tavrix::read_tavrix_version(path); });
       }},
      {"write_tavrix_version", Mode::Task, "",
       [](C c) {
         return with_args(std::tuple{c.args().text("path"), c.args().text("version")},
                          [](Text path, Text version) { return install_tavrix::write_tavrix_version(path, version); });
       }},
      {"reset_setup", Mode::Blocking, "Reset task interrupted: ",
       [](C c) {
         return with_args(std::tuple{c.app(), c.args().text_or_null("vpxBaseDir")},
                          [](AppHandlePtr app, OptText base) { return reset_setup::reset_setup(app, base); });
       }},

      // Emulator and display configuration.
      {"ensure_vpx_player_joystick_disabled", Mode::Blocking, "ensure_vpx_player_joystick_disabled task failed: ",
       [](C) { return no_args([] { return settings::ensure_vpx_player_joystick_disabled(); }); }},
      {"read_vpx_config_ini", Mode::Task, "",
       [](C) { return no_args([] { return settings::read_vpx_config_ini(); }); }},
      {"write_vpx_config_ini", Mode::Task, "",
       [](C c) {
         return with_args(std::tuple{c.args().text("config")},
                          [](Text config) { return settings::write_vpx_config_ini(config); });
       }},
      {"get_vpinmame_version", Mode::Task, "",
       [](C c) {
         return with_args(std::tuple{c.args().text("vpxVpmDir")},
                          [](Text dir) { return as_json(vpx::get_vpinmame_version(dir)); });
       }},
      {"launch_vpm_setup_executable", Mode::Task, "",
       [](C c) {
         return with_args(std::tuple{c.args().text("vpxVpmDir")},
                          [](Text dir) { return settings::launch_vpm_setup_executable(dir); });
       }},
      {"launch_vpx_executable", Mode::Task, "",
       [](C c) {
         // program_folders is built when the work runs and only from the settings file; the
         // directory sent by the page is passed separately and is added to neither list.
         return with_args(std::tuple{c.args().text("vpxBaseDir")}, [app = c.app().value_or(nullptr)](Text dir) {
           return settings::launch_vpx_executable(dir, program_folders(app));
         });
       }},
      {"test_vpx_installation", Mode::Task, "",
       [](C c) {
         // The order is base, tables, VPinMAME, ROMs, which differs from start_solo_game; all four
         // are texts, so a swap would compile unnoticed.
         return with_args(std::tuple{c.args().text("vpxBaseDir"), c.args().text("vpxTablesDir"),
                                     c.args().text("vpxVpmDir"), c.args().text("vpxRomsDir")},
                          [](Text base, Text tables, Text vpm, Text roms) {
                            return as_json(vpx::test_vpx_installation(base, tables, vpm, roms));
                          });
       }},
      {"list_available_screen_resolutions", Mode::Task, "",
       [](C) { return no_args([] { return settings::list_available_screen_resolutions(); }); }},
      {"list_available_video_modes", Mode::Task, "",
       [](C) { return no_args([] { return settings::list_available_video_modes(); }); }},
      {"list_displays", Mode::Task, "", [](C) { return no_args([] { return displays::list_displays(); }); }},
      {"get_dmd_geometry", Mode::Task, "",
       [](C c) {
         return with_args(std::tuple{c.args().index_or_null("display")},
                          [](OptIndex display) { return dmd_layout::get_dmd_geometry(display); });
       }},
      {"cached_color_dmd", Mode::Task, "",
       [](C c) {
         return with_args(std::tuple{c.app(), c.args().text("gameCode"), c.args().text("version"),
                                     c.args().required("format", args::decode_color_dmd_format)},
                          [](AppHandlePtr app, Text game, Text version, args::ColorDmdFormat format) {
                            return color_dmd::cached_color_dmd(app, game, version, format);
                          });
       }},
      {"store_color_dmd", Mode::Task, "",
       [](C c) {
         return with_args(std::tuple{c.app(), c.args().text("gameCode"), c.args().text("version"),
                                     c.args().required("format", args::decode_color_dmd_format),
                                     c.args().required("files", args::decode_downloaded_color_files)},
                          [](AppHandlePtr app, Text game, Text version, args::ColorDmdFormat format,
                             std::vector<args::DownloadedColorFile> files) {
                            return color_dmd::store_color_dmd(app, game, version, format, files);
                          });
       }},

      // Game session.
      {"boot_vpx", Mode::Blocking, "VPX task join error: ",
       [](C c) {
         // Blocking because the work lasts until VPX ends and so holds its thread for the whole
         // play. The window watch is left at its default.
         return with_args(std::tuple{c.app(), c.args().text("tablePath"), c.args().text("vpxBaseDir"),
                                     c.args().text("vpxTablesDir")},
                          [](AppHandlePtr app, Text table, Text base, Text tables) {
                            return solo_launch::boot_vpx(std::move(app), std::move(table), std::move(base),
                                                         std::move(tables));
                          });
       }},
      {"check_if_vpx_is_ready", Mode::Task, "",
       [](C) { return no_args([]() -> Result<Json> { return play::check_if_vpx_is_ready(); }); }},
      {"clear_ramdump_session", Mode::Light, "",
       [](C) {
         return no_args([]() -> Result<Json> {
           play::clear_ramdump_session();
           return nullptr;
         });
       }},
      {"probe_vpinmame_for_game_infos", Mode::Blocking, "VPM probe task failed: ",
       [](C) {
         // The explicit return type lets the error and the JSON reply leave through the same
         // lambda, as their types differ.
         return no_args([]() -> Result<Json> {
           auto reply = play::probe_vpinmame_for_game_infos();
           if (!reply) return fail(reply.error());
           return *reply;
         });
       }},
      {"set_ramdump_session", Mode::Light, "",
       [](C c) {
         // The view points into the lambda's own nonce, so it is valid only for the length of the
         // call. A null nonce is passed on as no value, not as an empty text.
         return with_args(std::tuple{c.args().text_or_null("nonce")}, [](OptText nonce) -> Result<Json> {
           return play::set_ramdump_session(nonce ? std::optional<std::string_view>(*nonce) : std::nullopt);
         });
       }},
      {"start_solo_game", Mode::Blocking, "start_solo_game task failed: ",
       [](C c) {
         const auto& a = c.args();
         // Thirteen arguments in the order start_solo_game declares them: seven texts after the
         // handle, then five that may be absent. Swapping two texts would still compile, so the
         // tuple, the parameters and the call must change together. Blocking because the launch
         // waits for the player window, up to 120 s by default.
         return with_args(
             std::tuple{c.app(), a.text("romCode"), a.text("tablePath"), a.text("vpxBaseDir"), a.text("vpxTablesDir"),
                        a.text("vpxRomsDir"), a.text("manifestFilesJson"), a.text("soloOverlayGameName"),
                        a.text_or_null("soloOverlayLine3"), a.boolean_or_null("skipInitialOverlay"),
                        a.text_or_null("vpxVpmDir"), a.optional("dmd", args::decode_dmd_launch_config),
                        a.optional("hudPosition", args::decode_anchor_position)},
             [](AppHandlePtr app, Text rom, Text table, Text base, Text tables, Text roms, Text manifest, Text name,
                OptText line3, OptBool skip, OptText vpm, std::optional<args::DmdLaunchConfig> dmd,
                std::optional<args::AnchorPosition> hud) {
               return solo_launch::start_solo_game(std::move(app), std::move(rom), std::move(table), std::move(base),
                                                   std::move(tables), std::move(roms), std::move(manifest),
                                                   std::move(name), std::move(line3), skip, std::move(vpm),
                                                   std::move(dmd), std::move(hud));
             });
       }},
      {"stop_vpx_play", Mode::Blocking, "stop_vpx_play task failed: ",
       [](C c) { return with_args(std::tuple{c.app()}, [](AppHandlePtr) { return session::stop_vpx_play(); }); }},

      // Gamepad input.
      {"get_gamepad_diagnostics", Mode::Light, "",
       [](C) { return no_args([] { return gamepad::get_gamepad_diagnostics(); }); }},
      {"list_connected_gamepads", Mode::Light, "",
       [](C) { return no_args([] { return gamepad::list_connected_gamepads(); }); }},
      {"reload_vpx_action_keys", Mode::Light, "",
       [](C) { return no_args([] { return gamepad::reload_vpx_action_keys_command(); }); }},
      {"sync_gamepad_mappings", Mode::Light, "",
       [](C c) {
         return with_args(std::tuple{c.args().required("mappings", args::decode_gamepad_mappings)},
                          [](args::GamepadMappings mappings) { return gamepad::sync_gamepad_mappings(mappings); });
       }},

      // Overlay HUD and presence.
      {"close_match_overlays", Mode::Task, "",
       [](C) { return no_args([] { return overlay::close_match_overlays_command(); }); }},
      {"set_discord_activity", Mode::Task, "",
       [](C c) {
         return with_args(
             std::tuple{c.args().required("payload", args::decode_discord_activity_payload)},
             [](args::DiscordActivityPayload payload) { return discord_presence::set_discord_activity(payload); });
       }},
      {"set_overlay_session_id", Mode::Task, "",
       [](C c) {
         return with_args(std::tuple{c.args().text_or_null("id")},
                          [](OptText id) { return overlay::set_overlay_session_id(id); });
       }},
      {"show_match_ingame_overlay", Mode::Task, "",
       [](C c) {
         // Takes the same arguments as update_match_ingame_overlay, so the two entries should
         // change together. urgentLine2 may be null; the three texts may not.
         return with_args(std::tuple{c.args().text("line1"), c.args().text("line2"), c.args().text("line3"),
                                     c.args().boolean_or_null("urgentLine2")},
                          [](Text line1, Text line2, Text line3, OptBool urgent) {
                            return overlay::show_match_ingame_overlay(line1, line2, line3, urgent);
                          });
       }},
      {"show_match_wait_overlay", Mode::Task, "",
       [](C c) {
         return with_args(
             std::tuple{c.args().text("line1"), c.args().text("line2"), c.args().text("line3")},
             [](Text line1, Text line2, Text line3) { return overlay::show_match_wait_overlay(line1, line2, line3); });
       }},
      {"update_match_ingame_overlay", Mode::Task, "",
       [](C c) {
         return with_args(std::tuple{c.args().text("line1"), c.args().text("line2"), c.args().text("line3"),
                                     c.args().boolean_or_null("urgentLine2")},
                          [](Text line1, Text line2, Text line3, OptBool urgent) {
                            return overlay::update_match_ingame_overlay(line1, line2, line3, urgent);
                          });
       }},
      {"update_match_wait_overlay", Mode::Task, "",
       [](C c) {
         return with_args(std::tuple{c.args().text("line1"), c.args().text("line2"), c.args().text("line3")},
                          [](Text line1, Text line2, Text line3) {
                            return overlay::update_match_wait_overlay(line1, line2, line3);
                          });
       }},
      {"update_solo_overlay", Mode::Task, "",
       [](C c) {
         // The table offers only an update for the solo overlay: it is opened by the launch,
         // through open_solo_overlay, and not by a command of its own.
         return with_args(
             std::tuple{c.args().text("line1"), c.args().text("line2"), c.args().text("line3")},
             [](Text line1, Text line2, Text line3) { return overlay::update_solo_overlay(line1, line2, line3); });
       }},

      // The anti-tamper report of the running session: a place in the table, no work yet.
      {"get_anti_tamper_report", Mode::Light, "",
       [](C) { return no_args([] { return Result<Json>(Json(nullptr)); }); }},
  };
}

// What a handled call keeps while it runs, wherever it runs.
struct PendingCall {
  std::string name;
  nlohmann::json args;
  bool bytes_payload = false;
  std::string window_label;
  shell::ResponderPtr responder;
  std::function<shell::ProgressChannel(std::uint64_t)> channels;
  AppHandlePtr app;
  shell::SaveChoiceCheck chosen_for_saving;
};

using Decode = std::function<Result<CommandWork>(const CommandCall&)>;

void answer(const shell::ResponderPtr& responder, Result<Json> result) {
  if (result) {
    responder->resolve(std::move(*result));
  } else {
    responder->reject(std::move(result.error()));
  }
}

// A throwing command is a bug: report it like a panicking job and answer with the same text.
std::string panic_answer() {
  // Has to run inside a catch block, since the text is taken from the exception being handled. The
  // message is reported before it is moved into the JoinError.
  auto message = core::current_exception_text();
  core::report_panic(core::current_thread_name(), message);
  return runtime::JoinError{runtime::JoinError::Kind::Panicked, std::move(message)}.text();
}

// The CommandCall exists only for the length of this function. The CommandWork returned outlives
// it, so decoders must not leave references to it in the work.
Result<CommandWork> decode_call(const Decode& decode, const PendingCall& call) {
  const CommandCall command_call(call.args, call.bytes_payload, call.name, call.app, call.channels,
                                 call.chosen_for_saving);
  return decode(command_call);
}

// Decodes and works on the current thread: the dispatching one for Light, a runtime task for Task.
// One try covers both steps, so a throw from either becomes a rejection and does not escape into
// the caller or the runtime.
void run_here(const Decode& decode, const PendingCall& call) {
  try {
    auto work = decode_call(decode, call);
    if (!work) return call.responder->reject(std::move(work.error()));
    answer(call.responder, (*work)());
  } catch (...) {
    call.responder->reject(panic_answer());
  }
}

// For decoding that threw or a job that ended without a result; an ordinary command error does not
// come here. With a join_answer the call resolves with that record, otherwise it is rejected: for
// uninstall_table the text is "uninstall task interrupted: " followed by the join text.
void answer_join_failure(const CommandSpec& spec, const PendingCall& call, const std::string& join_text) {
  if (spec.join_answer) return call.responder->resolve(spec.join_answer(join_text));
  call.responder->reject(spec.join_prefix + join_text);
}

void run_on_blocking_pool(const CommandSpec& spec, std::shared_ptr<PendingCall> call) {
  std::optional<Result<CommandWork>> work;
  try {
    work.emplace(decode_call(spec.decode, *call));
  } catch (...) {
    // A throw while decoding gets the answer of a failed job, prefix or record included, though no
    // job was started.
    answer_join_failure(spec, *call, panic_answer());
    return;
  }
  // Refused arguments are rejected with their own text, without the join prefix, and cost no pool
  // thread.
  if (!*work) return call->responder->reject(std::move(work->error()));
  // Two layers come back: the outer one fails when the job did not finish, the inner one carries
  // the command's own error. Only the outer failure gets the entry's join text. The callback owns
  // copies of call and spec, because this function may have returned long before the job ends.
  runtime::runtime().spawn_blocking<Result<Json>>(std::move(**work),
                                                  [call, spec](std::expected<Result<Json>, runtime::JoinError> done) {
                                                    if (!done)
                                                      return answer_join_failure(spec, *call, done.error().text());
                                                    answer(call->responder, std::move(*done));
                                                  });
}

std::mutex& app_mutex() {
  static std::mutex mutex;
  return mutex;
}

// To be touched only with app_mutex held, as set_command_app_handle and command_app_handle do.
AppHandlePtr& app_slot() {
  static AppHandlePtr app;
  return app;
}

}  // namespace

Result<shell::ProgressChannel> CommandCall::progress_channel(std::string_view key) const {
  return args_.required(key, [this](const nlohmann::json& value) -> Result<shell::ProgressChannel> {
    constexpr std::string_view kExpected = "a progress channel";
    const auto id = shell::parse_channel_reference(value);
    if (!id) {
      // A string that is no channel reference has the right type but the wrong content, so it gets
      // the invalid-value text; a number or an object gets the invalid-type text.
      const auto found = command_args::describe_found(value);
      if (value.is_string()) return fail(command_args::invalid_value_text(found, kExpected));
      return fail(command_args::invalid_type_text(found, kExpected));
    }
    // Without a channel maker the command still runs, with a default-constructed channel.
    if (!channels_) return shell::ProgressChannel();
    return channels_(*id);
  });
}

// Built at the first call and not changed after; C++ makes that first construction happen once
// even when threads race for it.
const CommandTable& command_table() {
  static const CommandTable table = build_table();
  return table;
}

// Takes the table as a parameter, so it can serve another table than the program's own. On an
// unknown name it returns false with the request untouched, as its members are moved out only
// after the look-up; once it returns true the request has been emptied.
bool dispatch_with(const CommandTable& table, shell::CommandRequest& request) {
  const auto spec =
      std::find_if(table.begin(), table.end(), [&](const CommandSpec& each) { return each.name == request.name; });
  if (spec == table.end()) return false;
  // From here on the call owns what it needs, and shared ownership keeps it alive across the task,
  // the pool job and its callback. The application handle is read once, now; a later change of the
  // stored handle does not reach this call.
  auto call = std::make_shared<PendingCall>(PendingCall{std::move(request.name), std::move(request.args),
                                                        request.bytes_payload, std::move(request.window_label),
                                                        std::move(request.responder), std::move(request.channel),
                                                        command_app_handle(), std::move(request.chosen_for_saving)});
  switch (spec->mode) {
    // Runs and answers before dispatch_with returns, on the caller's thread, so a Light command
    // must be short and must not wait.
    case CommandMode::Light:
      run_here(spec->decode, *call);
      break;
    case CommandMode::Task:
      runtime::runtime().spawn([decode = spec->decode, call] { run_here(decode, *call); });
      break;
    case CommandMode::Blocking:
      // Two hops: the runtime task decodes the arguments, then a pool thread does the work, so a
      // long job does not hold up the runtime's tasks. The whole spec is copied because its join
      // text or answer may be needed at the end.
      runtime::runtime().spawn([spec = *spec, call] { run_on_blocking_pool(spec, call); });
      break;
  }
  return true;
}

// true means the name was known and the call taken on, not that it succeeded; the outcome goes to
// the responder.
bool dispatch_command(shell::CommandRequest& request) {
  return dispatch_with(command_table(), request);
}

void set_command_app_handle(AppHandlePtr app) {
  std::lock_guard lock(app_mutex());
  app_slot() = std::move(app);
}

// Returns a copy, so the caller's handle stays valid without the lock. Null until
// set_command_app_handle has run.
AppHandlePtr command_app_handle() {
  std::lock_guard lock(app_mutex());
  return app_slot();
}

}  // namespace tavrix::lib
