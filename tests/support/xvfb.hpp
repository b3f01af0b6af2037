// A private X server for the tests of one process: DISPLAY names it while it lives.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tavrix::testing {

class XvfbServer {
 public:
  // screen: "WIDTHxHEIGHTxDEPTH". Started with RANDR, no TCP and no reset when its last client
  // goes, so monitors set by a test stay, on a display number no other server holds.
  // ready() tells whether it came up within 20 s.
  explicit XvfbServer(const std::string& screen);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ready() const { return !name_.empty(); }
  // ":N"; empty when the server did not come up.
  const std::string& name() const { return name_; }
  // Ends the server at once, as a crash would: its clients lose their connections.
  void kill_now();

 private:
  // Xvfb on this display number, up once it said so before the deadline.
  bool start_on(const std::string& number, const std::string& screen, std::chrono::steady_clock::time_point deadline);

  int pid_ = -1;
  std::string name_;
  std::optional<std::string> previous_display_;
};

}  // namespace tavrix::testing
