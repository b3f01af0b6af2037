/*
 * Moves the calling process into new network and mount namespaces, lays its own hosts file over
 * /etc/hosts and brings the loopback up. The first step that fails ends the work and is returned
 * with its errno text; the steps before it are not undone.
 */
#include "support/private_network.hpp"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace tavrix::testing {

std::string enter_private_network(const std::string& hosts_text) {
  const auto failed = [](const char* step) { return std::string(step) + ": " + std::strerror(errno); };
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return failed("unshare");
  // Without this the bind below could spread to the mount namespace the process came from.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("private mounts");
  char hosts[] = "/tmp/tavrix-hosts-XXXXXX";
  const int fd = ::mkstemp(hosts);
  if (fd < 0) return failed("hosts file");
  ::close(fd);
  std::ofstream(hosts) << hosts_text;
  const bool bound = ::mount(hosts, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
  // Kept because unlink may change errno before failed() reads it.
  const int mount_error = errno;
  ::unlink(hosts);
  errno = mount_error;
  if (!bound) return failed("bind /etc/hosts");
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = sock >= 0 && ::ioctl(sock, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ::ioctl(sock, SIOCSIFFLAGS, &request) == 0);
  if (sock >= 0) ::close(sock);
  return up ? std::string() : failed("loopback up");
}

}  // namespace tavrix::testing
