/*
 * Answers the updater commands: it checks a manifest, downloads a release, stages it on disk, or
 * does the last two in one go. A check keeps a newer offer in a table under the window's label and
 * returns its id, which the later commands pass back. Downloaded bytes stay in memory until their
 * signature and signed comment pass; installing writes them beside a small record that lets a
 * later check recognise them. The work runs in blocking tasks that share the table, and each
 * offer's busy flag admits one step at a time. A separate install needs an earlier download of the
 * same offer, unless the release is already staged.
 */
#include "shell/updater_plugin.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "core/guarded.hpp"
#include "core/log.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"
#include "platform/folders.hpp"
#include "runtime/runtime.hpp"
#include "shell/http_client.hpp"
#include "shell/minisign.hpp"
#include "shell/resource_table.hpp"
#include "shell/transfer_args.hpp"

namespace tavrix::shell {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kLogTarget = "tavrix_desktop_lib::shell";
// Also limits the staged record's size in read_staged_record.
constexpr std::uint64_t kMaxManifest = 1024 * 1024;
// The download is collected whole in memory, so this bounds that buffer, and likewise the staged
// file when confirm_staged reads it back.
constexpr std::uint64_t kMaxUpdate = 512ull * 1024 * 1024;
constexpr std::chrono::milliseconds kDefaultCheckTimeout{30000};
constexpr std::size_t kMaxUpdatesPerWindow = 8;

// The reason may quote text from the signature's comment or the manifest, so it is made valid
// UTF-8 before it goes into an answer.
std::string refused(std::string_view why) {
  return "update refused: " + http::to_valid_utf8(why);
}

// A copy of the configuration, made for each command by settings_of, so that a blocking task needs
// no reference to the App.
struct Settings {
  std::string endpoint;
  std::string public_key;
  std::string current_version;
  std::string user_agent;
  fs::path app_data;
};

// The state that steps on the same offer share; it is read and written only under the lock of
// PendingUpdate::stage.
struct Stage {
  // Set by run_steps when a step begins and cleared by its `done`. A second step that finds it set
  // is refused, not queued.
  bool busy = false;
  // Downloaded and verified, until written; never the staged file's bytes.
  std::shared_ptr<const Bytes> verified;
};

// One update a check offered, until it is installed.
struct PendingUpdate {
  std::string version;
  std::string url;
  // Empty when the manifest gave none: the check still reports the version, but fetch_verified
  // refuses to download it.
  std::string signature;
  // Without an announced size the length comparison after the download is skipped.
  std::optional<std::uint64_t> size;
  // The staged file's record names this release; its bytes are checked when installing.
  bool already_staged = false;
  // Locked only for brief reads and writes, not during a download; the busy flag covers the long
  // work. run_steps touches already_staged only while it holds that flag.
  core::Guarded<Stage> stage;
};

using Table = ResourceTable<PendingUpdate>;

// A parsed version: parse_version lets through exactly three core numbers. An empty prerelease
// list means a full release, and build data after '+' is dropped.
struct Version {
  std::vector<std::uint64_t> core;
  std::vector<std::string> prerelease;
};

// Empty text gives false, which is what makes parse_version refuse "3..0".
bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Gives at least one part and keeps empty ones: "a..b" yields "a", "" and "b". The parts are views
// into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Reads "v3.1.0-rc.1+b-5" as the core 3, 1, 0 with the pre-release parts "rc" and "1". The '+' is
// cut off before the dash is looked for, so a dash inside build data does not start a pre-release.
std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  text = text.substr(0, text.find('+'));
  const auto dash = text.find('-');
  Version version;
  for (const auto part : split(text.substr(0, dash), '.')) {
    std::uint64_t number = 0;
    if (!all_digits(part)) return std::nullopt;
    // A number too large for 64 bits comes back as an error here, so such a version is refused and
    // does not wrap round to a small one.
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    version.core.push_back(number);
  }
  if (version.core.size() != 3) return std::nullopt;
  if (dash != std::string_view::npos) {
    for (const auto part : split(text.substr(dash + 1), '.')) {
      // A bare trailing dash, as in "3.1.0-", splits into one empty part and is refused.
      const bool valid = !part.empty() && part.find_first_not_of(
                                              "0123456789abcdefghijklmnopqrstuvwxyz"
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ-") == std::string_view::npos;
      if (!valid) return std::nullopt;
      version.prerelease.emplace_back(part);
    }
  }
  return version;
}

// Orders one dot-separated pre-release part. Numbers are compared as text, the shorter one first,
// so no length of digits can overflow: "9" comes before "10", which plain text order would
// reverse.
int compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number && b_number) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a == b ? 0 : (a < b ? -1 : 1);
  }
  // A numeric part comes before one with letters, so "1" sorts before "rc".
  if (a_number != b_number) return a_number ? -1 : 1;
  return a == b ? 0 : (a < b ? -1 : 1);
}

