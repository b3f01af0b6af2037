// Writes a small PE file with a version resource, for the end-to-end tests' fake VPX and
// VPinMAME files: pe_file <path> <file version a.b.c.d> [product version text].
#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "fixtures/pe_builder.hpp"

namespace {

bool parse_version(std::string_view text, std::array<std::uint16_t, 4>& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), out[i]);
    // from_chars stops without an error at the first character that is not a digit, so the end
    // check is what refuses "8x".
    if (error != std::errc() || end != part.data() + part.size()) return false;
    if (i + 1 < out.size()) {
      if (dot == std::string_view::npos) return false;
      text.remove_prefix(dot + 1);
    } else if (dot != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::u16string widen(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace

int main(int argc, char** argv) {
  std::array<std::uint16_t, 4> version{};
  if (argc < 3 || argc > 4 || !parse_version(argv[2], version)) {
    std::fprintf(stderr, "usage: pe_file <path> <a.b.c.d> [product version]\n");
    return 2;
  }
  namespace pe = tavrix::testing::pe;
  pe::ImageSpec spec;
  pe::VersionSpec block = argc == 4 ? pe::with_product_version(widen(argv[3])) : pe::VersionSpec{};
  // Set after the choice above, so the block carries the file version with or without a product
  // text.
  block.file_version = version;
  spec.languages = {{0x0409, block}};
  pe::write_image(argv[1], spec);
  return 0;
}
