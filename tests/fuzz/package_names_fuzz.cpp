// libFuzzer target of the names that reach the disk from a table package. Each input is read as
// a relative name, a uuid, an archive entry name and a whole manifest.json text; the names of
// an accepted manifest go through the same checks. Whatever the input, an accepted name joins
// to a path inside its folder, and every refusal carries one of the known texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "args/command_args.hpp"
#include "core/unicode_text.hpp"
#include "core/win_path.hpp"
#include "packages/table_installer.hpp"

namespace {

namespace fs = std::filesystem;
namespace ti = tavrix::table_installer;
namespace wp = tavrix::core::win_path;

const fs::path kBase = "/fuzz/tables";

[[noreturn]] void broken(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "fuzz check failed: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool stays_inside(const fs::path& joined) {
  const fs::path relative = joined.lexically_normal().lexically_relative(kBase);
  return !relative.empty() && *relative.begin() != "..";
}

void check_name(std::string_view name) {
  if (const auto parent = wp::parent(name)) {
    if (parent->size() >= name.size() || name.substr(0, parent->size()) != *parent) broken("parent", name);
  }
  const auto valid = ti::validate_relative_filename(name);
  if (!valid) {
    const std::string& e = valid.error();
    const bool known = e == "Invalid filename (empty)" ||
                       e == "Invalid filename (absolute path): " + std::string(name) ||
                       e == "Invalid filename (path traversal): " + std::string(name);
    if (!known) broken("unknown refusal", e);
  } else {
    if (wp::is_absolute(name) || wp::has_root(name) || wp::parse_prefix(name).kind != wp::PrefixKind::None) {
      broken("accepted a rooted name", name);
    }
    for (const auto component : wp::components(name)) {
      if (component == "..") broken("accepted a parent step", name);
    }
    const fs::path joined = ti::install_path(kBase, name);
    for (const auto& piece : joined) {
      if (piece == "..") broken("joined path climbs", name);
    }
    if (joined != kBase && !stays_inside(joined)) broken("joined path leaves its folder", name);
  }

  const auto uuid = ti::validate_entry_uuid(name);
  if (uuid) {
    if (!valid) broken("uuid accepted what the name check refused", name);
    if (ti::install_path(kBase, name).parent_path() != kBase) broken("uuid is not one component", name);
    const fs::path temp = ti::install_path(kBase, "." + std::string(name) + ".part");
    if (temp.parent_path() != kBase) broken("temporary name leaves the folder", name);
  } else if (valid && !uuid.error().starts_with("Invalid uuid (not a plain file name): ")) {
    broken("unknown uuid refusal", uuid.error());
  }

  const auto normal = ti::normalize_relative_path(name);
  if (!normal) {
    if (!normal.error().starts_with("archive Zentolo : ")) broken("normalise refusal without prefix", normal.error());
  } else {
    for (const auto& component : normal->components) {
      if (component.empty() || component == "." || component == ".." ||
          component.find_first_of("/\\:") != std::string::npos) {
        broken("bad normalised component", component);
      }
    }
    // Normalising again gives the same components, except that blanks left alone after the
    // separators were dropped make the whole name count as empty.
    const auto again = ti::normalize_relative_path(normal->text());
    if (!normal->empty() && again && !(*again == *normal)) broken("normalising is not stable", name);
    if (!normal->empty() && !again && again.error() != "archive Zentolo : Invalid filename (empty)") {
      broken("normalised name refused", again.error());
    }
    const fs::path joined = normal->join_to(kBase);
    if (joined != kBase && !stays_inside(joined)) broken("normalised path leaves its folder", name);
  }

  const std::string decoded = ti::decode_entry_name(name);
  if (!tavrix::core::is_valid_utf8(decoded)) broken("decoded entry name is not UTF-8", name);
  if (tavrix::core::is_valid_utf8(name) && decoded != name) broken("UTF-8 entry name changed", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_name(text);
  if (const auto manifest = tavrix::command_args::decode_package_manifest(text)) {
    for (const auto& file : manifest->files) {
      check_name(file.uuid);
      check_name(file.original_filename);
    }
  }
  return 0;
}
