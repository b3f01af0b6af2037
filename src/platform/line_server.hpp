// A local server of text lines that only this user may reach: on Linux a Unix stream socket
// file (mode 0600); each line a client sends is answered with one line, in order. One thread
// of its own serves every client.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tavrix::platform {

struct LineServerOptions {
  // The answer to a line, without its newline; called on the server's thread, one line at a time.
  std::function<std::string(std::string_view line)> on_line;
  // A client whose line grows past this many bytes gets too_long_answer and is disconnected.
  std::size_t max_line = 4096;
  std::string too_long_answer;
  std::size_t max_clients = 8;
  std::string thread_name = "tavrix-lines";
};

class LineServer {
 public:
  struct State;
  explicit LineServer(std::unique_ptr<State> state);
  // Stops the thread, closes every connection and removes the socket file.
  ~LineServer();
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  const std::filesystem::path& path() const;

 private:
  std::unique_ptr<State> state_;
};

// Serves path, replacing a socket file a crashed server left there. Clients of another user
// are disconnected unanswered.
Result<std::unique_ptr<LineServer>> start_line_server(std::filesystem::path path, LineServerOptions options);

}  // namespace tavrix::platform
