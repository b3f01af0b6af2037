#include "shell/single_instance.hpp"

namespace tavrix::shell {
namespace {

class SingleInstancePlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kSingleInstancePluginName); }
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(SingleInstanceCallback /*callback*/) { return std::make_unique<SingleInstancePlugin>(); }

}  // namespace tavrix::shell
