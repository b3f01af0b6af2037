/*
 * Turns a panic into a Sentry envelope, keeps it in an outbox folder and posts it from one
 * background thread. Client::start checks the options, queues the envelopes left in the outbox and
 * starts run_sender. capture_panic writes the file first, then queues the report and wakes the
 * sender, which deletes the file only after a successful send. The client and the thread share
 * ClientState, whose mutex is let go during a send. Shutdown flushes, raises the stop flag,
 * cancels the transport, and then joins the thread or detaches it when time runs out.
 */
#include "shell/crash_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "core/panic.hpp"
#include "platform/atomic_file.hpp"
#include "platform/folders.hpp"
#include "platform/thread.hpp"
#include "shell/curl_library.hpp"

namespace tavrix::crash {
namespace {

using Json = nlohmann::ordered_json;
namespace curl = shell::curl;

constexpr std::string_view kLogTarget = "tavrix_desktop_lib";
constexpr std::string_view kClientName = "tavrix-native";
constexpr std::string_view kClientVersion = "3.0.0";
constexpr std::chrono::milliseconds kConnectTimeout{5000};
// Covers the whole request, connecting included, so one send holds up the queue for about ten
// seconds at most once curl has started it.
constexpr std::chrono::milliseconds kRequestTimeout{10000};
// Envelopes that keep failing must not pile up forever; the oldest go first.
constexpr std::size_t kMaxKeptEnvelopes = 32;
constexpr std::string_view kEnvelopeExtension = ".envelope";
// Left half written by an earlier version of the outbox code.
constexpr std::string_view kTempExtension = ".tmp";

// True for an empty text as well; parse_dsn checks the length of 32 itself.
bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_host_name(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

// Checks the brackets and the characters between them, not the address grammar. The minimum of
// three characters refuses "[]".
bool is_ipv6_literal(std::string_view text) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  std::string_view inside = text.substr(1, text.size() - 2);
  return std::all_of(inside.begin(), inside.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
  });
}

int default_port(std::string_view scheme) {
  return scheme == "https" ? 443 : 80;
}

std::string dump(const Json& value) {
  // No indent means no line breaks, which the envelope needs because its parts are separated by
  // newlines. A panic message with invalid UTF-8 gets replacement characters instead of making
  // dump throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::mt19937_64& random_engine() {
  // One engine per thread, so that a panic on any thread can draw from it without a lock.
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return engine;
}

struct Breadcrumb {
  std::chrono::system_clock::time_point when;
  std::string category;
  std::string message;
};

Json os_context() {
  Json os = Json::object();
#if defined(__linux__)
  os["name"] = "Linux";
  std::ifstream release("/proc/sys/kernel/osrelease");
  std::string kernel;
  // The kernel version is left out when the file cannot be read or its first line is empty.
  if (release && std::getline(release, kernel) && !kernel.empty()) os["kernel_version"] = kernel;
#elif defined(_WIN32)
  os["name"] = "Windows";
#else
  os["name"] = "Unknown";
#endif
  return os;
}

// Builds three lines: the envelope header, the item header and the event itself. The event is
// dumped before the item header because that header states its length.
std::string build_envelope(const Options& options, std::string_view event_id,
                           std::chrono::system_clock::time_point when, std::string_view thread,
                           std::string_view message, const std::vector<Breadcrumb>& breadcrumbs) {
  Json mechanism = Json::object();
  mechanism["type"] = "panic";
  mechanism["handled"] = false;
  Json exception = Json::object();
  exception["type"] = "panic";
  exception["value"] = message;
  exception["mechanism"] = std::move(mechanism);

  Json crumbs = Json::array();
  for (const Breadcrumb& crumb : breadcrumbs) {
    Json entry = Json::object();
    entry["timestamp"] = rfc3339_utc(crumb.when);
    entry["type"] = "default";
    entry["category"] = crumb.category;
    entry["message"] = crumb.message;
    entry["level"] = "info";
    crumbs.push_back(std::move(entry));
  }

  Json event = Json::object();
  event["event_id"] = event_id;
  event["timestamp"] = rfc3339_utc(when);
  event["platform"] = "native";
  event["level"] = "fatal";
  event["release"] = options.release;
  event["environment"] = options.environment;
  event["exception"]["values"] = Json::array({std::move(exception)});
  event["contexts"]["os"] = os_context();
  event["breadcrumbs"]["values"] = std::move(crumbs);
  event["tags"]["thread"] = thread;
  event["sdk"]["name"] = kClientName;
  event["sdk"]["version"] = kClientVersion;
  std::string body = dump(event);

  Json header = Json::object();
  header["event_id"] = event_id;
  header["dsn"] = options.dsn;
  header["sent_at"] = rfc3339_utc(when);
  Json item = Json::object();
  item["type"] = "event";
  // Counts bytes, not characters, and leaves out the closing newline.
  item["length"] = body.size();
  return dump(header) + "\n" + dump(item) + "\n" + body + "\n";
}

// The header's sent_at must be the real sending time, also for an envelope kept since an earlier run.
std::string restamp(const std::string& envelope, std::chrono::system_clock::time_point now) {
  // Only the first line is parsed and rewritten. The rest is copied byte for byte, so the length
  // in the item header still fits. A text without a newline, or whose first line is not a JSON
  // object, is returned unchanged.
  std::size_t end = envelope.find('\n');
  if (end == std::string::npos) return envelope;
  Json header = Json::parse(envelope.substr(0, end), nullptr, false);
  if (!header.is_object()) return envelope;
  header["sent_at"] = rfc3339_utc(now);
  return dump(header) + envelope.substr(end);
}

// The id is read back for the sender's log lines; "?" stands in when the header has none, and the
// envelope is still sent.
std::string envelope_event_id(const std::string& envelope) {
  Json header = Json::parse(envelope.substr(0, envelope.find('\n')), nullptr, false);
  if (header.is_object() && header.contains("event_id") && header["event_id"].is_string())
    return header["event_id"].get<std::string>();
  return "?";
}

// Written whole or not at all (platform::write_file_atomically), readable by the user only.
std::filesystem::path keep_in_outbox(const std::filesystem::path& outbox, std::string_view event_id,
                                     std::chrono::system_clock::time_point when, const std::string& envelope) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  // The time is padded to 16 digits so that sorting by name sorts by time: 1700000000000 becomes
  // 0001700000000000. The event id keeps two reports from the same millisecond apart.
  std::filesystem::path final_path = outbox / fmt::format("{:016}-{}{}", millis, event_id, kEnvelopeExtension);
  // Made on the first report, so that a run without one leaves no folder behind.
  Status kept = platform::create_private_dirs(outbox);
  if (kept) kept = platform::write_file_atomically(final_path, envelope);
  if (!kept) {
    log::warn(kLogTarget,
              fmt::format("[crash] cannot keep report {} in {}: {}", event_id, outbox.string(), kept.error()));
    // An empty path marks the report as not kept: run_sender then has no file to delete, and logs
    // the report as lost if sending fails.
    return {};
  }
  return final_path;
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Sends one envelope per call, on the sender's thread. cancel comes from another thread, so the
// two share nothing but the atomic flag. The flag is never lowered again: after a cancel every
// later send fails at once.
class CurlTransport final : public Transport {
 public:
  CurlTransport(std::string url, std::string auth, std::filesystem::path ca_file)
      : url_(std::move(url)), auth_(std::move(auth)), ca_file_(std::move(ca_file)) {}

