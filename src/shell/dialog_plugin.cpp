#include "shell/dialog_plugin.hpp"

namespace tavrix::shell {
namespace {

class DialogPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kDialogPluginName); }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace tavrix::shell
