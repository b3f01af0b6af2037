/*
 * Assembles the configuration the shell starts from: one main window, the product's identity and
 * update settings from build constants, and a permission set under each of two keys.
 * build_app_context passes the compiled-in front end to build_app_context_with, which does all the
 * assembly. The context stores only the address of the asset bundle, so the bundle must outlive
 * it.
 */
#include "app_context.hpp"

#include "build_settings.hpp"

namespace tavrix {
namespace assets {
// The extern matters: a const object at namespace scope has internal linkage without it, so this
// would not name the bundle defined elsewhere.
extern const AssetBundle kFrontend;
}  // namespace assets

namespace {

// The label is the same text as the key under which build_app_context_with files
// main_permissions(); change them together.
shell::WindowConfig main_window() {
  shell::WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = "Tavrix";
  window.width = 1366;
  window.height = 768;
  window.min_width = 1180;
  window.min_height = 700;
  window.visible = false;
  // With no system frame, moving, minimising and closing from the page rest on the window:
  // operations granted in main_permissions().
  window.decorations = false;
  window.shadow = true;
  window.center = false;
  window.focus = true;
  window.transparent = false;
  // The page's dark background (its body's), which its first frames show: the window shows
  // before the app is mounted and never shows another colour before them.
  window.background = "#101418";
  // The preferences the page's start reads (colours, language, console mode, the key).
  window.start_store = "app.json";
  window.drag_drop = true;
  window.zoom_hotkeys = false;
  window.use_https_scheme = false;
  window.autoplay_without_gesture = true;
  // Chromium honours only the last --disable-features switch, so another feature to turn off joins
  // this comma-separated list. The autoplay switch repeats autoplay_without_gesture above; keep
  // the two in step.
  window.additional_browser_args =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
  return window;
}

// Where the page downloads packages, NVRAM, Color DMD files and pictures, and the only
// files it may upload.
std::vector<std::string> transfer_folders() {
  // Used for both upload:download and upload:upload, so a folder added here opens in both
  // directions.
  return {"$TEMP/*", "$APPDATA/tmp/*", "$APPCACHE/media/*", "$APPCACHE/nvram/*", "$APPCACHE/colordmd/**"};
}

// Each name under scopes is also listed in operations, spelled the same; renaming one means
// renaming the other.
shell::PermissionSet main_permissions() {
  shell::PermissionSet set;
  set.operations = {
      "app:default",
      "deep-link:get_current",
      "dialog:message",
      "dialog:open",
      "dialog:save",
      "event:emit",
      "event:emit_to",
      "event:listen",
      "event:unlisten",
      "fs:exists",
      "fs:mkdir",
      "fs:open",
      "fs:read_file",
      "fs:remove",
      "fs:write",
      "fs:write_file",
      "image:default",
      "log:default",
      "menu:default",
      "opener:open_path",
      "opener:open_url",
      "opener:reveal_item_in_dir",
      "os:default",
      "os:hostname",
      "path:default",
      "positioner:default",
      "process:exit",
      "process:restart",
      "resources:close",
      "store:default",
      "tray:default",
      "updater:check",
      "updater:download",
      "updater:download_and_install",
      "updater:install",
      "upload:upload",
      "upload:download",
      "webview:default",
      "webview:create_webview",
      "webview:webview_show",
      "window:default",
      "window:center",
      "window:close",
      "window:create",
      "window:destroy",
      "window:minimize",
      "window:set_decorations",
      "window:set_fullscreen",
      "window:set_title",
      "window:show",
      "window:start_dragging",
      "window:toggle_maximize",
  };
  // Removal covers $TEMP and $APPDATA/tmp, which the write operations do not; both are download
  // folders. The mail address appears a second time with a wildcard so that a query, such as a
  // subject, matches too.
  set.scopes = {
      {"opener:open_path", {"$APPLOG", "$APPLOG/**"}},
      // Outside addresses open on the web only; the one mail address is the maker's contact.
      {"opener:open_url", {"http://*", "https://*", "mailto:contact@tavrix.app", "mailto:contact@tavrix.app?*"}},
      {"fs:read_file", {"$TEMP/*", "$APPCACHE/media/*"}},
      {"fs:exists", {"$APPCACHE/media/*", "$APPCACHE/nvram/*"}},
      {"fs:mkdir", {"$APPCACHE/media"}},
      {"fs:open", {"$APPCACHE/media/*"}},
      {"fs:write", {"$APPCACHE/media/*"}},
      {"fs:write_file", {"$APPCACHE/media/*"}},
      {"fs:remove", {"$TEMP/*", "$APPCACHE/media/*", "$APPDATA/tmp/*"}},
      {"upload:download", transfer_folders()},
      {"upload:upload", transfer_folders()},
      {"opener:reveal_item_in_dir", {"$APPLOG", "$APPLOG/**", "$APPDATA", "$APPDATA/**", "$APPCACHE", "$APPCACHE/**"}},
  };
  return set;
}

// Five operations and no scopes: no file, opener or transfer operation is granted here.
shell::PermissionSet game_window_permissions() {
  shell::PermissionSet set;
  set.operations = {"event:emit_to", "event:listen", "positioner:move_window", "positioner:move_window_constrained",
                    "positioner:set_tray_icon_state"};
  return set;
}

}  // namespace

// Do not pass a temporary: a const reference accepts one, and the context would keep its address
// after it is gone.
shell::AppContext build_app_context_with(const AssetBundle& assets) {
  shell::AppContext context;
  auto& config = context.config;
  config.product_name = std::string(build::kProductName);
  config.version = std::string(build::kVersion);
  config.identifier = std::string(build::kIdentifier);
  config.windows = {main_window()};
  config.deep_link_schemes = {"tavrix"};
  config.updater_endpoint = std::string(build::kUpdaterEndpoint);
  config.updater_public_key = std::string(build::kUpdaterPublicKey);
  config.asset_scope = {"$APPCACHE/media/**/*"};
  config.content_security_policy = std::string(build::kContentSecurityPolicy);
  config.freeze_prototype = false;
  // Builds that are not releases leave this restriction off.
  config.public_downloads_only = build::kRelease;
  context.assets = &assets;
  context.icons = {"icons/128x128.png", "icons/128x128@2x.png"};
  context.permissions = {{"main", main_permissions()}, {"game-window", game_window_permissions()}};
  return context;
}

// kFrontend lives as long as the program, so this context's asset pointer stays valid.
shell::AppContext build_app_context() {
  return build_app_context_with(assets::kFrontend);
}

}  // namespace tavrix
