#include "core/base64.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace tavrix::core {

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// 12 bytes to 16 characters per step with SSSE3; answers how many bytes it encoded. It reads
// 16 bytes per step, so it stops while 16 are left.
__attribute__((target("ssse3"))) std::size_t base64_encode_ssse3(const unsigned char* in, std::size_t n, char* out) {
  // Each 32-bit lane gets bytes 1, 0, 2, 1 of its triple, so the four 6-bit fields sit where
  // one multiply-high and one multiply-low each can move two of them into their own byte.
  const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
  // Per range of the 6-bit value (A-Z, a-z, 0-9, '+', '/'): what to add to reach its character.
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  std::size_t done = 0;
  for (; done + 16 <= n; done += 12) {
    const __m128i lanes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done)), spread);
    const __m128i high = _mm_mulhi_epu16(_mm_and_si128(lanes, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
    const __m128i low = _mm_mullo_epi16(_mm_and_si128(lanes, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
    const __m128i values = _mm_or_si128(high, low);
    // 0 for A-Z, 1 to 13 from 52 up, and 13 for a-z: the index of the value's offset.
    __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
    range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
    const __m128i text = _mm_add_epi8(_mm_shuffle_epi8(offsets, range), values);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), text);
    out += 16;
  }
  return done;
}

bool has_ssse3() {
  static const bool kSsse3 = __builtin_cpu_supports("ssse3");
  return kSsse3;
}

std::size_t base64_encode_fast(const unsigned char* in, std::size_t n, char* out) {
  return has_ssse3() ? base64_encode_ssse3(in, n, out) : 0;
}
#else
bool has_ssse3() {
  return false;
}
std::size_t base64_encode_fast(const unsigned char*, std::size_t, char*) {
  return 0;
}
#endif

}  // namespace

void base64_encode_into(std::span<const std::byte> bytes, char* out) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Two output characters per 12 input bits: half the look-ups of one table per character.
  static const auto kPairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 0x3F]};
    return pairs;
  }();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t fast = base64_encode_fast(in, bytes.size(), out);
  char* put = out + fast / 3 * 4;
  const std::size_t whole = bytes.size() / 3 * 3;
  for (std::size_t i = fast; i < whole; i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    std::memcpy(put, kPairs[v >> 12].data(), 2);
    std::memcpy(put + 2, kPairs[v & 0xFFF].data(), 2);
    put += 4;
  }
  if (const std::size_t rest = bytes.size() - whole; rest != 0) {
    const std::uint32_t v = (std::uint32_t{in[whole]} << 16) | (rest == 2 ? std::uint32_t{in[whole + 1]} << 8 : 0);
    put[0] = kAlphabet[v >> 18];
    put[1] = kAlphabet[(v >> 12) & 0x3F];
    put[2] = rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    put[3] = '=';
  }
}

std::string_view base64_encoder_name() {
  return has_ssse3() ? "SSSE3" : "scalar";
}

std::string base64_encode(std::span<const std::byte> bytes) {
  std::string out(base64_encoded_size(bytes.size()), '\0');
  base64_encode_into(bytes, out.data());
  return out;
}

}  // namespace tavrix::core
