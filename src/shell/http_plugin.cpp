#include "shell/http_plugin.hpp"

namespace tavrix::shell {
namespace {

class HttpPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kHttpPluginName); }
};

}  // namespace

std::unique_ptr<Plugin> make_http_plugin() { return std::make_unique<HttpPlugin>(); }

}  // namespace tavrix::shell
