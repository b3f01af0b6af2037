// Self-update: manifest check, download, signature check, install.
//
// The endpoint and the minisign public key come from the application configuration. The
// endpoint answers a manifest of our own:
//   {"version": "3.1.0", "notes": "...", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "...", "size": 123}}}
// where `signature` is the minisign signature file's text (or that text in Base64) and `size`
// is optional. Plain http is accepted only for the local machine, on every redirect hop too.
//
// check {timeout? (ms), headers?} answers null when the manifest's version is not newer than
//   the running one, else {rid, currentVersion, version, date, body, rawJson, staged,
//   appliesOnRestart}; the headers go to the endpoint only. `staged` is true when the staged
//   file's record names this release (its version, and a digest this offer's signature
//   covers); the check does not read the staged file. download and install then neither fetch
//   nor write it again; install reads it and fails when it no longer passes the check. `appliesOnRestart` is false:
//   nothing in this build applies a staged file, so a restart runs the current version.
// download {rid, onEvent?} fetches the update into memory and verifies its signature; the
//   channel receives {event: "Started", data: {contentLength}}, then {event: "Progress",
//   data: {chunkLength}} (at most every 100 ms), then {event: "Finished"}. Answers null.
// install {rid} checks the downloaded bytes again and writes exactly those bytes atomically
//   to <app data>/updates/tavrix-update.bin (the stand-in for replacing the program); the
//   page restarts the program afterwards. Answers null.
// download_and_install {rid, onEvent?} does both.
// The signature's trusted comment names the release it was made for, as tab-separated
// name:value fields: "timestamp:<unix time>\tfile:<name>\tversion:<version>\tplatform:<key>";
// the version must be the manifest's, the platform this build's. Other fields are ignored.
// A missing or unusable public key, an unsigned update, a signature of another key, a
// malformed or truncated signature, an altered trusted comment, altered bytes, bytes signed
// for another version or platform, or a version not newer than the running one refuse the
// update with an "update refused: ..." text, and nothing is written.
// An rid belongs to the window whose page asked for the check.
#pragma once

#include <memory>
#include <string_view>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kUpdaterPluginName = "updater";

// Where install stages the update, under the app data folder.
inline constexpr std::string_view kStagedUpdateFolder = "updates";
inline constexpr std::string_view kStagedUpdateFile = "tavrix-update.bin";
// Beside it, the version, length and BLAKE2b-512 digest of what was staged.
inline constexpr std::string_view kStagedUpdateRecord = "tavrix-update.json";

// The manifest's platform key of this build, such as "linux-x86_64".
std::string_view update_platform();

// Semantic-version order of a and b (-1, 0 or 1); a leading "v" and build metadata are
// allowed. Fails on a text that is not MAJOR.MINOR.PATCH[-prerelease][+build].
Result<int> compare_versions(std::string_view a, std::string_view b);

std::unique_ptr<Plugin> make_updater_plugin();

}  // namespace tavrix::shell
