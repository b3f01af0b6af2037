#include "shell/deep_link.hpp"

namespace tavrix::shell {
namespace {

class DeepLinkPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kDeepLinkPluginName); }
};

}  // namespace

std::unique_ptr<Plugin> make_deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace tavrix::shell
