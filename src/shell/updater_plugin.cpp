#include "shell/updater_plugin.hpp"

namespace tavrix::shell {
namespace {

class UpdaterPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kUpdaterPluginName); }
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace tavrix::shell
