// The setup routine and the second-copy callback of the lib module.
#include "lib.hpp"

namespace tavrix::lib {

Status setup_app(shell::App& /*app*/) { return {}; }

void single_instance_forward(shell::App& /*app*/, std::vector<std::string> /*args*/, std::string /*cwd*/) {}

}  // namespace tavrix::lib
