// The compiled-in application configuration the shell builds its windows and checks from.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/embedded_assets.hpp"

namespace tavrix::shell {

struct WindowConfig {
  std::string label;
  std::string url = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool center = false;
  bool focus = true;
  bool transparent = false;
  // What the window shows before the page first paints ("#rrggbb"); empty keeps the toolkit's.
  std::string background;
  // A store file (as the page names it, e.g. "app.json") whose entries the page finds at
  // document start, so its first reads need no call; empty gives none.
  std::string start_store;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool use_https_scheme = false;
  // Media may play without a prior user gesture (the only webview argument with a WebKit equivalent).
  bool autoplay_without_gesture = false;
  std::string additional_browser_args;
};

// What one window's page may call. Operations are "<plugin>:<op>"; "<plugin>:default" grants
// the plug-in's own default set. Scoped operations list the path patterns they accept
// ($TEMP, $APPDATA, $APPCACHE and $APPLOG expand to the application folders).
struct PermissionSet {
  std::set<std::string> operations;
  std::map<std::string, std::vector<std::string>> scopes;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::vector<std::string> deep_link_schemes;
  std::string updater_endpoint;
  std::string updater_public_key;
  // Files the page may show through the media scheme.
  std::vector<std::string> asset_scope;
  // Sent with every document the app scheme serves; empty sends none.
  std::string content_security_policy;
  bool freeze_prototype = false;
  // A release build's page downloads use https and public addresses only; a test build's may
  // also use plain http on this machine.
  bool public_downloads_only = false;
};

struct AppContext {
  AppConfig config;
  const AssetBundle* assets = nullptr;
  std::vector<std::string> icons;
  std::map<std::string, PermissionSet> permissions;  // by window label
};

}  // namespace tavrix::shell
