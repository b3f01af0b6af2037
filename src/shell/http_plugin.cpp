/*
 * Downloads a URL into a file, or uploads a file and hands back the server's answer as text, on
 * behalf of a page. The handler turns the call's arguments into one self-contained job, moves that
 * job to a blocking thread, and settles the page's promise from the completion callback. Both
 * directions first run the scope check on the path, then fill in an HTTP request under the same
 * address rule and pass it to the client with a sink for the body and a throttled progress
 * reporter. A download is written to a neighbouring part file and renamed only after it has been
 * flushed and closed, so a failed transfer leaves an existing target untouched.
 */
#include "shell/http_plugin.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "platform/thread.hpp"
#include "runtime/runtime.hpp"
#include "shell/http_client.hpp"
#include "shell/plugin_util.hpp"
#include "shell/transfer_args.hpp"

namespace tavrix::shell {
namespace {

namespace fs = std::filesystem;

// Upload answers are texts for the page, not files.
constexpr std::uint64_t kMaxUploadAnswer = 16 * 1024 * 1024;
// No download is larger, whatever bound the page asks for: a server that keeps sending cannot
// fill the disk.
constexpr std::uint64_t kMaxDownload = 4ull * 1024 * 1024 * 1024;

// The result of fclose is dropped here, so this serves the failure paths only; a successful
// download closes its file by hand to see a late write error. unique_ptr does not call it for a
// null pointer, which covers a failed fopen.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Everything one job needs, held by value, because it is moved into the closure that runs on the
// blocking thread and must not depend on the plug-in call.
struct Transfer {
  std::string op;
  std::string url;
  fs::path path;
  std::vector<http::Header> headers;
  std::string method;
  std::optional<ProgressChannel> channel;
  std::string user_agent;
  bool public_only = false;
  // Read by downloads only; an upload bounds its answer with kMaxUploadAnswer.
  std::uint64_t max_bytes = kMaxDownload;
  std::function<Status(const fs::path&)> check_scope;
};

std::string status_text(std::string_view op, long status) {
  return fmt::format("{} failed: the server answered with HTTP status {}", op, status);
}

// Reports to the page's channel through the gate; the last count always goes out.
class Reporter {
 public:
  explicit Reporter(const std::optional<ProgressChannel>& channel) : channel_(channel) {}

  // The count is remembered even when the gate holds it back, so finish() can still report where
  // the transfer really ended.
  void report(const http::Progress& progress) {
    last_ = progress;
    if (channel_ && gate_.pass(progress)) send(progress);
  }
  void finish() {
    http::Progress final = last_;
    // A server that gave no length leaves the total at 0. The final report then uses the bytes
    // received: 700 of 0 goes out as 700 of 700, which the page can read as complete.
    if (final.total == 0) final.total = final.done;
    if (channel_ && gate_.pass_final(final)) send(final);
  }

 private:
  void send(const http::Progress& progress) const {
    nlohmann::ordered_json message;
    message["progress"] = progress.done;
    message["progressTotal"] = progress.total;
    channel_->send(std::move(message));
  }

