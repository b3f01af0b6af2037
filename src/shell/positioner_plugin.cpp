#include "shell/positioner_plugin.hpp"

namespace tavrix::shell {
namespace {

class PositionerPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kPositionerPluginName); }
};

}  // namespace

std::unique_ptr<Plugin> make_positioner_plugin() { return std::make_unique<PositionerPlugin>(); }

}  // namespace tavrix::shell
