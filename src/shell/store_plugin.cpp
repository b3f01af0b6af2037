#include "shell/store_plugin.hpp"

namespace tavrix::shell {
namespace {

class StorePlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kStorePluginName); }
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin() { return std::make_unique<StorePlugin>(); }

}  // namespace tavrix::shell