  Status send(std::string_view envelope) override {
    if (cancelled_.load()) return fail("crash report not sent: shutting down");
    // On the sender's thread at its first report: loading and set-up cost the program's start nothing.
    auto api = curl::library();
    if (!api) return fail("crash report not sent: " + api.error());
    const curl::Api& lib = **api;
    curl::Handle curl = curl::make_handle(lib);
    if (!curl) return fail("crash report not sent: cannot start an HTTP request");

    curl::List headers = curl::empty_list(lib);
    // The empty "Expect:" removes the header curl may add to larger posts, which would make it
    // wait for a go-ahead from the server before sending the body.
    for (const std::string& line : {std::string("Content-Type: application/x-sentry-envelope"),
                                    "X-Sentry-Auth: " + auth_, std::string("Expect:")}) {
      if (!curl::append(headers, line)) return fail("crash report not sent: out of memory");
    }
    std::string user_agent = fmt::format("{}/{}", kClientName, kClientVersion);
    char error_text[CURL_ERROR_SIZE] = {};

    CURL* handle = curl.get();
    lib.curl_easy_setopt(handle, CURLOPT_URL, url_.c_str());
    lib.curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // curl keeps this pointer and does not copy the data, so the envelope must live until the
    // transfer ends. The size is given separately because a string_view need not end in a null
    // byte.
    lib.curl_easy_setopt(handle, CURLOPT_POSTFIELDS, envelope.data());
    lib.curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
    lib.curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    lib.curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
    // curl writes into this buffer during the transfer, so it has to outlive curl_easy_perform.
    lib.curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    // Signals would hit whichever thread runs; time-outs work without them.
    lib.curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    lib.curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeout.count()));
    lib.curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(kRequestTimeout.count()));
    lib.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name.
    lib.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file_.empty()) lib.curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file_.c_str());
    // Without a write function curl would print the server's answer to standard output.
    lib.curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlTransport::discard);
    // Progress calls are off by default; without this line cancel could not interrupt a transfer
    // already running.
    lib.curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    lib.curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CurlTransport::progress);
    lib.curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);

    CURLcode code = lib.curl_easy_perform(handle);
    if (code != CURLE_OK) {
      // curl does not fill the buffer for every error, so the general text for the code is the
      // fallback.
      std::string why = error_text[0] != '\0' ? std::string(error_text) : std::string(lib.curl_easy_strerror(code));
      return fail("crash report not sent: " + why);
    }
    long status = 0;
    lib.curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed unless curl is told to, so a 301 counts as a refusal too.
    if (status < 200 || status > 299) return fail(fmt::format("crash report refused with HTTP status {}", status));
    return {};
  }

  void cancel() override { cancelled_.store(true); }

 private:
  // Reporting fewer bytes than were given would make curl abort the transfer as a write error.
  static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }
  static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A value other than 0 makes curl abort the transfer, and send then returns an error.
    return static_cast<CurlTransport*>(self)->cancelled_.load() ? 1 : 0;
  }

  std::string url_;
  std::string auth_;
  std::filesystem::path ca_file_;
  std::atomic<bool> cancelled_{false};
};

