#include "platform/device_arrival.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/linux/unique_fd.hpp"
#include "platform/thread.hpp"

namespace tavrix::platform {
namespace {

namespace fs = std::filesystem;

// udev finishes a node after the kernel makes it (owner, mode, ACL): a change counts too.
constexpr std::uint32_t kWatched = IN_CREATE | IN_MOVED_TO | IN_ATTRIB;

void drain(int fd) {
  std::array<char, 4096> buffer;
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
}

}  // namespace

struct DeviceArrival::State {
  std::vector<fs::path> folders;
  posix::UniqueFd notices;
  posix::UniqueFd wakes;

  // A folder made since the last look (/dev/input on the first plug-in) is watched from now on;
  // watching a folder twice is harmless.
  int watch_existing() const {
    int watched = 0;
    for (const auto& folder : folders) {
      if (::inotify_add_watch(notices.get(), folder.c_str(), kWatched) >= 0) ++watched;
    }
    return watched;
  }
};

std::vector<fs::path> default_device_folders() {
  return {"/dev/input", "/dev"};
}

DeviceArrival::DeviceArrival(std::unique_ptr<State> state) : state_(std::move(state)) {}
DeviceArrival::~DeviceArrival() = default;

Result<std::unique_ptr<DeviceArrival>> DeviceArrival::watch(std::vector<fs::path> folders) {
  auto state = std::make_unique<State>();
  state->folders = std::move(folders);
  state->notices = posix::UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (state->notices.get() < 0) return fail(os_error_text(errno));
  state->wakes = posix::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (state->wakes.get() < 0) return fail(os_error_text(errno));
  if (state->watch_existing() == 0) return fail("none of the device folders can be watched");
  return std::make_unique<DeviceArrival>(std::move(state));
}

Status DeviceArrival::wait() {
  state_->watch_existing();
  std::array<pollfd, 2> fds{{{state_->notices.get(), POLLIN, 0}, {state_->wakes.get(), POLLIN, 0}}};
  while (::poll(fds.data(), fds.size(), -1) < 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  drain(state_->notices.get());
  drain(state_->wakes.get());
  return {};
}

void DeviceArrival::wake() {
  const std::uint64_t one = 1;
  // Only a counter at its maximum refuses, and that wakes the waiter just as well.
  (void)!::write(state_->wakes.get(), &one, sizeof one);
}

}  // namespace tavrix::platform
