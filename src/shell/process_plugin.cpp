#include "shell/process_plugin.hpp"

namespace tavrix::shell {
namespace {

class ProcessPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kProcessPluginName); }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace tavrix::shell