// What read_manifest takes from a manifest for this platform. `raw` is the whole document, which
// the check hands back to the window as rawJson.
struct Offer {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;
  std::optional<std::uint64_t> size;
  nlohmann::json raw;
};

// Has three outcomes: an error for a manifest that cannot be used, an empty optional when its
// version is not newer than `current`, or the offer. The version is judged before the downloads
// are looked at, so a manifest for the running version is no error even if it lacks this platform.
Result<std::optional<Offer>> read_manifest(std::string_view text, std::string_view current) {
  const auto bad = [](std::string_view why) { return fail(fmt::format("update check failed: {}", why)); };
  // With exceptions turned off, broken JSON gives a discarded value, which the next line turns
  // into an ordinary error.
  auto manifest = nlohmann::json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return bad("the update manifest is not a JSON object");
  const auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) return bad("the update manifest has no version");
  Offer offer;
  offer.version = version->get<std::string>();
  auto order = compare_versions(offer.version, current);
  if (!order) return bad(fmt::format("the update manifest's version \"{}\" is not a version number", offer.version));
  if (*order <= 0) return std::optional<Offer>();
  // Notes and date are only shown to the user, so a value of the wrong type counts as missing and
  // does not fail the check.
  const auto optional_text = [&](const char* key) -> std::optional<std::string> {
    const auto found = manifest.find(key);
    if (found == manifest.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  offer.notes = optional_text("notes");
  offer.date = optional_text("pub_date");
  const auto platforms = manifest.find("platforms");
  const std::string platform(update_platform());
  // `contains` comes before the indexing because [] on a mutable object would insert a null entry
  // for a missing key, and the manifest is later passed on as rawJson.
  if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(platform) ||
      !(*platforms)[platform].is_object()) {
    return bad(fmt::format("the update manifest has no download for {}", platform));
  }
  const auto& entry = (*platforms)[platform];
  const auto url = entry.find("url");
  if (url == entry.end() || !url->is_string()) return bad(fmt::format("the update for {} has no url", platform));
  offer.url = url->get<std::string>();
  // A missing signature is not an error yet; the field stays empty and the download step refuses
  // it.
  const auto signature = entry.find("signature");
  if (signature != entry.end() && signature->is_string()) offer.signature = signature->get<std::string>();
  const auto size = entry.find("size");
  // A null size counts as missing. A negative number, a fraction or a text is refused, since it
  // could not be compared with the byte count.
  if (size != entry.end() && !size->is_null()) {
    if (!size->is_number_unsigned()) return bad(fmt::format("the update for {} has an invalid size", platform));
    offer.size = size->get<std::uint64_t>();
  }
  // Moved last: `entry` and the iterators above point into the manifest, and their texts have been
  // copied into the offer by now.
  offer.raw = std::move(manifest);
  return std::optional<Offer>(std::move(offer));
}

Status verify_release(const Settings& settings, const PendingUpdate& update, const minisign::PublicKey& key,
                      const minisign::Signature& signature, std::span<const std::uint8_t> bytes);
// Declared ahead because staged_release calls it before its definition.
Status verify_staged_release(const Settings& settings, const PendingUpdate& update, const minisign::PublicKey& key,
                             const minisign::Signature& signature, const minisign::Digest& digest);

// The path does not depend on the version, so staging a release replaces the one staged before it.
// The record beside it tells which version the file holds.
fs::path staged_path(const Settings& settings) {
  return settings.app_data / kStagedUpdateFolder / kStagedUpdateFile;
}

fs::path staged_record_path(const Settings& settings) {
  return settings.app_data / kStagedUpdateFolder / kStagedUpdateRecord;
}

