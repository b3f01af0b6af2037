// The per-user registry (HKEY_CURRENT_USER): keys and REG_SZ / REG_DWORD values.
// Key paths are relative to the hive and separated by backslashes ("Software\Classes\tavrix");
// the empty path is the hive itself. Key and value names compare without regard to ASCII case
// and keep the case they were created with; the default value of a key has the empty name.
// Every call is thread-safe and safe against other processes using the same store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/result.hpp"

namespace tavrix::platform::registry {

// REG_SZ or REG_DWORD.
using Value = std::variant<std::string, std::uint32_t>;

struct Write {
  std::string key;
  std::string name;
  Value value;
};

// Where the store lives (on Linux a file; missing parent keys are created as on Windows).
Result<std::filesystem::path> store_location();

Status set_string(std::string_view key, std::string_view name, std::string_view value);
Status set_dword(std::string_view key, std::string_view name, std::uint32_t value);
// Several values in one update: either all are written or none.
Status set_values(std::span<const Write> writes);

// nullopt when the key or the value does not exist.
Result<std::optional<Value>> get_value(std::string_view key, std::string_view name);
// As get_value; a value of the other type is an error.
Result<std::optional<std::string>> get_string(std::string_view key, std::string_view name);
Result<std::optional<std::uint32_t>> get_dword(std::string_view key, std::string_view name);

Result<bool> key_exists(std::string_view key);
// Removes the key with all its subkeys and values; false when it did not exist.
// The hive itself cannot be removed.
Result<bool> delete_tree(std::string_view key);

// As RegCreateKeyW (with every missing key above it) and then RegSetValueExW for each REG_DWORD
// in order, stopping at the first failure; the values after it are not written. Errors carry the
// Windows status: "cannot open HKCU\<key>: WIN32_ERROR(n)" or
// "cannot write HKCU\<key>\<name>: WIN32_ERROR(n)".
Status write_hkcu_dwords(std::string_view key, std::span<const std::pair<std::string, std::uint32_t>> values);

}  // namespace tavrix::platform::registry