struct Pending {
  std::string envelope;
  std::filesystem::path file;  // empty when not kept in the outbox
  std::string event_id;
};

}  // namespace

// Shared by the client and its sender thread, which may outlive the client when a send hangs.
struct ClientState {
  // Guards the queue, the breadcrumbs and the three flags busy, stopping and sender_done. debug
  // and transport are set before the sender starts and not replaced afterwards, so they are read
  // without it.
  std::mutex mutex;
  std::condition_variable wake;  // the sender: work queued or stopping
  std::condition_variable idle;  // flush and shutdown: a send finished or the sender ended
  std::deque<Pending> queue;
  std::deque<Breadcrumb> breadcrumbs;
  // True from taking a report off the queue until its send has ended; an empty queue alone does
  // not mean that everything was sent.
  bool busy = false;
  bool stopping = false;
  // Set as the sender's last step, also when an exception ended its loop, so that waiting threads
  // do not count on it any longer.
  bool sender_done = false;
  bool debug = false;
  std::unique_ptr<Transport> transport;
};

namespace {

// Takes reports in queue order and tries each once per run. A failed one is not queued again; its
// file, if it has one, waits for load_outbox at a later start.
void run_sender(const std::shared_ptr<ClientState>& state) {
  platform::name_current_thread("crash-sender");
  try {
    std::unique_lock lock(state->mutex);
    for (;;) {
      state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
      // Stopping wins over queued work: what is still in the queue is not sent in this run.
      if (state->stopping) break;
      Pending item = std::move(state->queue.front());
      state->queue.pop_front();
      // Set under the same lock as the removal, or flush could see an empty queue and an idle
      // sender while this report is still unsent.
      state->busy = true;
      // Let go for the send, so that capture_panic and add_breadcrumb do not wait for the network.
      lock.unlock();

      Status sent = state->transport->send(restamp(item.envelope, std::chrono::system_clock::now()));
      if (sent) {
        std::error_code ignored;
        // The file goes only now: if the process dies during the send, the report is still in the
        // outbox.
        if (!item.file.empty()) std::filesystem::remove(item.file, ignored);
        if (state->debug) log::info(kLogTarget, fmt::format("[crash] report {} sent", item.event_id));
      } else if (item.file.empty()) {
        log::warn(kLogTarget, fmt::format("[crash] report {} lost: {}", item.event_id, sent.error()));
      } else {
        log::warn(kLogTarget,
                  fmt::format("[crash] report {} kept for the next start: {}", item.event_id, sent.error()));
      }

      lock.lock();
      state->busy = false;
      state->idle.notify_all();
    }
  } catch (...) {
    log::error(kLogTarget, "[crash] sender stopped: " + core::current_exception_text());
  }
  // The lock taken inside the try block has ended on both ways out, so taking the mutex again
  // cannot deadlock.
  std::lock_guard lock(state->mutex);
  state->busy = false;
  state->sender_done = true;
  state->idle.notify_all();
}

// Gives the queue its first content, oldest report first. A missing folder is an empty outbox, not
// an error.
Result<std::deque<Pending>> load_outbox(const std::filesystem::path& outbox) {
  std::error_code error;
  if (!std::filesystem::exists(outbox, error)) return std::deque<Pending>{};

  std::vector<std::filesystem::path> kept;
  // Each increment sets the error anew, so a failed check or removal of one entry does not end the
  // scan. A failure to open the folder or to step through it does, and is reported after the loop.
  for (std::filesystem::directory_iterator it(outbox, error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (!it->is_regular_file(error)) continue;
    if (path.extension() == kTempExtension || path.filename().string().starts_with('.')) {
      // Half written when the process died.
      std::filesystem::remove(path, error);
    } else if (path.extension() == kEnvelopeExtension) {
      kept.push_back(path);
    }
  }
  if (error) return fail(fmt::format("cannot read the crash report outbox {}: {}", outbox.string(), error.message()));

  // Names start with the capture time, so name order is capture order.
  std::sort(kept.begin(), kept.end());
  // With 35 files the first 3 are deleted and 32 are left. The limit is applied here, at start,
  // not when a report is written.
  while (kept.size() > kMaxKeptEnvelopes) {
    std::filesystem::remove(kept.front(), error);
    kept.erase(kept.begin());
  }
  std::deque<Pending> queue;
  for (const std::filesystem::path& path : kept) {
    std::optional<std::string> envelope = read_whole(path);
    // An envelope starts with its JSON header. A file that cannot be read, is empty or starts
    // differently is deleted, so it does not come back at each start.
    if (!envelope || envelope->empty() || envelope->front() != '{') {
      std::filesystem::remove(path, error);
      continue;
    }
    std::string event_id = envelope_event_id(*envelope);
    queue.push_back(Pending{std::move(*envelope), path, std::move(event_id)});
  }
  return queue;
}

}  // namespace

std::string Dsn::envelope_url() const {
  std::string authority = host;
  // With https, port 443 adds nothing and port 8443 adds ":8443".
  if (port != default_port(scheme)) authority += fmt::format(":{}", port);
  return fmt::format("{}://{}/api/{}/envelope/", scheme, authority, project_id);
}

std::string Dsn::auth_header() const {
  return fmt::format("Sentry sentry_version=7, sentry_key={}, sentry_client={}/{}", public_key, kClientName,
                     kClientVersion);
}

Result<Dsn> parse_dsn(std::string_view text) {
  auto bad = [&](std::string_view why) { return fail(fmt::format("invalid crash report DSN \"{}\": {}", text, why)); };
  std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return bad("not a URL");
  Dsn dsn;
  dsn.scheme = std::string(text.substr(0, scheme_end));
  if (dsn.scheme != "https" && dsn.scheme != "http") return bad("the scheme must be https or http");

  std::string_view rest = text.substr(scheme_end + 3);
  std::size_t slash = rest.find('/');
  // Without a slash this takes the whole rest; the missing project id is then reported at the end,
  // after the key and host checks.
  std::string_view authority = rest.substr(0, slash);
  std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return bad("the public key is missing");
  std::string_view key = authority.substr(0, at);
  // A "key:password" form is refused here as well, since the colon is not a hex digit.
  if (key.size() != 32 || !is_lower_hex(key)) return bad("the public key must be 32 lower-case hex digits");
  dsn.public_key = std::string(key);

  std::string_view host_port = authority.substr(at + 1);
  std::string_view host = host_port;
  std::string_view port;
  bool has_port = false;
  // Handled apart because the address itself contains colons: "[::1]:8080" splits at the bracket
  // into "[::1]" and "8080", while a split at the first colon would leave "[" as the host.
  if (host_port.starts_with('[')) {
    std::size_t close = host_port.find(']');
    if (close == std::string_view::npos) return bad("the host is not valid");
    host = host_port.substr(0, close + 1);
    std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return bad("the host is not valid");
      port = after.substr(1);
      has_port = true;
    }
    if (!is_ipv6_literal(host)) return bad("the host is not valid");
  } else {
    std::size_t colon = host_port.find(':');
    if (colon != std::string_view::npos) {
      host = host_port.substr(0, colon);
      port = host_port.substr(colon + 1);
      // Recorded even when nothing follows the colon, so that "host:" is refused below instead of
      // getting the default port.
      has_port = true;
    }
    if (host.empty()) return bad("the host is missing");
    if (!is_host_name(host)) return bad("the host is not valid");
  }
  dsn.host = std::string(host);
  dsn.port = default_port(dsn.scheme);
  if (has_port) {
    int value = 0;
    // Five digits make at most 99999, so the sum below cannot overflow an int. "65536" passes here
    // and fails the range check.
    if (!is_digits(port) || port.size() > 5) return bad("the port must be a number from 1 to 65535");
    for (char c : port) value = value * 10 + (c - '0');
    if (value < 1 || value > 65535) return bad("the port must be a number from 1 to 65535");
    dsn.port = value;
  }

