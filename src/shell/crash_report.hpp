// Crash reports: a small client of the crash-report service's envelope API over libcurl.
// A captured panic becomes one envelope; it is written to the outbox folder first, then sent by
// one sender thread, and deleted once sent. Envelopes left over from an earlier run are sent first.
// Thread rules: every Client member is safe to call from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/result.hpp"

namespace tavrix::crash {

// "<scheme>://<public_key>@<host>[:<port>]/<project_id>"
struct Dsn {
  std::string scheme;      // "https", or "http" for local sinks
  std::string public_key;  // 32 lower-case hex digits
  std::string host;        // name or address; an IPv6 address keeps its brackets
  int port = 0;            // the explicit port, else 443 for https and 80 for http
  std::string project_id;  // digits

  // <scheme>://<host>[:<port>]/api/<project_id>/envelope/ (the port only when not the scheme's default)
  std::string envelope_url() const;
  // "Sentry sentry_version=7, sentry_key=<key>, sentry_client=tavrix-native/3.0.0"
  std::string auth_header() const;
};

Result<Dsn> parse_dsn(std::string_view text);

struct Options {
  std::string dsn;
  std::string release = "3.0.0";
  std::string environment = "production";
  double sample_rate = 1.0;         // share of events sent, 0..1
  double traces_sample_rate = 0.1;  // no tracing here; kept for the settings' shape
  std::size_t max_breadcrumbs = 100;
  std::chrono::milliseconds shutdown_timeout = std::chrono::seconds(2);
  bool debug = false;                  // logs every send outcome
  bool attach_stacktrace = false;      // not supported
  bool auto_session_tracking = false;  // not supported
  bool accept_invalid_certs = false;   // must stay false: certificates are always verified
  std::filesystem::path ca_file;       // tests only: trust these CAs instead of the system's
  std::filesystem::path outbox;        // unsent envelopes; empty keeps them in memory only
};

// Sends one envelope; called from the sender thread only.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Status send(std::string_view envelope) = 0;
  // Asks a send in progress to give up soon; called from any thread at shutdown.
  virtual void cancel() {}
};

// The libcurl transport: POST to the DSN's envelope URL, TLS peer and host always verified.
std::unique_ptr<Transport> make_curl_transport(const Dsn& dsn, const Options& options);

// Pieces of an event, public for tests and for the outbox format.
std::string new_event_id();                                           // uuid4, 32 lower-case hex digits
std::string rfc3339_utc(std::chrono::system_clock::time_point when);  // 2026-03-01T21:05:09.123Z

struct ClientState;

class Client {
  struct Key {
    explicit Key() = default;
  };

 public:
  // Parses the DSN, prepares the outbox and queues what it holds, starts the sender thread.
  // Without a transport the libcurl one is used.
  static Result<std::unique_ptr<Client>> start(Options options, std::unique_ptr<Transport> transport = nullptr);

  // Waits at most the shutdown time-out for queued reports, then stops the sender.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void add_breadcrumb(std::string_view category, std::string_view message);

  // Builds the event, keeps it in the outbox, queues it; returns its event id
  // (empty when sampled out).
  std::string capture_panic(std::string_view thread, std::string_view message);

  // Waits until every queued report was tried, at most `timeout`; true when nothing is left.
  bool flush(std::chrono::milliseconds timeout);

  const Options& options() const { return options_; }

  // For start() only (the key is private).
  Client(Key, Options options, Dsn dsn, std::shared_ptr<ClientState> state);

 private:
  Options options_;
  Dsn dsn_;
  std::shared_ptr<ClientState> state_;
  std::thread sender_;
  bool hooks_installed_ = false;

  friend void install_process_hooks(Client& client);
};

// Panics go to capture_panic; a fatal exit first flushes the reports (shutdown time-out) and the
// logger; an uncaught exception on any thread ends like a fatal exit (code 101).
// The hooks are removed when the client is destroyed.
void install_process_hooks(Client& client);

}  // namespace tavrix::crash
