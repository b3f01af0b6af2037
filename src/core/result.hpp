// Results as values: the error of a Result is the user-facing text.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tavrix {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace tavrix
