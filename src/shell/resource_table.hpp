// Handles the page holds on native objects (open stores, open files). An id is random and
// belongs to the window that got it: another window's page cannot use it, nor guess one.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/guarded.hpp"

namespace tavrix::shell {

// A random id in [1, 2^53), so that it survives a trip through a JavaScript number.
std::uint64_t random_resource_id();

// The id in args[key] (a non-negative integer), or nullopt.
std::optional<std::uint64_t> resource_id_arg(const nlohmann::json& args, const char* key);

// Thread-safe.
template <class T>
class ResourceTable {
 public:
  // Past max_per_window handles of one window, adding one drops that window's oldest.
  explicit ResourceTable(std::size_t max_per_window = std::numeric_limits<std::size_t>::max())
      : max_per_window_(max_per_window) {}

  std::uint64_t add(const std::string& label, std::shared_ptr<T> value) {
    // The tables hold plain maps that no failure can leave half-updated.
    auto entries = entries_.lock_ignoring_poison();
    auto& window = (*entries)[label];
    std::uint64_t id = random_resource_id();
    while (window.items.contains(id)) id = random_resource_id();
    if (window.items.size() >= max_per_window_ && !window.order.empty()) {
      window.items.erase(window.order.front());
      window.order.pop_front();
    }
    window.items.emplace(id, std::move(value));
    window.order.push_back(id);
    return id;
  }

  std::shared_ptr<T> get(const std::string& label, std::uint64_t id) {
    auto entries = entries_.lock_ignoring_poison();
    const auto window = entries->find(label);
    if (window == entries->end()) return nullptr;
    const auto found = window->second.items.find(id);
    return found == window->second.items.end() ? nullptr : found->second;
  }

  std::shared_ptr<T> remove(const std::string& label, std::uint64_t id) {
    auto entries = entries_.lock_ignoring_poison();
    const auto window = entries->find(label);
    if (window == entries->end()) return nullptr;
    const auto found = window->second.items.find(id);
    if (found == window->second.items.end()) return nullptr;
    auto value = std::move(found->second);
    window->second.items.erase(found);
    std::erase(window->second.order, id);
    return value;
  }

  // The window's id for an object it already holds, or a new id for it.
  std::uint64_t find_or_add(const std::string& label, const std::shared_ptr<T>& value) {
    {
      auto entries = entries_.lock_ignoring_poison();
      const auto window = entries->find(label);
      if (window != entries->end()) {
        for (const auto& [id, item] : window->second.items) {
          if (item == value) return id;
        }
      }
    }
    return add(label, value);
  }

  // Whether any window still holds value.
  bool holds(const std::shared_ptr<T>& value) {
    auto entries = entries_.lock_ignoring_poison();
    for (const auto& [label, window] : *entries) {
      for (const auto& [id, item] : window.items) {
        if (item == value) return true;
      }
    }
    return false;
  }

 private:
  struct Window {
    std::map<std::uint64_t, std::shared_ptr<T>> items;
    std::deque<std::uint64_t> order;
  };
  std::size_t max_per_window_;
  core::Guarded<std::map<std::string, Window>> entries_;
};

}  // namespace tavrix::shell