// What was staged, written beside the staged file so that a check knows it without reading it.
struct StagedRecord {
  std::string version;
  // Compared with the file's present length, so that a cut or replaced file is mostly noticed
  // without reading it.
  std::uint64_t size = 0;
  // Computed from the verified bytes in `install`; a prehashed signature can be checked against it
  // alone.
  minisign::Digest digest{};
};

// Writes two lower-case digits per byte, the only form digest_from_hex accepts.
std::string hex_of(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const auto byte : bytes) text += fmt::format("{:02x}", byte);
  return text;
}

// The inverse of hex_of. The length is compared first, so each pair taken below is complete; "0a"
// gives 10, while "0A" is refused.
std::optional<minisign::Digest> digest_from_hex(std::string_view text) {
  minisign::Digest digest{};
  if (text.size() != digest.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const auto pair = text.substr(i * 2, 2);
    // Tested before the conversion because from_chars stops quietly at the first bad character:
    // "0g" would otherwise pass as 0. After this test its result needs no check.
    if (pair.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
    std::from_chars(pair.data(), pair.data() + 2, digest[i], 16);
  }
  return digest;
}

std::string record_text(const StagedRecord& record) {
  nlohmann::ordered_json json;
  json["version"] = record.version;
  json["size"] = record.size;
  json["blake2b"] = hex_of(record.digest);
  return json.dump();
}

// A missing, oversized or malformed record gives nullopt, the same as nothing staged. A damaged
// record therefore costs another download but does not fail the check.
std::optional<StagedRecord> read_staged_record(const Settings& settings) {
  std::error_code error;
  const fs::path path = staged_record_path(settings);
  // On failure file_size returns the largest possible value and sets `error`, so a missing record
  // ends here as well.
  if (fs::file_size(path, error) > kMaxManifest || error) return std::nullopt;
  auto text = platform::read_file_bytes(path);
  if (!text) return std::nullopt;
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  // Each key is tested with `contains` first, since [] on a const object is undefined for a
  // missing key. A failed parse is not an object and stops at the first test.
  if (!json.is_object() || !json.contains("version") || !json["version"].is_string() || !json.contains("size") ||
      !json["size"].is_number_unsigned() || !json.contains("blake2b") || !json["blake2b"].is_string()) {
    return std::nullopt;
  }
  auto digest = digest_from_hex(json["blake2b"].get<std::string>());
  if (!digest) return std::nullopt;
  return StagedRecord{json["version"].get<std::string>(), json["size"].get<std::uint64_t>(), *digest};
}

// True when the staged file's record is this very release: its version, and a digest that this
// offer's signature covers, for a file of the recorded length. The file itself is not read here;
// nothing in this build applies it, so every start is offered the same release again.
bool staged_release(const Settings& settings, const PendingUpdate& update) {
  if (update.signature.empty()) return false;
  auto key = minisign::parse_public_key(settings.public_key);
  auto signature = minisign::parse_signature(update.signature);
  // Only a prehashed signature signs the digest. One made over the file's own bytes cannot be
  // checked from the record, so such a release counts as not staged.
  if (!key || !signature || !signature->prehashed) return false;
  const auto record = read_staged_record(settings);
  if (!record || record->version != update.version) return false;
  std::error_code error;
  const auto size = fs::file_size(staged_path(settings), error);
  if (error || size != record->size) return false;
  // The reason for a refusal is dropped here: false only means that the release has to be
  // downloaded as usual.
  return static_cast<bool>(verify_staged_release(settings, update, *key, *signature, record->digest));
}

// Answers null when there is nothing to offer, either because the server says so with 204 or
// because the manifest's version is not newer. Otherwise the offer goes into the table and its
// details are returned with the id.
Result<nlohmann::ordered_json> check(const Settings& settings, Table& table, const std::string& window,
                                     std::chrono::milliseconds timeout, const std::vector<http::Header>& headers) {
  // Without a usable key no download could be verified, so the check fails before any request and
  // does not offer an update that cannot be installed.
  if (auto key = minisign::parse_public_key(settings.public_key); !key) {
    return fail("update check failed: the updater public key is unusable: " + key.error());
  }
  http::Request request;
  request.url = settings.endpoint;
  request.headers = headers;
  request.plain_http = http::PlainHttp::LoopbackOnly;
  request.user_agent = settings.user_agent;
  request.timeout = timeout;
  request.max_body = kMaxManifest;
  std::string body;
  auto response = http::perform(
      request,
      [&](std::string_view chunk) -> Status {
        body.append(chunk);
        return {};
      },
      nullptr);
  if (!response) return fail("update check failed: " + http::to_valid_utf8(response.error()));
  if (response->status == 204) return nlohmann::ordered_json(nullptr);
  if (response->status != 200) {
    return fail(fmt::format("update check failed: the update server answered with HTTP status {}", response->status));
  }
  auto offer = read_manifest(body, settings.current_version);
  // read_manifest has already put its "update check failed" prefix on the error; only the manifest
  // text it may quote needs cleaning.
  if (!offer) return fail(http::to_valid_utf8(offer.error()));
  if (!*offer) {
    log::info(kLogTarget, "[updater] no newer version than " + settings.current_version);
    return nlohmann::ordered_json(nullptr);
  }
  auto pending = std::make_shared<PendingUpdate>();
  pending->version = (*offer)->version;
  pending->url = (*offer)->url;
  pending->signature = (*offer)->signature;
  pending->size = (*offer)->size;
  // Decided before the offer enters the table, because from then on another command can find it
  // there.
  pending->already_staged = staged_release(settings, *pending);
  const std::uint64_t rid = table.add(window, pending);
  log::info(kLogTarget, "[updater] version " + pending->version +
                            (pending->already_staged ? " is available and already staged" : " is available"));
  nlohmann::ordered_json record;
  record["rid"] = rid;
  record["currentVersion"] = settings.current_version;
  record["version"] = (*offer)->version;
  // An absent date or absent notes become null, so the window finds the same keys in each record.
  record["date"] = (*offer)->date ? nlohmann::ordered_json(*(*offer)->date) : nlohmann::ordered_json(nullptr);
  record["body"] = (*offer)->notes ? nlohmann::ordered_json(*(*offer)->notes) : nlohmann::ordered_json(nullptr);
  record["rawJson"] = (*offer)->raw;
  record["staged"] = pending->already_staged;
  // Installing only stages the file here: a restart still runs the current version.
  record["appliesOnRestart"] = false;
  return record;
}

// Sends the download events; progress in throttled chunks, the rest at once.
class Events {
 public:
  // Keeps a reference to the channel, not a copy, so the channel must outlive this object. An
  // empty channel is allowed and makes the events silent.
  explicit Events(const std::optional<ProgressChannel>& channel) : channel_(channel) {}

  // A total of 0 stands for an unknown length and is announced as null. `done_` advances even when
  // the gate holds an event back, so the next one covers the gap: with 100 bytes sent, 150 held
  // back and 300 let through, the chunk length is 200.
  void progress(const http::Progress& progress) {
    start(progress.total == 0 ? std::nullopt : std::optional<std::uint64_t>(progress.total));
    done_ = progress.done;
    if (gate_.pass(progress)) flush();
  }
  // Sends "Started" first if no progress came, as an empty body may do, then offers the gate the
  // bytes not yet announced, then sends "Finished". A caller whose transfer failed must not call
  // it.
  void finish(std::optional<std::uint64_t> length) {
    start(length);
    if (gate_.pass_final(http::Progress{done_, done_})) flush();
    send("Finished", std::nullopt);
  }

 private:
  // Only the first call has an effect, so a length taken from the first progress report wins over
  // the one given to `finish`.
  void start(std::optional<std::uint64_t> length) {
    if (started_) return;
    started_ = true;
    nlohmann::ordered_json data;
    data["contentLength"] = length ? nlohmann::ordered_json(*length) : nlohmann::ordered_json(nullptr);
    send("Started", std::move(data));
  }
  void flush() {
    // Keeps a chunk of length 0 from being sent when the last report already covered all bytes.
    if (done_ == sent_) return;
    nlohmann::ordered_json data;
    data["chunkLength"] = done_ - sent_;
    sent_ = done_;
    send("Progress", std::move(data));
  }
  void send(const char* event, std::optional<nlohmann::ordered_json> data) const {
    if (!channel_) return;
    nlohmann::ordered_json message;
    message["event"] = event;
    if (data) message["data"] = std::move(*data);
    channel_->send(std::move(message));
  }

  const std::optional<ProgressChannel>& channel_;
  http::ProgressGate gate_;
  bool started_ = false;
  // `done_` is what has arrived and `sent_` what has been announced; the chunk lengths sent so far
  // add up to `sent_`.
  std::uint64_t done_ = 0;
  std::uint64_t sent_ = 0;
};

// The trusted comment's field `name`, from tab-separated name:value fields such as
// "timestamp:1738320000\tfile:tavrix.bin\tversion:3.1.0\tplatform:linux-x86_64".
Result<std::optional<std::string_view>> comment_field(std::string_view comment, std::string_view name) {
  std::optional<std::string_view> found;
  for (const auto field : split(comment, '\t')) {
    // The colon must follow the name directly: a search for "version" skips a field such as
    // "versions:3".
    if (!field.starts_with(name) || field.substr(name.size(), 1) != ":") continue;
    // A repeated field is refused outright, since taking either value could hide a contradiction.
    if (found) return fail(refused(fmt::format("the signature's trusted comment names its {} twice", name)));
    found = field.substr(name.size() + 1);
  }
  return found;
}

// Compares the texts exactly, with no version rules: "v3.1.0" in the manifest does not match a
// signed "3.1.0", although compare_versions calls them equal. A missing field is refused like a
// wrong one.
Status check_signed_field(std::string_view comment, std::string_view name, std::string_view expected) {
  auto value = comment_field(comment, name);
  if (!value) return fail(value.error());
  if (!*value) return fail(refused(fmt::format("the signature's trusted comment names no {}", name)));
  if (**value != expected) {
    return fail(refused(fmt::format("the signature is for {} {}, not {}", name, **value, expected)));
  }
  return {};
}

// The release that a verified signature names in its signed comment: this update's version for
// this platform, newer than the running version.
Status check_signed_release(const Settings& settings, const PendingUpdate& update,
                            const minisign::Signature& signature) {
  if (auto version = check_signed_field(signature.trusted_comment, "version", update.version); !version) {
    return version;
  }
  if (auto platform = check_signed_field(signature.trusted_comment, "platform", update_platform()); !platform) {
    return platform;
  }
  // The offered version was just found equal to the signed one, so this test applies to what was
  // signed. An equal version is refused too, which stops an old signed release from being staged
  // again.
  const auto order = compare_versions(update.version, settings.current_version);
  if (!order || *order <= 0) {
    return fail(refused(
        fmt::format("version {} is not newer than the running version {}", update.version, settings.current_version)));
  }
  return {};
}

// The signature, and the release it names. Bytes signed for another release are refused.
Status verify_release(const Settings& settings, const PendingUpdate& update, const minisign::PublicKey& key,
                      const minisign::Signature& signature, std::span<const std::uint8_t> bytes) {
  // The signature comes first, because the trusted comment read by the next call means nothing
  // until it has passed.
  if (auto verified = minisign::verify(key, signature, bytes); !verified) return fail(refused(verified.error()));
  return check_signed_release(settings, update, signature);
}

Status verify_staged_release(const Settings& settings, const PendingUpdate& update, const minisign::PublicKey& key,
                             const minisign::Signature& signature, const minisign::Digest& digest) {
  // The same two checks as verify_release, but from the recorded digest, so the caller need not
  // read the file.
  if (auto verified = minisign::verify_digest(key, signature, digest); !verified) {
    return fail(refused(verified.error()));
  }
  return check_signed_release(settings, update, signature);
}

// Everything is checked that can be before a byte is fetched; nothing is kept unless verified.
Result<std::shared_ptr<const Bytes>> fetch_verified(const Settings& settings, const PendingUpdate& update,
                                                    const std::optional<ProgressChannel>& channel) {
  auto key = minisign::parse_public_key(settings.public_key);
  if (!key) return fail(refused("the updater public key is unusable: " + key.error()));
  if (update.signature.empty()) return fail(refused("the update has no signature"));
  auto signature = minisign::parse_signature(update.signature);
  if (!signature) return fail(refused(signature.error()));

  http::Request request;
  request.url = update.url;
  request.plain_http = http::PlainHttp::LoopbackOnly;
  request.user_agent = settings.user_agent;
  request.max_body = kMaxUpdate;
  // Shared so that the offer's stage and the running step can hold the same buffer without copying
  // it.
  auto bytes = std::make_shared<Bytes>();
  Events events(channel);
  auto response = http::perform(
      request,
      [&](std::string_view chunk) -> Status {
        bytes->insert(bytes->end(), chunk.begin(), chunk.end());
        return {};
      },
      [&](const http::Progress& progress) { events.progress(progress); });
  if (!response) return fail("update download failed: " + http::to_valid_utf8(response.error()));
  // The body of an error answer has been collected as well; it is dropped here, before any check
  // of size or signature.
  if (response->status != 200) {
    return fail(fmt::format("update download failed: the server answered with HTTP status {}", response->status));
  }
  // "Finished" tells only that the transfer has ended. The command can still be rejected after it,
  // when the size or the signature below does not match.
  events.finish(response->content_length);
  // An incomplete or different file is reported by its length before the signature is tried, which
  // gives a clearer message than a failed signature.
  if (update.size && *update.size != bytes->size()) {
    return fail(
        refused(fmt::format("the download has {} bytes, the manifest announced {}", bytes->size(), *update.size)));
  }
  if (auto verified = verify_release(settings, update, *key, *signature, *bytes); !verified) {
    return fail(verified.error());
  }
  log::info(kLogTarget, "[updater] version " + update.version + " downloaded and its signature verified");
  return std::shared_ptr<const Bytes>(std::move(bytes));
}

// Whether the staged file, read now, is still the release its record named at the check: false
// when it is gone or changed; an error when this release may not be installed at all.
Result<bool> confirm_staged(const Settings& settings, const PendingUpdate& update) {
  auto key = minisign::parse_public_key(settings.public_key);
  if (!key) return fail(refused("the updater public key is unusable: " + key.error()));
  auto signature = minisign::parse_signature(update.signature);
  if (!signature) return fail(refused(signature.error()));
  // This comes before reading the file, and as an error: a release whose comment names another
  // version or platform would be refused after a fresh download too. The signature itself is
  // tested against the bytes below.
  if (auto release = check_signed_release(settings, update, *signature); !release) return fail(release.error());
  const fs::path target = staged_path(settings);
  std::error_code error;
  const auto size = fs::file_size(target, error);
  if (error || size > kMaxUpdate) return false;
  auto text = platform::read_file_bytes(target);
  if (!text) return false;
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  // A mismatch is false and not an error, since the file may have changed while the offer is still
  // good; run_steps can then download it again.
  if (!minisign::verify(*key, *signature, bytes)) return false;
  log::info(kLogTarget, "[updater] version " + update.version + " is already staged at " + target.string());
  return true;
}

// Verifies, creates the folder, removes the old record, writes the file and then the new record.
// If it stops after the removal, a file without a record is left, which the next check treats as
// not staged.
Status install(const Settings& settings, const PendingUpdate& update, const Bytes& bytes) {
  // Checked again right before writing: only the bytes that pass are ever written.
  auto key = minisign::parse_public_key(settings.public_key);
  if (!key) return fail(refused("the updater public key is unusable: " + key.error()));
  auto signature = minisign::parse_signature(update.signature);
  if (!signature) return fail(refused(signature.error()));
  if (auto verified = verify_release(settings, update, *key, *signature, bytes); !verified) return verified;
  const fs::path target = staged_path(settings);
  const fs::path record = staged_record_path(settings);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto made = platform::create_private_dirs(target.parent_path()); !made) {
    return fail("update install failed: cannot create " + target.parent_path().string() + ": " + made.error());
  }
  // The old record goes first: a record never names bytes that are not in the file.
  std::error_code removed;
  // A record that does not exist is no error for `remove`, so a first install passes.
  fs::remove(record, removed);
  if (removed) return fail("update install failed: cannot remove " + record.string() + ": " + removed.message());
  if (auto written = platform::write_file_atomically(target, text); !written) {
    return fail("update install failed: " + written.error());
  }
  // The digest comes from the bytes in memory that were just verified, not from reading the file
  // back.
  const StagedRecord staged{update.version, bytes.size(), minisign::file_digest(bytes)};
  if (auto written = platform::write_file_atomically(record, record_text(staged)); !written) {
    // The release is staged; only the next check cannot know it and fetches it again.
    log::warn(kLogTarget, "[updater] cannot record the staged release: " + written.error());
  }
  log::info(kLogTarget, "[updater] version " + update.version + " staged at " + target.string());
  return {};
}

