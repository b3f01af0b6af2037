// Sleeping until a device may have been plugged in: the kernel's notice of a new or changed
// entry in the device folders (/dev/input's event nodes, /dev's hidraw nodes), or a wake-up
// from another thread. It says only that something changed; the caller looks for itself.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "core/result.hpp"

namespace tavrix::platform {

// The folders where the kernel makes the nodes of game controllers.
std::vector<std::filesystem::path> default_device_folders();

class DeviceArrival {
 public:
  struct State;
  explicit DeviceArrival(std::unique_ptr<State> state);
  ~DeviceArrival();
  DeviceArrival(const DeviceArrival&) = delete;
  DeviceArrival& operator=(const DeviceArrival&) = delete;

  // Watches the folders that exist; the others are watched from the first wait that finds them.
  // Fails when none can be watched.
  static Result<std::unique_ptr<DeviceArrival>> watch(std::vector<std::filesystem::path> folders);

  // Blocks until an entry is made, moved in or changed in a watched folder, or wake() is called,
  // whichever comes first, including what happened since the last wait.
  Status wait();
  // From any thread.
  void wake();

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tavrix::platform