  // A reference into the Transfer, so a Reporter must not outlive it.
  const std::optional<ProgressChannel>& channel_;
  http::ProgressGate gate_;
  http::Progress last_;
};

// The one rule for every address the page has fetched or posted to: a release build talks to
// public https servers only, a test build also to plain http on this machine.
void apply_release_rule(const Transfer& transfer, http::Request& request) {
  request.plain_http = transfer.public_only ? http::PlainHttp::Never : http::PlainHttp::LoopbackOnly;
  request.public_addresses_only = transfer.public_only;
}

Status download(const Transfer& transfer) {
  if (auto allowed = transfer.check_scope(transfer.path); !allowed) return allowed;
  fs::path part = transfer.path;
  part += ".part";
  std::error_code error;
  // A part file left by an earlier run is stale; "x" then refuses anything planted in between.
  fs::remove(part, error);
  // The removal's error is not looked at: a missing part file is the normal case, and if one is
  // still there the exclusive open fails and reports it.
  File out(std::fopen(part.c_str(), "wbx"));
  if (!out) {
    return fail(fmt::format("download failed: cannot create {}: {}", part.string(), platform::os_error_text(errno)));
  }
  // Closes the file before deleting it, and also works once the handle has been released, since
  // resetting an empty pointer does nothing.
  auto failed = [&](const std::string& why) {
    out.reset();
    std::error_code ignored;
    fs::remove(part, ignored);
    return fail("download failed: " + http::to_valid_utf8(why));
  };
  Reporter reporter(transfer.channel);
  http::Request request;
  request.url = transfer.url;
  request.headers = transfer.headers;
  request.user_agent = transfer.user_agent;
  request.max_body = transfer.max_bytes;
  apply_release_rule(transfer, request);
  auto sink = [&](std::string_view chunk) -> Status {
    if (std::fwrite(chunk.data(), 1, chunk.size(), out.get()) != chunk.size()) {
      // No "download failed" prefix here: this text comes back as the error of perform(), and
      // failed() adds the prefix.
      return fail(fmt::format("cannot write {}: {}", part.string(), platform::os_error_text(errno)));
    }
    return {};
  };
  auto response = http::perform(request, sink, [&](const http::Progress& progress) { reporter.report(progress); });
  if (!response) return failed(response.error());
  // perform() counts any status as success, so a 404 or an unfollowed redirect arrives here. The
  // sink got no body for it, and the part file is removed before the status is reported.
  if (response->status < 200 || response->status >= 300) {
    (void)failed("");
    return fail(status_text("download", response->status));
  }
  // Buffered bytes may reach the disk only now, so a full disk can first show up here. errno is
  // saved before fclose can overwrite it.
  const bool flushed = std::fflush(out.get()) == 0;
  const int flush_errno = errno;
  // fclose stands first so that it runs even after a failed flush; release() gives up ownership so
  // the file is not closed twice.
  if (std::fclose(out.release()) != 0 || !flushed) {
    return failed(fmt::format("cannot write {}: {}", part.string(), platform::os_error_text(flush_errno)));
  }
  // The part file sits in the target's own directory, so this is a plain rename that replaces an
  // existing target in one step.
  fs::rename(part, transfer.path, error);
  if (error) return failed(fmt::format("cannot move {} into place: {}", part.string(), error.message()));
  reporter.finish();
  return {};
}

Result<std::string> upload(const Transfer& transfer) {
  if (auto allowed = transfer.check_scope(transfer.path); !allowed) return fail(allowed.error());
  Reporter reporter(transfer.channel);
  http::Request request;
  request.url = transfer.url;
  request.method = transfer.method;
  request.headers = transfer.headers;
  request.body_file = transfer.path;
  request.user_agent = transfer.user_agent;
  // The answer is collected in memory, so this limit also bounds what a server can make the
  // process hold.
  request.max_body = kMaxUploadAnswer;
  apply_release_rule(transfer, request);
  std::string answer;
  auto sink = [&](std::string_view chunk) -> Status {
    answer.append(chunk);
    return {};
  };
  auto response = http::perform(request, sink, [&](const http::Progress& progress) { reporter.report(progress); });
  if (!response) return fail("upload failed: " + http::to_valid_utf8(response.error()));
  if (response->status < 200 || response->status >= 300) return fail(status_text("upload", response->status));
  reporter.finish();
  // Each replacement character takes three bytes, so the text can be longer than the body
  // received.
  return http::to_valid_utf8(answer);
}

// The page's bound for one download, at most kMaxDownload; none given means kMaxDownload.
Result<std::uint64_t> max_bytes_arg(const PluginCall& call) {
  const auto found = call.args.find("maxBytes");
  if (found == call.args.end() || found->is_null()) return kMaxDownload;
  // JSON integers may be stored signed or unsigned, so both are tested; 0, -5, 1.5 and "10" are
  // all refused. A request for 5 GiB passes and is then cut to 4 GiB.
  const bool positive = found->is_number_unsigned() ? found->get<std::uint64_t>() > 0
                                                    : found->is_number_integer() && found->get<std::int64_t>() > 0;
  if (!positive) return fail(transfer_args::invalid_text("maxBytes", call.op, "a positive whole number of bytes"));
  return std::min(found->get<std::uint64_t>(), kMaxDownload);
}

Result<Transfer> read_args(const App& app, const PluginCall& call) {
  namespace args = transfer_args;
  Transfer transfer;
  transfer.op = call.op;
  auto url = args::text(call.args, "url", call.op);
  if (!url) return fail(url.error());
  transfer.url = std::move(*url);
  auto path = args::optional_text(call.args, "path", call.op);
  if (!path) return fail(path.error());
  // "filePath" is consulted only when "path" is absent; an invalid "path" ends the call instead of
  // falling back.
  if (!*path) {
    path = args::optional_text(call.args, "filePath", call.op);
    if (!path) return fail(path.error());
  }
  if (!*path) return fail(args::invalid_text("path", call.op, "an absolute path"));
  auto absolute = absolute_path(**path, call.op, "path");
  if (!absolute) return fail(absolute.error());
  transfer.path = std::move(*absolute);
  // Only stored here; download() and upload() run it on the blocking thread before they touch the
  // file.
  transfer.check_scope = call.check_scope;
  auto headers = args::headers(call.args, "headers", call.op);
  if (!headers) return fail(headers.error());
  transfer.headers = std::move(*headers);
  auto channel = args::channel(call, "onProgress");
  if (!channel) return fail(channel.error());
  transfer.channel = std::move(*channel);
  transfer.method = "GET";
  if (call.op == "download") {
    auto max_bytes = max_bytes_arg(call);
    if (!max_bytes) return fail(max_bytes.error());
    transfer.max_bytes = *max_bytes;
  }
  if (call.op == "upload") {
    auto method = args::optional_text(call.args, "method", call.op);
    if (!method) return fail(method.error());
    transfer.method = method->value_or("POST");
    // The comparison is case-sensitive, so "put" is rejected.
    if (transfer.method != "POST" && transfer.method != "PUT") {
      return fail(args::invalid_text("method", call.op, "\"POST\" or \"PUT\""));
    }
  }
  // The settings are copied now, so the job never reaches back into the App. A product "Demo" at
  // version "1.2" sends "Demo/1.2".
  const auto& config = app.context().config;
  transfer.user_agent = config.product_name.empty() ? "Tavrix" : config.product_name + "/" + config.version;
  transfer.public_only = config.public_downloads_only;
  return transfer;
}

class HttpPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kHttpPluginName); }

  bool handle(App& app, PluginCall& call) override {
    // False means the operation is not handled here; a rejected call still returns true because it
    // has been answered.
    if (call.op != "download" && call.op != "upload") return false;
    auto transfer = read_args(app, call);
    if (!transfer) {
      call.responder->reject(transfer.error());
      return true;
    }
    // The callbacks can run after handle() has returned, so they capture copies rather than
    // references into the call.
    ResponderPtr responder = call.responder;
    const std::string op = call.op;
    if (op == "download") {
      runtime::runtime().spawn_blocking<Status>([transfer = std::move(*transfer)] { return download(transfer); },
                                                [responder, op](std::expected<Status, runtime::JoinError> done) {
                                                  // Two layers of failure: the outer one means the job
                                                  // itself did not finish, the inner one carries the
                                                  // transfer's own error text.
                                                  if (!done)
                                                    return responder->reject(op + " failed: " + done.error().text());
                                                  if (!*done) return responder->reject(done->error());
                                                  responder->resolve(nullptr);
                                                });
    } else {
      runtime::runtime().spawn_blocking<Result<std::string>>(
          [transfer = std::move(*transfer)] { return upload(transfer); },
          [responder, op](std::expected<Result<std::string>, runtime::JoinError> done) {
            if (!done) return responder->reject(op + " failed: " + done.error().text());
            if (!*done) return responder->reject(done->error());
            responder->resolve(std::move(**done));
          });
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_http_plugin() {
  return std::make_unique<HttpPlugin>();
}

}  // namespace tavrix::shell