// `Both` passes through the download half and then the install half of run_steps.
enum class Step { Download, Install, Both };

// Runs one command on an offer: it claims the busy flag, takes the short way for a staged release,
// then downloads, installs or does both. The offer leaves the table only once its install
// succeeds, so after a failure the same id can be tried again.
Status run_steps(const Settings& settings, Table& table, const std::string& window, std::uint64_t rid, Step step,
                 const std::optional<ProgressChannel>& channel) {
  auto update = table.get(window, rid);
  if (!update) return fail(fmt::format("no update with id {}: check for updates first", rid));
  std::shared_ptr<const Bytes> bytes;
  {
    // Testing and setting the flag under one lock lets only one of two simultaneous commands
    // through. Bytes kept by an earlier download are picked up here, and the lock is released
    // before the long work.
    auto stage = update->stage.lock_ignoring_poison();
    if (stage->busy) return fail("the update is already being downloaded or installed");
    stage->busy = true;
    bytes = stage->verified;
  }
  // Returns past this point must go through `done`; one that did not would leave the offer busy,
  // and later commands on it would be refused.
  auto done = [&](Status status) {
    update->stage.lock_ignoring_poison()->busy = false;
    if (!status) log::warn(kLogTarget, "[updater] " + status.error());
    return status;
  };
  if (update->already_staged) {
    // There is nothing to fetch, so the download succeeds at once and sends no events.
    if (step == Step::Download) return done({});
    auto confirmed = confirm_staged(settings, *update);
    if (!confirmed) return done(fail(confirmed.error()));
    if (*confirmed) {
      // The confirmed file is already in place and nothing is written. The id ends here, as after
      // an ordinary install.
      table.remove(window, rid);
      return done({});
    }
    // The record no longer tells the truth: the next check must not trust it.
    std::error_code ignored;
    fs::remove(staged_record_path(settings), ignored);
    // Lets `Both` go on to the ordinary download below and keeps a later step on this offer from
    // looking at the staged file again.
    update->already_staged = false;
    // No bytes are in memory in this case, because a download of a staged release returned early;
    // installing alone has nothing to write.
    if (step == Step::Install) {
      return done(fail("update install failed: the staged file " + staged_path(settings).string() +
                       " changed since the check: check for updates again"));
    }
  }
  if (step != Step::Install) {
    auto fetched = fetch_verified(settings, *update, channel);
    if (!fetched) return done(fail(fetched.error()));
    bytes = std::move(*fetched);
    // Kept for `Both` as well: if the install below fails, a later install with the same id can
    // use these bytes without another download.
    update->stage.lock_ignoring_poison()->verified = bytes;
  }
  if (step == Step::Download) return done({});
  // Reached by an install whose offer has had no successful download.
  if (!bytes) return done(fail("update install failed: the update was not downloaded yet"));
  if (auto installed = install(settings, *update, *bytes); !installed) return done(installed);
  table.remove(window, rid);
  return done({});
}

class UpdaterPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kUpdaterPluginName); }

  // Returns false only for a command it does not know. Otherwise it returns true and the responder
  // gets the answer, at once for bad arguments or later when the blocking task ends.
  bool handle(App& app, PluginCall& call) override {
    const auto& op = call.op;
    if (op != "check" && op != "download" && op != "install" && op != "download_and_install") return false;
    auto settings = settings_of(app);
    ResponderPtr responder = call.responder;
    const std::string window = call.window_label;
    // Unpacks two layers: the outer error means that the task itself did not complete, the inner
    // one that the command failed. Only then is there a value to resolve with.
    auto answer = [responder, op](std::expected<Result<nlohmann::ordered_json>, runtime::JoinError> done) {
      if (!done) return responder->reject(op + " failed: " + done.error().text());
      if (!*done) return responder->reject(done->error());
      responder->resolve(std::move(**done));
    };
    if (op == "check") {
      auto request = check_args(call);
      if (!request) {
        responder->reject(request.error());
        return true;
      }
      runtime::runtime().spawn_blocking<Result<nlohmann::ordered_json>>(
          [settings = std::move(settings), table = table_, window, request = std::move(*request)] {
            return check(settings, *table, window, request.timeout, request.headers);
          },
          std::move(answer));
      return true;
    }
    const auto rid = resource_id_arg(call.args, "rid");
    if (!rid) {
      responder->reject(transfer_args::invalid_text("rid", op, "an update id"));
      return true;
    }
    std::optional<ProgressChannel> channel;
    // An install alone transfers nothing, so its arguments are not searched for a channel.
    if (op != "install") {
      auto given = transfer_args::channel(call, "onEvent");
      if (!given) {
        responder->reject(given.error());
        return true;
      }
      channel = std::move(*given);
    }
    const Step step = op == "download" ? Step::Download : op == "install" ? Step::Install : Step::Both;
    runtime::runtime().spawn_blocking<Result<nlohmann::ordered_json>>(
        [settings = std::move(settings), table = table_, window, rid = *rid, step,
         channel = std::move(channel)]() -> Result<nlohmann::ordered_json> {
          if (auto status = run_steps(settings, *table, window, rid, step, channel); !status) {
            return fail(status.error());
          }
          return nlohmann::ordered_json(nullptr);
        },
        std::move(answer));
    return true;
  }

 private:
  struct CheckArgs {
    std::chrono::milliseconds timeout = kDefaultCheckTimeout;
    std::vector<http::Header> headers;
  };

  // A missing or null timeout keeps the default of 30 seconds. A number may have a fraction, which
  // is cut off: 1500.7 becomes 1500, and 7200000 is held at 3600000.
  static Result<CheckArgs> check_args(const PluginCall& call) {
    CheckArgs out;
    if (const auto timeout = call.args.find("timeout"); timeout != call.args.end() && !timeout->is_null()) {
      if (!timeout->is_number() || timeout->get<double>() <= 0) {
        return fail(transfer_args::invalid_text("timeout", call.op, "a positive number of milliseconds"));
      }
      // Past an hour a limit means none; the cap also keeps the conversion defined.
      out.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::min(timeout->get<double>(), 3.6e6)));
    }
    auto headers = transfer_args::headers(call.args, "headers", call.op);
    if (!headers) return fail(headers.error());
    out.headers = std::move(*headers);
    return out;
  }

  static Settings settings_of(App& app) {
    const auto& config = app.context().config;
    // The values are matched to the members of Settings by position, so their order there and here
    // must change together.
    return Settings{config.updater_endpoint, config.updater_public_key, config.version,
                    (config.product_name.empty() ? std::string("Tavrix") : config.product_name) + "/" + config.version,
                    app.folders().app_data};
  }

  std::shared_ptr<Table> table_ = std::make_shared<Table>(kMaxUpdatesPerWindow);
};

}  // namespace

