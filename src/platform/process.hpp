// Processes of the program itself.
#pragma once

#include <string>
#include <vector>

namespace tavrix::platform {

// Replaces this process with a fresh start of the program's own file with these arguments
// (args[0] included). Returns only on failure, with the system's error text.
std::string exec_self(const std::vector<std::string>& args);

}  // namespace tavrix::platform
