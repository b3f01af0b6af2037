// Minisign public keys and signatures (Ed25519 through libsodium), for the self-updater.
// Every function is thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tavrix::shell::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  // "ED": the signature covers the BLAKE2b-512 hash of the file; "Ed" (legacy): the file itself.
  bool prehashed = true;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  // Covers `signature` followed by `trusted_comment`.
  std::array<std::uint8_t, 64> global_signature{};
};

// Accepts the two-line public-key file text, that text as one Base64 line (the build
// setting's form), or the bare Base64 key line.
Result<PublicKey> parse_public_key(std::string_view text);

// Accepts the four-line signature file text or that text as one Base64 line.
Result<Signature> parse_signature(std::string_view text);

// Checks the key id, the signature over `data` and the trusted comment's signature.
Status verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

// The BLAKE2b-512 hash that a prehashed ("ED") signature covers.
using Digest = std::array<std::uint8_t, 64>;
Digest file_digest(std::span<const std::uint8_t> data);

// verify() for a prehashed signature, from the file's digest alone; a legacy signature fails.
Status verify_digest(const PublicKey& key, const Signature& signature, const Digest& digest);

// The key id as minisign prints it (hex of the little-endian number, upper case).
std::string key_id_text(const KeyId& id);

// Standard Base64 with padding; decoding refuses anything else.
std::string encode_base64(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace tavrix::shell::minisign
