// Processes of the program itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavrix::platform {

// Replaces this process with a fresh start of the program's own file with these arguments
// (args[0] included). Returns only on failure, with the system's error text.
std::string exec_self(const std::vector<std::string>& args);

// The children an earlier run of this process left behind when it replaced itself (the web
// engine's processes, programs it started) are this run's children now, unknown to it: each is
// waited for in the background so that none stays a zombie. Call once, at start-up, before this
// run starts children of its own. Answers how many were found.
std::size_t collect_inherited_children();

}  // namespace tavrix::platform
