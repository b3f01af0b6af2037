#include "shell/os_plugin.hpp"

namespace tavrix::shell {
namespace {

class OsPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kOsPluginName); }
};

}  // namespace

std::unique_ptr<Plugin> make_os_plugin() { return std::make_unique<OsPlugin>(); }

}  // namespace tavrix::shell