// Serves both as the key under "platforms" in the manifest and as the platform the signed comment
// must name, so both have to use exactly these texts.
std::string_view update_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

// Gives -1, 0 or 1, or an error when either text does not parse. Core numbers decide first, then
// the pre-release parts: 3.1.0-rc.1 comes before 3.1.0, and 3.1.0+a equals 3.1.0+b because build
// data is dropped.
Result<int> compare_versions(std::string_view a, std::string_view b) {
  const auto left = parse_version(a);
  if (!left) return fail(fmt::format("\"{}\" is not a version number", a));
  const auto right = parse_version(b);
  if (!right) return fail(fmt::format("\"{}\" is not a version number", b));
  for (std::size_t i = 0; i < 3; ++i) {
    if (left->core[i] != right->core[i]) return left->core[i] < right->core[i] ? -1 : 1;
  }
  // A pre-release comes before its release.
  if (left->prerelease.empty() || right->prerelease.empty()) {
    // At least one list is empty here, so equal answers mean that both are full releases.
    if (left->prerelease.empty() == right->prerelease.empty()) return 0;
    return left->prerelease.empty() ? 1 : -1;
  }
  const std::size_t common = std::min(left->prerelease.size(), right->prerelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (int order = compare_identifiers(left->prerelease[i], right->prerelease[i]); order != 0) return order;
  }
  // When the shared parts are equal, the longer list comes later: "rc" sorts before "rc.1".
  if (left->prerelease.size() == right->prerelease.size()) return 0;
  return left->prerelease.size() < right->prerelease.size() ? -1 : 1;
}

// Each plug-in made here starts with its own empty table, so update ids are not shared between
// instances.
std::unique_ptr<Plugin> make_updater_plugin() {
  return std::make_unique<UpdaterPlugin>();
}

}  // namespace tavrix::shell