  if (slash == std::string_view::npos || rest.substr(slash + 1).empty()) return bad("the project id is missing");
  // Everything after the first slash has to be digits, so "42" passes while "42/" and "app/42" are
  // refused.
  std::string_view project = rest.substr(slash + 1);
  if (!is_digits(project)) return bad("the project id must be digits");
  dsn.project_id = std::string(project);
  return dsn;
}

std::unique_ptr<Transport> make_curl_transport(const Dsn& dsn, const Options& options) {
  return std::make_unique<CurlTransport>(dsn.envelope_url(), dsn.auth_header(), options.ca_file);
}

// Sixteen random bytes written as 32 lower-case hex digits without dashes.
std::string new_event_id() {
  std::uniform_int_distribution<unsigned> byte(0, 255);
  auto& engine = random_engine();
  std::string id;
  id.reserve(32);
  for (int i = 0; i < 16; ++i) {
    unsigned value = byte(engine);
    // Keeps the low four bits and sets the high four to 4: 0xab becomes 0x4b.
    if (i == 6) value = (value & 0x0fU) | 0x40U;  // version 4
    // Keeps the low six bits and sets the top two to binary 10: 0xff becomes 0xbf.
    if (i == 8) value = (value & 0x3fU) | 0x80U;  // RFC 4122 variant
    id += fmt::format("{:02x}", value);
  }
  return id;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // floor rounds towards the past, also before the epoch, so the time of day is never negative.
  // 90061005 ms after the epoch is day 1 plus 3661005 ms, printed as 01:01:01.005.
  auto millis = floor<milliseconds>(when);
  auto day = floor<days>(millis);
  year_month_day date{day};
  hh_mm_ss time{millis - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

Client::Client(Key, Options options, Dsn dsn, std::shared_ptr<ClientState> state)
    : options_(std::move(options)), dsn_(std::move(dsn)), state_(std::move(state)) {}

// Checks the options before touching files or starting a thread, so a refused start leaves nothing
// running. A transport passed in takes the place of the curl one.
Result<std::unique_ptr<Client>> Client::start(Options options, std::unique_ptr<Transport> transport) {
  if (options.accept_invalid_certs)
    return fail("crash reports always verify certificates; accept_invalid_certs must stay false");
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(options.sample_rate >= 0.0 && options.sample_rate <= 1.0))
    return fail(fmt::format("crash report sample rate {} is not between 0 and 1", options.sample_rate));
  auto dsn = parse_dsn(options.dsn);
  if (!dsn) return fail(dsn.error());

  auto state = std::make_shared<ClientState>();
  state->debug = options.debug;
  state->transport = transport ? std::move(transport) : make_curl_transport(*dsn, options);
  if (!options.outbox.empty()) {
    auto left = load_outbox(options.outbox);
    if (!left) return fail(left.error());
    // No lock is needed, as the sender does not exist yet. Reports kept from earlier runs go out
    // before new ones.
    state->queue = std::move(*left);
  }

  auto client = std::make_unique<Client>(Key{}, std::move(options), std::move(*dsn), state);
  // The thread holds its own shared pointer, which keeps the state alive if the destructor
  // detaches it.
  client->sender_ = std::thread([state] { run_sender(state); });
  return client;
}

Client::~Client() {
  // The hooks hold a bare pointer to this client, so they are removed before anything is shut
  // down.
  if (hooks_installed_) {
    core::set_panic_hook({});
    core::set_exit_hook({});
  }
  // Taken before the flush so that both waits share one time limit: with 2000 ms, a flush of 1500
  // ms leaves 500 ms for the sender to end.
  auto deadline = std::chrono::steady_clock::now() + options_.shutdown_timeout;
  flush(options_.shutdown_timeout);
  {
    std::lock_guard lock(state_->mutex);
    // Set under the mutex; otherwise the sender could check its condition, miss the change and
    // then sleep through the wake-up.
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // Comes after the flush, so reports get their chance first; a send still running is now told to
  // give up.
  state_->transport->cancel();
  bool ended = false;
  {
    std::unique_lock lock(state_->mutex);
    ended = state_->idle.wait_until(lock, deadline, [&] { return state_->sender_done; });
  }
  // A send that ignores cancel keeps its thread; the thread owns the state it needs.
  if (ended)
    sender_.join();
  else
    sender_.detach();
}

void Client::add_breadcrumb(std::string_view category, std::string_view message) {
  std::lock_guard lock(state_->mutex);
  if (options_.max_breadcrumbs == 0) return;
  state_->breadcrumbs.push_back(
      Breadcrumb{std::chrono::system_clock::now(), std::string(category), std::string(message)});
  while (state_->breadcrumbs.size() > options_.max_breadcrumbs) state_->breadcrumbs.pop_front();
}

// Runs on the calling thread and returns the event id, or an empty text when sampling drops the
// report. An id means that the report was built, not that it was sent.
std::string Client::capture_panic(std::string_view thread, std::string_view message) {
  // The draw lies from 0 up to but not including 1: a rate of 0.25 keeps draws below 0.25, a rate
  // of 0 drops all reports, and a rate of 1 skips the draw.
  if (options_.sample_rate < 1.0 &&
      std::uniform_real_distribution<double>(0.0, 1.0)(random_engine()) >= options_.sample_rate)
    return {};
  std::string event_id = new_event_id();
  auto now = std::chrono::system_clock::now();
  std::vector<Breadcrumb> breadcrumbs;
  {
    std::lock_guard lock(state_->mutex);
    // Copied so that building the envelope and writing the file happen without the lock.
    breadcrumbs.assign(state_->breadcrumbs.begin(), state_->breadcrumbs.end());
  }
  Pending item;
  item.envelope = build_envelope(options_, event_id, now, thread, message, breadcrumbs);
  item.event_id = event_id;
  // Written before queuing, so the report survives even if the process ends before the sender gets
  // to it.
  if (!options_.outbox.empty()) item.file = keep_in_outbox(options_.outbox, event_id, now, item.envelope);
  {
    std::lock_guard lock(state_->mutex);
    // After shutdown the outbox copy is all there is; the next start sends it.
    if (state_->stopping || state_->sender_done) return event_id;
    state_->queue.push_back(std::move(item));
  }
  // One wake-up is enough, since the sender is the only thread waiting on this condition.
  state_->wake.notify_one();
  return event_id;
}

// True when nothing is queued or being sent, which includes reports whose send failed. False after
// the time limit, or when the sender ended with reports left.
bool Client::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  auto drained = [&] { return state_->queue.empty() && !state_->busy; };
  // A panic on the sender thread itself must not wait for that thread.
  if (std::this_thread::get_id() == sender_.get_id()) return drained();
  // Also ends the wait when the sender is gone, as nobody would empty the queue any more.
  state_->idle.wait_for(lock, timeout, [&] { return drained() || state_->sender_done; });
  return drained();
}

// The hooks keep the client's address, so it must stay in place while they are set; its destructor
// removes them because of the flag set below.
void install_process_hooks(Client& client) {
  Client* target = &client;
  core::set_panic_hook(
      [target](std::string_view thread, std::string_view message) { target->capture_panic(thread, message); });
  core::set_exit_hook([target] {
    target->flush(target->options().shutdown_timeout);
    // Comes after the client's flush, so that the lines the sender logged about its last reports
    // are included.
    log::flush();
  });
  client.hooks_installed_ = true;
  core::install_terminate_handler();
}

}  // namespace tavrix::crash
