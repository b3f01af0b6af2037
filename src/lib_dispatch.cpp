// The command table of the lib module.
#include "lib.hpp"

namespace tavrix::lib {

bool dispatch_command(shell::CommandRequest& /*request*/) { return false; }

}  // namespace tavrix::lib
