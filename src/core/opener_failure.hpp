// How a desktop opener that failed after it started reaches the page: one event for every
// address and folder the program hands to the browser or the file manager.
#pragma once

#include <string>
#include <string_view>

#include "core/app_handle.hpp"

namespace tavrix {

// Sent to every window: {kind: "address" | "folder", target, error}.
inline constexpr std::string_view kOpenerFailedEvent = "opener-failed";

enum class OpenedKind { Address, Folder };

// Tells the page that the opener of target failed; without a handle nothing is sent.
inline void report_opener_failure(const AppHandlePtr& app, OpenedKind kind, std::string_view target,
                                  std::string_view error) {
  if (!app) return;
  nlohmann::ordered_json payload;
  payload["kind"] = kind == OpenedKind::Address ? "address" : "folder";
  payload["target"] = target;
  payload["error"] = error;
  (void)app->emit(kOpenerFailedEvent, payload);
}

}  // namespace tavrix
