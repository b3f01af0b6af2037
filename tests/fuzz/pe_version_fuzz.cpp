// libFuzzer target of the PE version reader. Any bytes, read as a whole file and as a bare
// version block, must give a version, a text or an error number, never a read outside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/pe_version.hpp"
#include "core/unicode_text.hpp"

namespace {

namespace pe = tavrix::core::pe;

void check(bool holds) {
  if (!holds) std::abort();
}

// Copies into a buffer of exactly this size, so that ASan sees any read past it.
std::vector<unsigned char> exact(std::span<const unsigned char> bytes) {
  return {bytes.begin(), bytes.end()};
}

void read_block(std::span<const unsigned char> block) {
  const auto fixed = pe::fixed_file_version(block);
  const auto text = pe::product_version(block);
  if (text) check(tavrix::core::is_valid_utf8(*text) && (text->empty() || text->back() != '\0'));
  for (const char* path : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo", "\\\\x\\\\"}) {
    if (const auto value = pe::query_value(block, path)) {
      check(value->bytes.data() >= block.data() &&
            value->bytes.data() + value->bytes.size() <= block.data() + block.size());
    }
  }
  (void)fixed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> bytes = exact({data, size});
  const pe::SpanSource source(bytes);
  if (const auto block = pe::read_version_block(source)) {
    check(!block->empty() && block->size() <= 0x10000);
    read_block(exact(*block));
  }
  read_block(bytes);
  return 0;
}
