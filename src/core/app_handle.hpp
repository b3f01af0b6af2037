// What modules may ask of the application: events to the page and the application folders.
// Cheap to share across threads; every member is thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tavrix {

enum class AppFolder { AppData, AppLocal, AppLog, Temp };

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to every window. Fails only when the payload cannot be serialised
  // or the application has ended; no listener is not a failure.
  virtual Status emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // Sends an event to the window with this label; a label without a window is a no-op.
  virtual Status emit_to(std::string_view label, std::string_view event,
                         const nlohmann::ordered_json& payload) = 0;
  virtual Result<std::filesystem::path> folder(AppFolder which) const = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace tavrix
