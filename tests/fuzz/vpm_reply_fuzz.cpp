// Fuzz target for the emulator reply parsers: a reply's lines as the emulator might send
// them, in either encoding, through every step that reads them. libFuzzer entry point.
// The first byte picks the path; the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "core/unicode_text.hpp"
#include "session/play.hpp"
#include "session/vpm_pipe.hpp"

namespace {

using namespace tavrix::play;

void check(bool holds) {
  if (!holds) std::abort();
}

// Throws away what is written. There is no put area, so each character reaches overflow, and
// handing it back (not eof) tells the stream that the write succeeded.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

// Each line keeps its '\n', so the sizes add up to the text's size, which fuzz_reply relies on.
// "a\nb" gives "a\n" and "b"; a final '\n' adds no empty line, and an empty text gives none.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end == std::string_view::npos ? text.size() : end + 1));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

void fuzz_texts(std::string_view bytes) {
  const std::string lossy = utf8_lossy(bytes);
  check(tavrix::core::is_valid_utf8(lossy));
  const std::string quoted = quote_text(bytes);
  check(tavrix::core::is_valid_utf8(quoted) && quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  for (const char c : quoted) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  // The parity of the length picks the flag, so both values get tried without spending an input
  // byte on it.
  const std::string line = finish_byte_line(std::string(bytes), bytes.size() % 2 == 0);
  check(tavrix::core::is_valid_utf8(line) && (line.empty() || line.back() != '\r'));

  std::u16string units;
  // Pairs the bytes low byte first; an odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  if (auto decoded = decode_utf16_strict(units)) {
    const std::string again = encode_utf16le(*decoded);
    // Strict decoding must lose no unit, so encoding again gives two bytes for each.
    check(again.size() == units.size() * 2);
  }

  NullBuffer sink;
  std::ostream err(&sink);
  static_cast<void>(choose_vpm_encoding(bytes, err));
  if (auto nonce = normalize_ramdump_nonce(bytes)) check(nonce->size() == 32);
}

// Reads in the order of the reply: status line, length line, three signature lines if signed, then
// raw bytes. A refused step ends the run quietly, since refusing is a valid outcome.
void fuzz_reply(std::string_view reply, bool signed_request) {
  const auto lines = split_lines(reply);
  if (lines.empty()) return;
  std::string first(lines[0]);
  while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
  static_cast<void>(classify_gameinfo_first_line(first));

  const auto status = parse_ramdump_status(tavrix::core::trim_white_space(first));
  if (!status || *status == RamdumpStatus::error_line || lines.size() < 2) return;
  const auto n = parse_ramdump_len(lines[1]);
  if (!n) return;
  check(*n <= kRamdumpCap);

  std::optional<RamdumpSignature> signature;
  std::size_t used = 2;
  if (signed_request) {
    if (lines.size() < 5) return;
    auto parsed = parse_ramdump_signature(lines[2], lines[3], lines[4]);
    if (!parsed) return;
    check(parsed->mac.size() == 64);
    signature = std::move(*parsed);
    used = 5;
  }
  // The raw bytes may hold '\n' themselves, so they are cut from the reply by offset and not taken
  // from lines. Header lines of 3 and 2 bytes give offset 5.
  std::size_t offset = 0;
  for (std::size_t i = 0; i < used; ++i) offset += lines[i].size();
  const std::string_view rest = reply.substr(std::min(offset, reply.size()));
  // A reply may end before the announced length: with *n at 10 and 4 bytes left, data has 4 bytes
  // and the dump 8 characters.
  const auto data = std::as_bytes(std::span(rest.data(), std::min<std::size_t>(rest.size(), *n)));
  const std::string dump = tavrix::core::base64_encode(data);
  check(dump.size() == (data.size() + 2) / 3 * 4);
  static_cast<void>(ramdump_summary(data));

  const std::string payload = written_json(ramdump_event_writer({data, *n, 7, signature}));
  const auto parsed = nlohmann::ordered_json::parse(payload);
  // `seq` must carry the announced length even when fewer bytes came.
  check(parsed.at("dump") == dump && parsed.at("seq") == *n && parsed.contains("signature") == signature.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Bytes 0 and 3 both pick the texts, 1 and 4 an unsigned reply, 2 and 5 a signed one.
  switch (data[0] % 3) {
    case 0:
      fuzz_texts(input);
      break;
    case 1:
      fuzz_reply(input, false);
      break;
    default:
      fuzz_reply(input, true);
      break;
  }
  return 0;
}
