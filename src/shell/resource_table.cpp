#include "shell/resource_table.hpp"

#include <random>

#include "shell/plugin_util.hpp"

namespace tavrix::shell {

std::uint64_t random_resource_id() {
  // The OS's random source, so that one page cannot predict the ids handed to another.
  thread_local std::random_device source;
  constexpr std::uint64_t kMask = (std::uint64_t{1} << 53) - 1;
  for (;;) {
    const std::uint64_t id = ((std::uint64_t{source()} << 32) | source()) & kMask;
    if (id != 0) return id;
  }
}

std::optional<std::uint64_t> resource_id_arg(const nlohmann::json& args, const char* key) {
  const auto found = args.find(key);
  if (found == args.end()) return std::nullopt;
  return non_negative_integer(*found);
}

}  // namespace tavrix::shell
