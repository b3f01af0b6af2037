/*
 * Ends or restarts the process when a page asks for it, refusing an exit code that does not fit a
 * signed 32-bit integer.
 */
#include "shell/process_plugin.hpp"

#include <cstdint>
#include <limits>

namespace tavrix::shell {
namespace {

class ProcessPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kProcessPluginName); }

  bool handle(App& app, PluginCall& call) override {
    if (call.op == "exit") {
      const auto code = call.args.find("code");
      // The unsigned test is needed as well: 2^64 - 1 reads as -1 through int64_t and would pass
      // both signed bounds.
      if (code == call.args.end() || !code->is_number_integer() ||
          code->get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
          code->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max() ||
          (code->is_number_unsigned() && code->get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max())) {
        call.responder->reject("invalid args `code` for command `exit`: expected a 32-bit integer");
        return true;
      }
      app.exit(static_cast<int>(code->get<std::int64_t>()));
    }
    // Neither exit nor restart returns, so false is reached only for other operations.
    if (call.op == "restart") app.restart();
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() {
  return std::make_unique<ProcessPlugin>();
}

}  // namespace tavrix::shell
