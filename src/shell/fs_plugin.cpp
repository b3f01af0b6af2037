#include "shell/fs_plugin.hpp"

namespace tavrix::shell {
namespace {

class FsPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kFsPluginName); }
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace tavrix::shell
