/*
 * Turns minisign key and signature texts into fixed-size structs and checks signatures with
 * libsodium. Both parsers trim the text, unwrap an outer Base64 layer if there is one, then check
 * line count, prefixes and lengths before copying bytes. verify and verify_digest differ only in
 * what they hand to verify_message, which does the cryptographic checks. Failures come back as
 * error results whose texts name the step that failed.
 */
#include "shell/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

namespace tavrix::shell::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Both blobs start with a two-letter algorithm mark and an 8-byte key id. With a 32-byte key that
// makes 42 bytes, with a 64-byte signature 74.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = 2 + 8 + crypto_sign_BYTES;

// The outcome stays in a static, so a failed start is reported to every later caller too.
// sodium_init answers 1 when the library was already started, hence only a negative state is a
// failure.
Status start_sodium() {
  static std::once_flag once;
  static int state = -1;
  std::call_once(once, [] { state = sodium_init(); });
  if (state < 0) return fail("libsodium could not start");
  return {};
}

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Lines without their "\r\n" or "\n"; trailing empty lines are dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The lines are views into text and must not outlive it.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // A last line without "\n" must end the loop here: npos + 1 wraps to 0, so remove_prefix would
    // take nothing and the loop would never finish.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The view is valid only while bytes lives; the parsers copy what they keep into their structs.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Result<PublicKey> public_key_from_bytes(const std::vector<std::uint8_t>& bytes) {
  // The size is tested first, so indexing the mark and copying from offsets 2 and 10 stay within
  // the bytes.
  if (bytes.size() != kPublicKeyBytes || bytes[0] != 'E' || bytes[1] != 'd') {
    return fail("the public key is not a minisign Ed25519 key");
  }
  PublicKey key;
  std::copy_n(bytes.begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes.begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Result<PublicKey> public_key_from_file_text(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return fail("the public key is not a two-line minisign public key");
  }
  auto bytes = decode_base64(lines[1]);
  if (!bytes) return fail("the public key line is not valid Base64");
  return public_key_from_bytes(*bytes);
}

Result<Signature> signature_from_file_text(std::string_view text) {
  const auto lines = split_lines(text);
  // The four lines are the untrusted comment, the signature blob, the trusted comment and the
  // signature over that comment.
  if (lines.size() < 4) return fail("the signature is truncated");
  if (lines.size() > 4) return fail("the signature has extra lines");
  if (!lines[0].starts_with(kUntrustedPrefix)) return fail("the signature has no untrusted comment line");
  if (!lines[2].starts_with(kTrustedPrefix)) return fail("the signature has no trusted comment line");
  auto main = decode_base64(lines[1]);
  if (!main) return fail("the signature line is not valid Base64");
  if (main->size() != kSignatureBytes) return fail("the signature line has the wrong length");
  Signature signature;
  // Only the case of the second letter separates the two kinds, and it decides whether verify
  // hashes the file first.
  if ((*main)[0] == 'E' && (*main)[1] == 'D') {
    signature.prehashed = true;
  } else if ((*main)[0] == 'E' && (*main)[1] == 'd') {
    signature.prehashed = false;
  } else {
    return fail("the signature uses an unknown algorithm");
  }
  std::copy_n(main->begin() + 2, signature.key_id.size(), signature.key_id.begin());
  std::copy_n(main->begin() + 10, signature.signature.size(), signature.signature.begin());
  // Kept exactly as it stands after the prefix, because these bytes are part of what the global
  // signature covers.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(lines[3]);
  if (!global) return fail("the trusted comment's signature is not valid Base64");
  if (global->size() != signature.global_signature.size()) {
    return fail("the trusted comment's signature has the wrong length");
  }
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  // The encoded length counts a closing zero byte, which the resize below drops: 3 bytes need a
  // buffer of 5 and give 4 characters.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (auto started = start_sodium(); !started) return fail(started.error());
  // An upper bound, cut to the real length afterwards. The 56 characters of a bare key line get 45
  // bytes, of which 42 are used.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and still reports
  // success, so end must also be the end of the text. With no ignore list, blanks and line breaks
  // inside are refused.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("not valid Base64");
  }
  out.resize(length);
  return out;
}

std::string key_id_text(const KeyId& id) {
  std::string out;
  // The last byte is printed first: bytes 01 02 03 04 05 06 07 08 read "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  text = trim(text);
  if (text.empty()) return fail("no public key is configured");
  // The prefix contains spaces and a colon, which Base64 has not, so plain text and its wrapped
  // form cannot be confused.
  if (text.starts_with(kUntrustedPrefix)) return public_key_from_file_text(text);
  auto bytes = decode_base64(text);
  if (!bytes) return fail("the public key is not valid Base64");
  if (as_text(*bytes).starts_with(kUntrustedPrefix)) return public_key_from_file_text(as_text(*bytes));
  return public_key_from_bytes(*bytes);
}

Result<Signature> parse_signature(std::string_view text) {
  text = trim(text);
  if (text.empty()) return fail("the signature is empty");
  if (text.starts_with(kUntrustedPrefix)) return signature_from_file_text(text);
  auto bytes = decode_base64(text);
  if (!bytes) return fail("the signature is neither a minisign signature nor valid Base64");
  // A bare signature line is refused here, unlike a bare key line, since it lacks the trusted
  // comment and its signature.
  if (!as_text(*bytes).starts_with(kUntrustedPrefix)) return fail("the signature is not a minisign signature");
  return signature_from_file_text(as_text(*bytes));
}

namespace {

// message is the file itself or its 64-byte digest, as the caller chose. The key id is compared
// first, so a signature from another key is reported as such and not as a damaged file.
Status verify_message(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> message) {
  if (auto started = start_sodium(); !started) return started;
  if (signature.key_id != key.key_id) {
    return fail(fmt::format("the signature was made with key {}, not with the trusted key {}",
                            key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0) {
    return fail("the signature does not match the file");
  }
  // The second signature covers the 64 signature bytes followed by the comment, without its
  // prefix; a comment of 20 characters gives 84 bytes. This ties the comment to this one
  // signature.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    return fail("the signature's trusted comment was altered");
  }
  return {};
}

}  // namespace

Digest file_digest(std::span<const std::uint8_t> data) {
  static_assert(std::tuple_size_v<Digest> == crypto_generichash_BYTES_MAX);
  Digest hash{};
  // The null key and zero key length select the plain, unkeyed hash.
  crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
  return hash;
}

Status verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data) {
  if (!signature.prehashed) return verify_message(key, signature, data);
  // verify_message starts libsodium as well, but the hash is computed before that call.
  if (auto started = start_sodium(); !started) return started;
  const Digest hash = file_digest(data);
  return verify_message(key, signature, hash);
}

Status verify_digest(const PublicKey& key, const Signature& signature, const Digest& digest) {
  // Checking a legacy signature against a digest would fail as a mismatch and wrongly blame the
  // file, so it is refused with its own text.
  if (!signature.prehashed) return fail("the signature covers the whole file, not its digest");
  return verify_message(key, signature, digest);
}

}  // namespace tavrix::shell::minisign
