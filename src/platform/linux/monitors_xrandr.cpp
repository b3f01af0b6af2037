#include "platform/monitors.hpp"

namespace tavrix::platform {

MonitorList list_monitors() {
  return {};
}

}  // namespace tavrix::platform
