#include "shell/opener_plugin.hpp"

namespace tavrix::shell {
namespace {

class OpenerPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kOpenerPluginName); }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace tavrix::shell
