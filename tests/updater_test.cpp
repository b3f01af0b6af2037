// The self-updater against a loopback update server, with updates signed by the minisign tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "build_settings.hpp"
#include "fakes/loopback_http/plugin_host.hpp"
#include "fakes/loopback_http/server.hpp"
#include "shell/http_client.hpp"
#include "shell/minisign.hpp"
#include "shell/updater_plugin.hpp"
#include "support/process.hpp"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ojson = nlohmann::ordered_json;
using testing::HttpConnection;
using testing::HttpRequestSeen;
using testing::LoopbackHttpServer;
using testing::PluginCallRecord;
using testing::TempDir;

// The key pair in this folder is the one the updater under test accepts: the .pub file goes into
// the configuration, the .key file signs.
const fs::path kKeys = fs::path(TAVRIX_SOURCE_DIR) / "tests/fixtures/keys";
// Key id of updater-test.pub as key_id_text prints it. Refusal messages quote it, and the key
// tests at the end compare against it, so it has to change together with the fixture key.
constexpr std::string_view kTrustedKeyId = "AAE8BDC736282285";

// The configured form of a public key is the Base64 of the whole .pub text, comment line and line
// breaks included. The key line inside is Base64 already, so the key itself ends up encoded twice.
std::string config_key(const fs::path& pub) {
  const std::string text = testing::read_file(pub);
  return shell::minisign::encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Splits at line feeds and drops them. A final line feed adds no empty entry, while an empty line
// in the middle is kept: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    // Without a further line feed, end is npos and the count becomes huge; substr cuts it down to
    // what is left of the text.
    lines.push_back(text.substr(start, end - start));
    // Going on would compute npos + 1, which wraps to 0 and would start over at the first line
    // without end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Undoes lines_of for text that ends in a line feed. Every line gets one, the last included, so
// text that lacked it comes back one byte longer.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// Rewrites the key id inside a signature's second line.
std::string with_key_id(const std::string& signature, const std::string& key_id_source) {
  // In a signature and in a public key alike, the decoded second line starts with two algorithm
  // bytes followed by the eight bytes of the key id. Copying bytes 2 to 9 therefore changes whose
  // key the signature claims, while the signature bytes after them stay as they were.
  auto lines = lines_of(signature);
  auto bytes = shell::minisign::decode_base64(lines[1]).value();
  const auto source = shell::minisign::decode_base64(lines_of(key_id_source)[1]).value();
  std::copy(source.begin() + 2, source.begin() + 10, bytes.begin() + 2);
  lines[1] = shell::minisign::encode_base64(bytes);
  return join_lines(lines);
}

// Relabels a signature without signing again. The first two decoded bytes name the scheme: "ED"
// for a signature over the file's hash, "Ed" for the legacy one over the file itself. The argument
// needs at least two characters, as both are read unchecked.
std::string with_algorithm(const std::string& signature, std::string_view algorithm) {
  auto lines = lines_of(signature);
  auto bytes = shell::minisign::decode_base64(lines[1]).value();
  bytes[0] = static_cast<std::uint8_t>(algorithm[0]);
  bytes[1] = static_cast<std::uint8_t>(algorithm[1]);
  lines[1] = shell::minisign::encode_base64(bytes);
  return join_lines(lines);
}

// The trusted comment the release tooling signs: the update's file, version and platform.
std::string release_comment(std::string_view version, std::string_view platform = shell::update_platform()) {
  // Fields are separated by tabs. The updater compares the version and platform fields with the
  // offer, so a test that publishes 3.2.0 has to sign with release_comment("3.2.0"). Without a
  // second argument the platform is the one this build updates itself on.
  return fmt::format("timestamp:1738320000\tfile:tavrix-{}.bin\tversion:{}\tplatform:{}", version, version, platform);
}

// Gives each test its own folder, server, app and plugin. A test sets the server's answers with
// publish or publish_text, sends commands to the plugin with call or start, then looks at the
// answer, the fetch count and the updates folder. The usual sequence is check, which hands out a
// rid, then download and install, or download_and_install, with that rid.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A second key pair nobody trusts.
    other_keys_ = new TempDir();
    testing::RunOptions options;
    // -G generates a pair, -W leaves the secret key without a password so that the tool does not
    // prompt for one, and -f lets it overwrite existing files. The pair is made once for the whole
    // suite and differs from run to run.
    options.args = {"-G",
                    "-W",
                    "-f",
                    "-p",
                    (other_keys_->path() / "other.pub").string(),
                    "-s",
                    (other_keys_->path() / "other.key").string()};
    // The suite depends on the minisign tool being installed at this path; sign runs the same
    // program.
    const auto run = testing::run_program("/usr/bin/minisign", options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }
  static void TearDownTestSuite() {
    delete other_keys_;
    other_keys_ = nullptr;
  }

  // Members are initialized in the order of their declaration, not of this list. context() asks
  // server_ for its address, so server_ has to be declared before app_.
  UpdaterTest()
      : server_([this](const HttpRequestSeen& request, HttpConnection& connection) { serve(request, connection); }),
        app_(context(), shell::FolderVars{dir_ / "tmp", dir_ / "data", dir_ / "local", dir_ / "logs"}) {}

  // The starting configuration: the program runs as 3.0.2 and accepts the fixture key. Tests
  // change the app's copy later through mutable_context, which affects the commands that follow.
  shell::AppContext context() const {
    shell::AppContext context;
    context.config.product_name = "Tavrix";
    context.config.version = "3.0.2";
    context.config.updater_endpoint = server_.url("/setup/release.json");
    context.config.updater_public_key = config_key(kKeys / "updater-test.pub");
    return context;
  }

  // Answers from whatever is published at that moment. Fetches of the package are counted here,
  // which is how tests prove that a refusal or a staged release caused no download. Other paths
  // get a 404.
  void serve(const HttpRequestSeen& request, HttpConnection& connection) {
    std::lock_guard lock(mutex_);
    if (request.target == "/setup/release.json") {
      // With a status other than 200 the published text is ignored and the body is empty.
      connection.send(manifest_status_ == 200 ? testing::http_answer(200, manifest_)
                                              : testing::http_answer(manifest_status_, ""));
    } else if (request.target == "/files/update.bin") {
      package_fetches_ += 1;
      connection.send(testing::http_answer(200, package_));
    } else {
      connection.send(testing::http_answer(404, "missing"));
    }
  }

  // The minisign tool's signature file for bytes.
  static std::string sign(std::string_view bytes, const fs::path& key,
                          const std::string& comment = release_comment("3.1.0"), bool legacy = false) {
    // Signing goes through files because the tool works on files: the bytes are written out,
    // signed, and the signature is read back as text. The comment names another file than
    // update.bin, which does not matter to the tool.
    TempDir work;
    testing::write_bytes(work / "update.bin", bytes);
    testing::RunOptions options;
    options.args = {
        "-S", "-s",   key.string(), "-m", (work / "update.bin").string(), "-x", (work / "update.bin.minisig").string(),
        "-t", comment};
    // Asks for a signature over the file itself instead of its hash, the form marked "Ed".
    if (legacy) options.args.push_back("-l");
    const auto run = testing::run_program("/usr/bin/minisign", options);
    // A fatal ASSERT needs a function returning void, so a failed run is recorded and the function
    // still goes on to read the signature file.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return testing::read_file(work / "update.bin.minisig");
  }
  // The version has to equal the one in the published manifest, otherwise the updater refuses the
  // download although the signature is genuine.
  static std::string trusted_sign(std::string_view bytes, std::string_view version = "3.1.0") {
    return sign(bytes, kKeys / "updater-test.key", release_comment(version));
  }

  // Builds a manifest with one entry, for the platform of this build. A null signature leaves the
  // field out, which differs from an empty one. Fields in extra are written last and so replace
  // url or signature if they share the name.
  json manifest(const std::string& version, const json& signature, json extra = json::object()) const {
    json entry = {{"url", server_.url("/files/update.bin")}};
    if (!signature.is_null()) entry["signature"] = signature;
    for (const auto& [key, value] : extra.items()) entry[key] = value;
    // The JSON library turns a brace list into an object when each element is a pair that starts
    // with a string; a pair of another shape would silently make it an array.
    return {{"version", version},
            {"notes", "Faster tables"},
            {"pub_date", "2025-03-01T10:00:00Z"},
            {"platforms", {{std::string(shell::update_platform()), entry}}}};
  }
  // Replaces manifest and package under one lock. It leaves the HTTP status alone, so a status set
  // by publish_text stays in force.
  void publish(const json& manifest, std::string package) {
    std::lock_guard lock(mutex_);
    manifest_ = manifest.dump();
    package_ = std::move(package);
  }
  // For answers that are no well-formed manifest. The status goes back to 200 unless given, and
  // the package stays as last published.
  void publish_text(std::string manifest, int status = 200) {
    std::lock_guard lock(mutex_);
    manifest_ = std::move(manifest);
    manifest_status_ = status;
  }
  // The count runs on for the whole test, so loops take the difference from a value read before
  // the step.
  int package_fetches() {
    std::lock_guard lock(mutex_);
    return package_fetches_;
  }

  // Returns as soon as the command is started. Tests that need the channel messages keep the
  // record; the others use call, which waits for the answer.
  std::shared_ptr<PluginCallRecord> start(const std::string& op, json args, const std::string& window = "main") {
    return testing::start_plugin_call(app_, *plugin_, op, std::move(args), window);
  }
  // If no answer comes in time, the test is marked as failed and a refusal is returned in its
  // place, so callers can read the result without checking for absence.
  PluginCallRecord::Answer call(const std::string& op, json args, const std::string& window = "main") {
    auto answer = start(op, std::move(args), window)->wait();
    EXPECT_TRUE(answer.has_value()) << op << " gave no answer in time";
    return answer.value_or(PluginCallRecord::Answer{false, "no answer"});
  }
  // The rid of a successful check.
  std::uint64_t check_rid() {
    const auto answer = call("check", {{"timeout", 10000}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    // A check that finds nothing newer succeeds with null and also ends up here, without a test
    // failure. The 0 returned then is no valid id, since real ones are above 0, so the next
    // command fails instead.
    if (!answer.ok || !answer.value.is_object()) return 0;
    return answer.value["rid"].get<std::uint64_t>();
  }

  fs::path updates_folder() const { return dir_ / "data" / std::string(shell::kStagedUpdateFolder); }
  fs::path staged() const { return updates_folder() / std::string(shell::kStagedUpdateFile); }
  fs::path staged_record() const { return updates_folder() / std::string(shell::kStagedUpdateRecord); }
  // What a staged release leaves: its bytes and their record, nothing else.
  static std::vector<std::string> staged_entries() {
    // updates_folder_entries returns its names sorted, so comparing the two holds only while this
    // order, file before record, is also the alphabetical one.
    return {std::string(shell::kStagedUpdateFile), std::string(shell::kStagedUpdateRecord)};
  }
  // A folder that does not exist yet counts as empty. The names are sorted because a directory
  // iterator gives them in no defined order.
  std::vector<std::string> updates_folder_entries() const {
    std::vector<std::string> names;
    if (!fs::exists(updates_folder())) return names;
    for (const auto& entry : fs::directory_iterator(updates_folder()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Shared by the tests of the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
  // Tests only read from it.
  static TempDir* other_keys_;
  TempDir dir_;
  // Guards the published answers and the fetch count, which serve and the test body both use.
  // These members stand before server_ so that they exist before it can call serve and are
  // destroyed after it.
  std::mutex mutex_;
  std::string manifest_ = "{}";
  int manifest_status_ = 200;
  std::string package_;
  int package_fetches_ = 0;
  LoopbackHttpServer server_;
  testing::FakeShellApp app_;
  // Declared last and so destroyed first, while the app its commands run against still exists.
  std::unique_ptr<shell::Plugin> plugin_ = shell::make_updater_plugin();
};

TempDir* UpdaterTest::other_keys_ = nullptr;

TEST_F(UpdaterTest, CheckOffersOnlyANewerVersion) {
  struct Case {
    std::string version;
    bool offered;
  };
  // Measured against the running 3.0.2. A leading v and build metadata do not count, and a
  // pre-release ranks below its release, so 3.0.2-rc.1 is older while 3.1.0-beta.1 is newer.
  // 10.0.0 would come before 3.0.2 if the versions were compared as text.
  const Case cases[] = {{"3.0.2", false},      {"v3.0.2", false},        {"3.0.1", false}, {"2.9.9", false},
                        {"3.0.2-rc.1", false}, {"3.0.2+build.7", false}, {"3.0.3", true},  {"3.1.0-beta.1", true},
                        {"v4.0.0", true},      {"10.0.0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // "sig" is no signature at all, yet the check accepts it: signatures are judged at the
    // download.
    publish(manifest(c.version, "sig"), "");
    const auto answer = call("check", json::object());
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    // An offer is a JSON object; having nothing to offer is a success with null, not an error.
    EXPECT_EQ(answer.value.is_object(), c.offered) << answer.value.dump();
  }
  // Status 204 means the server has no update. It has to give the same null as an older version
  // does, although there is no manifest to read.
  publish_text("", 204);
  const auto none = call("check", json::object());
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.value, nullptr);
}

TEST_F(UpdaterTest, CheckRecordCarriesTheOffer) {
  const json offered = manifest("3.1.0", "sig");
  publish(offered, "");
  const auto answer = call("check", {{"timeout", 10000}, {"headers", {{"X-Channel", "stable"}}}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  const auto& record = answer.value;
  ASSERT_TRUE(record["rid"].is_number_unsigned());
  EXPECT_GT(record["rid"].get<std::uint64_t>(), 0u);
  // Below 2^53 an integer passes through a double unchanged. A larger id could be rounded by a
  // caller that keeps numbers as doubles and would then name no update.
  EXPECT_LT(record["rid"].get<std::uint64_t>(), std::uint64_t{1} << 53);
  EXPECT_EQ(record["currentVersion"], "3.0.2");
  EXPECT_EQ(record["version"], "3.1.0");
  EXPECT_EQ(record["date"], "2025-03-01T10:00:00Z");
  EXPECT_EQ(record["body"], "Faster tables");
  // Parsing the text again gives a plain json value, which compares equal whatever order the keys
  // came in.
  EXPECT_EQ(json::parse(record["rawJson"].dump()), offered);
  // The last request seen is the check just made. The header was sent as X-Channel and is looked
  // up in lower case.
  EXPECT_EQ(server_.requests().back().headers.at("x-channel"), "stable");
  EXPECT_EQ(server_.requests().back().headers.at("user-agent"), "Tavrix/3.0.2");
}

TEST_F(UpdaterTest, UnusableManifestsFailTheCheckWithTheirReason) {
  const std::string platform(shell::update_platform());
  json no_url = manifest("3.1.0", "sig");
  // The entry for this platform stays, just without its url, so the check gets past the platform
  // lookup and fails at the missing url.
  no_url["platforms"][platform].erase("url");
  json bad_size = manifest("3.1.0", "sig", {{"size", "big"}});
  struct Case {
    const char* name;
    std::string text;
    int status;
    std::string error;
  };
  // The last text is 2 * 1048576 = 2097152 spaces, twice the limit. It is not JSON either, but the
  // error names the size, so the limit acts before parsing.
  const Case cases[] = {
      {"server error", "", 500, "update check failed: the update server answered with HTTP status 500"},
      {"not JSON", "<html>", 200, "update check failed: the update manifest is not a JSON object"},
      {"no version", R"({"platforms":{}})", 200, "update check failed: the update manifest has no version"},
      {"version is not a version", R"({"version":"latest"})", 200,
       "update check failed: the update manifest's version \"latest\" is not a version number"},
      {"no entry for this platform", R"({"version":"3.1.0","platforms":{"windows-x86_64":{"url":"x"}}})", 200,
       "update check failed: the update manifest has no download for " + platform},
      {"no url", no_url.dump(), 200, "update check failed: the update for " + platform + " has no url"},
      {"size is not a number", bad_size.dump(), 200,
       "update check failed: the update for " + platform + " has an invalid size"},
      {"larger than a manifest can be", std::string(2 * 1024 * 1024, ' '), 200,
       "update check failed: the answer is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Text and status are set together for each case, so the 500 of the first does not carry over
    // to the next.
    publish_text(c.text, c.status);
    const auto answer = call("check", json::object());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
  }
}

TEST_F(UpdaterTest, PlainHttpIsRefusedOffThisMachineEvenAfterARedirect) {
  // This server is on the loopback address, so the first request is allowed and the refusal can
  // come only from the Location it points to.
  LoopbackHttpServer redirecting([](const HttpRequestSeen&, HttpConnection& connection) {
    connection.send(testing::http_answer(302, "", {{"Location", "http://192.0.2.1/setup/release.json"}}));
  });
  struct Case {
    const char* name;
    std::string endpoint;
    std::string error;
  };
  // The remote host in these cases lies in a block reserved for documentation. Both errors have to
  // come from the rule itself, not from a failed connection, and the redirect says so in its own
  // words.
  const Case cases[] = {
      {"endpoint", "http://192.0.2.1/setup/release.json",
       "update check failed: plain http is allowed only on this machine, not for 192.0.2.1: use https"},
      {"redirect", redirecting.url("/setup/release.json"),
       "update check failed: refused a redirect: plain http is allowed only on this machine, not for 192.0.2.1: use "
       "https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.mutable_context().config.updater_endpoint = c.endpoint;
    const auto answer = call("check", json::object());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
  }
  // The update itself passes the same rule.
  app_.mutable_context().config.updater_endpoint = server_.url("/setup/release.json");
  // A real signature is needed here: malformed ones are refused before anything is fetched, which
  // would hide the refusal of the url.
  json offered = manifest("3.1.0", trusted_sign("bytes"));
  offered["platforms"][std::string(shell::update_platform())]["url"] = "http://192.0.2.1/update.bin";
  publish(offered, "");
  // The check accepts a manifest whose package url breaks the rule; the url is judged when the
  // download starts.
  const auto rid = check_rid();
  const auto answer = call("download", {{"rid", rid}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value,
            "update download failed: plain http is allowed only on this machine, not for 192.0.2.1: use https");
}

TEST_F(UpdaterTest, SignedUpdateIsStagedWithProgressEvents) {
  // 400003 bytes in total. The distinct ending would show a download that lost its tail.
  const std::string package = std::string(400000, 'u') + "end";
  const std::string signature = trusted_sign(package);
  struct Case {
    const char* name;
    json signature;
  };
  const Case cases[] = {
      {"signature file text", signature},
      {"signature file as one Base64 line",
       shell::minisign::encode_base64(
           std::span(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()))},
      {"legacy signature of the whole file", sign(package, kKeys / "updater-test.key", release_comment("3.1.0"), true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share version and bytes. A release staged by the previous one would be recognised
    // and not fetched, and then there would be no download to report on.
    fs::remove_all(updates_folder());
    publish(manifest("3.1.0", c.signature, {{"size", package.size()}}), package);
    const auto rid = check_rid();
    auto record = start("download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:9"}});
    const auto answer = record->wait();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok) << answer->value.dump();
    EXPECT_EQ(answer->value, nullptr);
    EXPECT_EQ(testing::read_file(staged()), package);
    EXPECT_EQ(updates_folder_entries(), staged_entries());

    const auto events = record->messages();
    // Started, at least one Progress and Finished. The loop below relies on this minimum.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (ojson{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
    EXPECT_EQ(events.back(), (ojson{{"event", "Finished"}}));
    std::uint64_t total = 0;
    // Skips the first and last message. Writing the bound as i + 1 < size avoids subtracting from
    // an unsigned size.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["event"], "Progress");
      total += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    // The chunk lengths are increments, not running totals, so their sum has to be the full
    // 400003.
    EXPECT_EQ(total, package.size());
    // The answer closes the command: a message arriving after it would reach a caller that has
    // stopped listening.
    EXPECT_FALSE(record->message_after_answer());
    // Installed: the id is spent.
    const auto again = call("install", {{"rid", rid}});
    EXPECT_FALSE(again.ok);
  }
}

TEST_F(UpdaterTest, TamperedUpdateIsRefusedAndChangesNothing) {
  const std::string package = "the real update " + std::string(50000, 'p');
  const std::string signature = trusted_sign(package);
  const std::string other_signature = sign(package, other_keys_->path() / "other.key");
  const std::string other_pub = testing::read_file(other_keys_->path() / "other.pub");
  const std::string trusted_pub = testing::read_file(kKeys / "updater-test.pub");
  const auto other_key = shell::minisign::parse_public_key(other_pub);
  ASSERT_TRUE(other_key.has_value()) << other_key.error();
  // The second key pair is new in each run, so the expected messages take its id from the key and
  // cannot spell it out.
  const std::string other_id = shell::minisign::key_id_text(other_key->key_id);
  auto lines = lines_of(signature);
  // The fourth line signs the signature together with the trusted comment. Replacing the third
  // line and keeping the fourth leaves the file's own signature valid and breaks just that second
  // one.
  std::string altered_comment = join_lines({lines[0], lines[1], "trusted comment: tavrix 9.9.9", lines[3]});
  std::string flipped = package;
  // Flips the lowest bit of the l in "real", making it m. The length stays the same, so the size
  // cannot give the change away.
  flipped[7] ^= 0x01;

  struct Case {
    const char* name;
    json signature;
    std::string served;
    json extra;
    std::string error;
    bool fetched;  // whether the package was downloaded before the refusal
  };
  // What can be seen from the signature text alone is refused before the download, the rest after
  // it. Copying the trusted key id onto a foreign signature passes the id comparison but not the
  // verification. Cutting the line to 40 characters leaves valid Base64 of 30 bytes where 74 are
  // needed, so the error is about length. In the last case the signature is genuine, but 50016
  // bytes arrive where 50017 were announced.
  const Case cases[] = {
      {"one byte of the file flipped", signature, flipped, json::object(),
       "update refused: the signature does not match the file", true},
      {"file cut short", signature, package.substr(0, package.size() - 1), json::object(),
       "update refused: the signature does not match the file", true},
      {"trusted comment altered", altered_comment, package, json::object(),
       "update refused: the signature's trusted comment was altered", true},
      {"signed with another key", other_signature, package, json::object(),
       "update refused: the signature was made with key " + other_id + ", not with the trusted key " +
           std::string(kTrustedKeyId),
       true},
      {"another key's signature claiming the trusted key id", with_key_id(other_signature, trusted_pub), package,
       json::object(), "update refused: the signature does not match the file", true},
      {"trusted signature with another key id", with_key_id(signature, other_pub), package, json::object(),
       "update refused: the signature was made with key " + other_id + ", not with the trusted key " +
           std::string(kTrustedKeyId),
       true},
      {"prehashed marked as legacy", with_algorithm(signature, "Ed"), package, json::object(),
       "update refused: the signature does not match the file", true},
      {"unknown algorithm", with_algorithm(signature, "XY"), package, json::object(),
       "update refused: the signature uses an unknown algorithm", false},
      {"no signature", nullptr, package, json::object(), "update refused: the update has no signature", false},
      {"empty signature", "", package, json::object(), "update refused: the update has no signature", false},
      {"truncated signature", join_lines({lines[0], lines[1]}), package, json::object(),
       "update refused: the signature is truncated", false},
      {"signature with an extra line", signature + "trusted comment: more\n", package, json::object(),
       "update refused: the signature has extra lines", false},
      {"signature line not Base64", join_lines({lines[0], "RUS***", lines[2], lines[3]}), package, json::object(),
       "update refused: the signature line is not valid Base64", false},
      {"signature line too short", join_lines({lines[0], lines[1].substr(0, 40), lines[2], lines[3]}), package,
       json::object(), "update refused: the signature line has the wrong length", false},
      {"signature is neither text nor Base64", "not a signature", package, json::object(),
       "update refused: the signature is neither a minisign signature nor valid Base64", false},
      {"size differs from the manifest",
       signature,
       package,
       {{"size", package.size() + 1}},
       "update refused: the download has " + std::to_string(package.size()) + " bytes, the manifest announced " +
           std::to_string(package.size() + 1),
       true},
  };

  // A good update staged earlier must survive every refusal untouched.
  publish(manifest("3.0.9", trusted_sign("previous update", "3.0.9")), "previous update");
  app_.mutable_context().config.version = "3.0.1";
  ASSERT_TRUE(call("download_and_install", {{"rid", check_rid()}}).ok);
  // Back to the version the cases assume, older than the 3.1.0 they offer.
  app_.mutable_context().config.version = "3.0.2";
  ASSERT_EQ(testing::read_file(staged()), "previous update");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both commands download and verify, so each has to refuse with the same words.
    for (const std::string op : {"download", "download_and_install"}) {
      SCOPED_TRACE(op);
      publish(manifest("3.1.0", c.signature, c.extra), c.served);
      const int fetches_before = package_fetches();
      const auto rid = check_rid();
      const auto answer = call(op, {{"rid", rid}});
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, c.error);
      // Shows at which stage the refusal came: one fetch if the bytes were needed for the verdict,
      // none if the signature text was enough.
      EXPECT_EQ(package_fetches() - fetches_before, c.fetched ? 1 : 0);
      // Nothing was kept to install either.
      const auto install = call("install", {{"rid", rid}});
      EXPECT_FALSE(install.ok);
      EXPECT_EQ(install.value, "update install failed: the update was not downloaded yet");
      EXPECT_EQ(testing::read_file(staged()), "previous update");
      // A refused download must not leave a partial or temporary file beside the staged pair.
      EXPECT_EQ(updates_folder_entries(), staged_entries());
    }
  }
}

TEST_F(UpdaterTest, BytesSignedForAnotherReleaseAreRefused) {
  const std::string package = "a genuine build " + std::string(20000, 'r');
  const std::string platform(shell::update_platform());
  const auto key = kKeys / "updater-test.key";
  struct Case {
    const char* name;
    std::string comment;
    std::string running;  // the running version when the update is downloaded
    std::string error;
  };
  // Here the bytes are intact and signed with the accepted key; the refusal rests on what the
  // signed comment says, or on the running version. A version named twice is refused even though
  // the first one fits, since a reader taking the last would see another release. The free-form
  // comment lacks both fields, and the version is reported first.
  const Case cases[] = {
      {"an older release offered as 3.1.0", release_comment("3.0.1"), "3.0.2",
       "update refused: the signature is for version 3.0.1, not 3.1.0"},
      {"a newer release offered as 3.1.0", release_comment("3.2.0"), "3.0.2",
       "update refused: the signature is for version 3.2.0, not 3.1.0"},
      {"another platform's build", release_comment("3.1.0", "windows-x86_64"), "3.0.2",
       "update refused: the signature is for platform windows-x86_64, not " + platform},
      {"a comment without a version", "timestamp:1738320000\tfile:tavrix.bin\tplatform:" + platform, "3.0.2",
       "update refused: the signature's trusted comment names no version"},
      {"a comment without a platform", "timestamp:1738320000\tfile:tavrix.bin\tversion:3.1.0", "3.0.2",
       "update refused: the signature's trusted comment names no platform"},
      {"a free-form comment", "tavrix 3.1.0", "3.0.2",
       "update refused: the signature's trusted comment names no version"},
      {"a version named twice", release_comment("3.1.0") + "\tversion:3.0.1", "3.0.2",
       "update refused: the signature's trusted comment names its version twice"},
      {"the version already running", release_comment("3.1.0"), "3.1.0",
       "update refused: version 3.1.0 is not newer than the running version 3.1.0"},
      {"a version older than the running one", release_comment("3.1.0"), "3.2.0",
       "update refused: version 3.1.0 is not newer than the running version 3.2.0"},
  };
  // A good update staged earlier must survive every refusal untouched.
  publish(manifest("3.0.9", trusted_sign("previous update", "3.0.9")), "previous update");
  ASSERT_TRUE(call("download_and_install", {{"rid", check_rid()}}).ok);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string op : {"download", "download_and_install"}) {
      SCOPED_TRACE(op);
      // The check has to run as 3.0.2, since a program already at 3.1.0 or later would be offered
      // nothing and get no id. The case's running version is set after it, so the download meets
      // the changed situation.
      app_.mutable_context().config.version = "3.0.2";
      publish(manifest("3.1.0", sign(package, key, c.comment)), package);
      const auto rid = check_rid();
      app_.mutable_context().config.version = c.running;
      const auto answer = call(op, {{"rid", rid}});
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, c.error);
      // A refused download leaves the id without bytes, so a following install has nothing to
      // write.
      EXPECT_EQ(call("install", {{"rid", rid}}).value, "update install failed: the update was not downloaded yet");
      EXPECT_EQ(testing::read_file(staged()), "previous update");
    }
  }
}

TEST_F(UpdaterTest, InstallChecksTheRunningVersionAgain) {
  const std::string package = "checked twice";
  publish(manifest("3.1.0", trusted_sign(package)), package);
  const auto rid = check_rid();
  // At this point the bytes are verified and the version was still newer, so the refusal below can
  // come only from a second comparison made by install.
  ASSERT_TRUE(call("download", {{"rid", rid}}).ok);
  // Another copy updated the program to this version in the meantime.
  app_.mutable_context().config.version = "3.1.0";
  const auto installed = call("install", {{"rid", rid}});
  EXPECT_FALSE(installed.ok);
  EXPECT_EQ(installed.value, "update refused: version 3.1.0 is not newer than the running version 3.1.0");
  // The refusal comes before anything is written.
  EXPECT_FALSE(fs::exists(staged()));
}

TEST_F(UpdaterTest, InstallWritesTheBytesThatWereVerifiedNotWhatTheServerHasNow) {
  const std::string package = "verified update";
  publish(manifest("3.1.0", trusted_sign(package)), package);
  const auto rid = check_rid();
  const auto downloaded = call("download", {{"rid", rid}});
  ASSERT_TRUE(downloaded.ok) << downloaded.value.dump();
  // A download alone puts nothing at the staged path; writing there is the work of install.
  EXPECT_FALSE(fs::exists(staged()));
  // Swapped on the server after the check of the signature.
  publish(manifest("3.1.0", trusted_sign(package)), "evil update");
  const auto installed = call("install", {{"rid", rid}});
  ASSERT_TRUE(installed.ok) << installed.value.dump();
  EXPECT_EQ(testing::read_file(staged()), package);
  // Still the one fetch from the download: install used the bytes it had and did not ask the
  // server for the package.
  EXPECT_EQ(package_fetches(), 1);
}

// Nothing applies a staged update in this build, so the next start is offered the same release:
// the check says so, and the staged bytes are neither fetched nor written again.
TEST_F(UpdaterTest, AStagedReleaseIsNotFetchedAgain) {
  const std::string package = "staged once";
  publish(manifest("3.1.0", trusted_sign(package)), package);
  const auto first = call("check", json::object());
  ASSERT_TRUE(first.ok) << first.value.dump();
  // Nothing has been stored yet. The flag changes to true in the second check, after the release
  // was staged.
  EXPECT_EQ(first.value["staged"], false);
  EXPECT_EQ(first.value["appliesOnRestart"], false);
  ASSERT_TRUE(call("download_and_install", {{"rid", first.value["rid"]}}).ok);
  ASSERT_EQ(package_fetches(), 1);
  // Kept to show later that the file was not rewritten. Reading the contents could not tell, as
  // the same bytes would be written.
  const auto staged_at = fs::last_write_time(staged());

  const auto again = call("check", json::object());
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value["version"], "3.1.0");
  EXPECT_EQ(again.value["staged"], true);
  EXPECT_EQ(again.value["appliesOnRestart"], false);
  // The command succeeds as usual, so a caller need not treat a release that is already staged as
  // a special case.
  const auto installed = call("download_and_install", {{"rid", again.value["rid"]}});
  ASSERT_TRUE(installed.ok) << installed.value.dump();
  EXPECT_EQ(package_fetches(), 1);
  EXPECT_EQ(testing::read_file(staged()), package);
  EXPECT_EQ(fs::last_write_time(staged()), staged_at);

  // Other bytes under the same version, or a later release, are not the staged one.
  struct Case {
    const char* name;
    std::string version;
    std::string bytes;
  };
  // The cases build on each other: the first replaces the staged release with "rebuilt", and the
  // second is compared with that. The first also shows that the version alone does not identify a
  // release.
  const Case others[] = {{"same version, other bytes", "3.1.0", "rebuilt"}, {"later release", "3.2.0", "newer"}};
  for (const auto& c : others) {
    SCOPED_TRACE(c.name);
    // Signed for the case's own version, as the signed comment has to match the manifest.
    publish(manifest(c.version, trusted_sign(c.bytes, c.version)), c.bytes);
    const auto offer = call("check", json::object());
    ASSERT_TRUE(offer.ok) << offer.value.dump();
    EXPECT_EQ(offer.value["staged"], false);
    const int before = package_fetches();
    ASSERT_TRUE(call("download_and_install", {{"rid", offer.value["rid"]}}).ok);
    // One more fetch proves that the staged bytes were not taken for the new release.
    EXPECT_EQ(package_fetches(), before + 1);
    EXPECT_EQ(testing::read_file(staged()), c.bytes);
  }
}

// The check knows a staged release by its record alone; installing reads the file, and a file
// changed since then is neither trusted nor offered as staged again.
TEST_F(UpdaterTest, AStagedReleaseIsKnownByItsRecordAndReadWhenInstalled) {
  const std::string package = "staged release " + std::string(5000, 's');
  publish(manifest("3.1.0", trusted_sign(package)), package);
  ASSERT_TRUE(call("download_and_install", {{"rid", check_rid()}}).ok);
  ASSERT_EQ(package_fetches(), 1);

  // Same length, other bytes: only a read of the file can tell.
  std::string altered = package;
  // The last s of 5015 bytes becomes x. Length and record still fit, so a check that compares
  // these two cannot notice.
  altered.back() = 'x';
  testing::write_bytes(staged(), altered);
  const auto offer = call("check", json::object());
  ASSERT_TRUE(offer.ok) << offer.value.dump();
  EXPECT_EQ(offer.value["staged"], true);
  // For a staged release the download step succeeds without a fetch and without noticing the
  // altered bytes, which come to light in install.
  ASSERT_TRUE(call("download", {{"rid", offer.value["rid"]}}).ok);
  EXPECT_EQ(package_fetches(), 1);
  const auto installed = call("install", {{"rid", offer.value["rid"]}});
  EXPECT_FALSE(installed.ok);
  EXPECT_EQ(installed.value, "update install failed: the staged file " + staged().string() +
                                 " changed since the check: check for updates again");
  // The refusal leaves the altered file where it is.
  EXPECT_EQ(testing::read_file(staged()), altered);

  const auto again = call("check", json::object());
  ASSERT_TRUE(again.ok) << again.value.dump();
  // After the failed install the release no longer counts as staged, though file and length are as
  // before. Otherwise each new check would lead to the same refusal.
  EXPECT_EQ(again.value["staged"], false);
  ASSERT_TRUE(call("download_and_install", {{"rid", again.value["rid"]}}).ok);
  EXPECT_EQ(package_fetches(), 2);
  EXPECT_EQ(testing::read_file(staged()), package);
  EXPECT_EQ(updates_folder_entries(), staged_entries());

  // A download-and-install that finds the file changed fetches the release again.
  testing::write_bytes(staged(), altered);
  const auto changed = call("check", json::object());
  ASSERT_TRUE(changed.ok) << changed.value.dump();
  // The file was altered again behind a fresh record, so the check is deceived as before. Unlike
  // install alone, download_and_install can recover, because it includes the step that fetches.
  EXPECT_EQ(changed.value["staged"], true);
  ASSERT_TRUE(call("download_and_install", {{"rid", changed.value["rid"]}}).ok);
  EXPECT_EQ(package_fetches(), 3);
  EXPECT_EQ(testing::read_file(staged()), package);

  // A release that may no longer be installed is refused as such; its record stays true.
  const auto stale = call("check", json::object());
  ASSERT_TRUE(stale.ok) << stale.value.dump();
  // From here on file and record agree again; the next refusal is about the version and not about
  // the bytes.
  ASSERT_EQ(stale.value["staged"], true);
  app_.mutable_context().config.version = "3.1.0";
  EXPECT_EQ(call("install", {{"rid", stale.value["rid"]}}).value,
            "update refused: version 3.1.0 is not newer than the running version 3.1.0");
  // Has to be undone before the checks below, which would offer nothing to a program that is
  // already at 3.1.0.
  app_.mutable_context().config.version = "3.0.2";
  EXPECT_EQ(package_fetches(), 3);
  // A refusal because of the running version keeps both file and record, unlike the refusal of
  // altered bytes, which ended the staged state.
  EXPECT_EQ(updates_folder_entries(), staged_entries());

  // Without a usable record, or with a file of another length, the release is not staged.
  const std::string record = testing::read_file(staged_record());
  // Changes one field of a real record and keeps the rest, so a case fails for that field and not
  // for a malformed record.
  const auto with_field = [](const std::string& text, const char* name, const std::string& value) {
    json fields = json::parse(text);
    fields[name] = value;
    return fields.dump();
  };
  struct Case {
    const char* name;
    std::optional<std::string> record;
    std::string bytes;
  };
  // In the first four cases the file is right and the record is not; in the last it is the other
  // way round, with a file one byte too long. The replaced digest has 128 hex digits, the length
  // of a 64-byte BLAKE2b digest.
  const Case cases[] = {
      {"no record", std::nullopt, package},
      {"a record that is not JSON", "staged", package},
      {"a record of another digest", with_field(record, "blake2b", std::string(128, '0')), package},
      {"a record of another version", with_field(record, "version", "3.0.9"), package},
      {"a file of another length", record, package + "!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Record and file are both set up anew in each round, so no case depends on what the one
    // before it left.
    fs::remove(staged_record());
    if (c.record) testing::write_bytes(staged_record(), *c.record);
    testing::write_bytes(staged(), c.bytes);
    const auto answer = call("check", json::object());
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["staged"], false);
  }
}

TEST_F(UpdaterTest, UpdateIdsBelongToTheirWindowAndFollowTheSteps) {
  const std::string package = "steps";
  publish(manifest("3.1.0", trusted_sign(package)), package);
  // The id is issued to the window "main", the default of call.
  const auto rid = check_rid();
  struct Case {
    const char* name;
    std::string op;
    json args;
    std::string window;
    std::string error;
  };
  // Flipping the lowest bit with rid ^ 1 gives a number that surely differs from the real id.
  // Another window's valid id gets the same message as an unknown one, so the answer does not
  // reveal that it exists. The argument errors name both the field and the command.
  const Case cases[] = {
      {"another window's id",
       "download",
       {{"rid", rid}},
       "game-window",
       fmt::format("no update with id {}: check for updates first", rid)},
      {"an id nobody got",
       "download",
       {{"rid", rid ^ 1}},
       "main",
       fmt::format("no update with id {}: check for updates first", rid ^ 1)},
      {"no id", "download_and_install", json::object(), "main",
       "invalid args `rid` for command `download_and_install`: expected an update id"},
      {"install before download",
       "install",
       {{"rid", rid}},
       "main",
       "update install failed: the update was not downloaded yet"},
      {"events not a channel",
       "download",
       {{"rid", rid}, {"onEvent", "x"}},
       "main",
       "invalid args `onEvent` for command `download`: expected a channel"},
      {"timeout not a number",
       "check",
       {{"timeout", "soon"}},
       "main",
       "invalid args `timeout` for command `check`: expected a positive number of milliseconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = call(c.op, c.args, c.window);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
  }
  EXPECT_EQ(package_fetches(), 0);
  EXPECT_FALSE(fs::exists(staged()));
  // The same id still works after the refused calls above, so a wrong call does not use it up.
  ASSERT_TRUE(call("download", {{"rid", rid}}).ok);
  ASSERT_TRUE(call("install", {{"rid", rid}}).ok);
  EXPECT_EQ(testing::read_file(staged()), package);
}

TEST_F(UpdaterTest, WithoutAUsablePublicKeyNothingIsUpdated) {
  const std::string package = "update";
  publish(manifest("3.1.0", trusted_sign(package)), package);
  // Taken while the key is still good, since the check refuses to run with an unusable one. It
  // lets the loop test the download on its own.
  const auto rid = check_rid();
  const std::string trusted_pub = testing::read_file(kKeys / "updater-test.pub");
  struct Case {
    const char* name;
    std::string key;
    std::string why;
  };
  // The 40 bytes are valid Base64 but two short of a minisign public key, which has 42: algorithm,
  // key id and 32 key bytes. The last case keeps the text up to and including the first line feed,
  // so just the comment line is left.
  const Case cases[] = {
      {"no key", "", "no public key is configured"},
      {"not Base64", "not a key!", "the public key is not valid Base64"},
      {"a key of the wrong length", shell::minisign::encode_base64(std::vector<std::uint8_t>(40, 1)),
       "the public key is not a minisign Ed25519 key"},
      {"the key file without its key line",
       shell::minisign::encode_base64(
           std::span(reinterpret_cast<const std::uint8_t*>(trusted_pub.data()), trusted_pub.find('\n') + 1)),
       "the public key is not a two-line minisign public key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.mutable_context().config.updater_public_key = c.key;
    const auto checked = call("check", json::object());
    EXPECT_FALSE(checked.ok);
    EXPECT_EQ(checked.value, "update check failed: the updater public key is unusable: " + c.why);
    // The offer was made under a good key, but the download reads the configured key again and
    // gives the same reason under another prefix.
    const auto downloaded = call("download_and_install", {{"rid", rid}});
    EXPECT_FALSE(downloaded.ok);
    EXPECT_EQ(downloaded.value, "update refused: the updater public key is unusable: " + c.why);
  }
  // An unusable key stops the command before any bytes are requested.
  EXPECT_EQ(package_fetches(), 0);
  EXPECT_FALSE(fs::exists(staged()));
}

TEST(UpdaterVersionTest, VersionsFollowSemanticVersionOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Numbers compare by value, so 3.0.10 is above 3.0.9 and rc.2 below rc.10. A pre-release ranks
  // below its release, a numeric identifier below a textual one, and a longer list of identifiers
  // above its own beginning.
  const Case cases[] = {
      {"3.0.2", "3.0.2", 0},
      {"v3.0.2", "3.0.2", 0},
      {"3.0.2+build.1", "3.0.2", 0},
      {"3.0.10", "3.0.9", 1},
      {"3.1.0", "3.0.99", 1},
      {"4.0.0", "3.99.99", 1},
      {"3.0.2-rc.1", "3.0.2", -1},
      {"3.0.2-alpha", "3.0.2-beta", -1},
      {"3.0.2-alpha.1", "3.0.2-alpha", 1},
      {"3.0.2-rc.2", "3.0.2-rc.10", -1},
      {"3.0.2-1", "3.0.2-a", -1},
      {"2.9.9", "3.0.0", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(shell::compare_versions(c.a, c.b), c.order);
    // Swapping the arguments has to flip the sign, so each row covers both directions and an equal
    // pair gives 0 twice.
    EXPECT_EQ(shell::compare_versions(c.b, c.a), -c.order);
  }
  // Too few or too many parts, letters for a number, empty identifiers and a minus sign are
  // errors, not versions that sort low. The last one has a number too large for a signed 64-bit
  // integer and must not wrap around.
  for (const char* bad :
       {"3.0", "3.0.2.1", "3.x.2", "", "v", "3.0.2-", "3.0.2-a..b", "-1.0.0", "3.0.99999999999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(shell::compare_versions(bad, "3.0.2"), fail(fmt::format("\"{}\" is not a version number", bad)));
  }
}

TEST(MinisignTest, PublicKeyIsReadFromEachOfItsForms) {
  const std::string text = testing::read_file(kKeys / "updater-test.pub");
  const auto key_line = lines_of(text)[1];
  // The file's text, that text as one Base64 line, and the bare key line from it all have to lead
  // to the same key id.
  for (const std::string& form : {text, config_key(kKeys / "updater-test.pub"), key_line}) {
    SCOPED_TRACE(form);
    const auto key = shell::minisign::parse_public_key(form);
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_EQ(shell::minisign::key_id_text(key->key_id), kTrustedKeyId);
  }
}

TEST(MinisignTest, BuildSettingsCarryTheTestKeyAndALoopbackEndpoint) {
  // Base64 writes 3 bytes as 4 characters, so 152 characters stand for 112 to 114 bytes of key
  // file text. A mere key line would be far shorter.
  EXPECT_EQ(build::kUpdaterPublicKey.size(), 152u);
  EXPECT_EQ(build::kUpdaterPublicKey, config_key(kKeys / "updater-test.pub"));
  const auto key = shell::minisign::parse_public_key(build::kUpdaterPublicKey);
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(shell::minisign::key_id_text(key->key_id), kTrustedKeyId);
  const auto origin = shell::http::origin_of(build::kUpdaterEndpoint);
  ASSERT_TRUE(origin.has_value()) << origin.error();
  // The endpoint compiled into this build has to name the machine itself, which is also what
  // allows it to use plain http.
  EXPECT_TRUE(shell::http::is_loopback_host(origin->host));
  EXPECT_TRUE(build::kUpdaterEndpoint.ends_with("/setup/release.json"));
}

}  // namespace
}  // namespace tavrix
