// A private X server for the tests of one process: DISPLAY names it while it lives.
#pragma once

#include <optional>
#include <string>

namespace tavrix::testing {

class XvfbServer {
 public:
  // screen: "WIDTHxHEIGHTxDEPTH". Started with RANDR, no TCP and no reset when its last client
  // goes, so monitors set by a test stay. ready() tells whether it came up within 20 s.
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
  int pid_ = -1;
  std::string name_;
  std::optional<std::string> previous_display_;
};

}  // namespace tavrix::testing
