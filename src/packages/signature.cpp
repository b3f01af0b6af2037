/*
 * Decides whether a package carries a valid RSA signature and turns the outcome into JSON for the
 * page. A check goes from the path to an open archive, then to the bounded bytes of two entries,
 * the key and one digest verification; the first failure ends it and travels up as a
 * SignatureError. French wording is added in SignatureError::text, so the details stay raw reader
 * or OpenSSL text. OpenSSL's per-thread error queue is the state that outlives a call, hence the
 * clearing.
 */
#include "packages/signature.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <array>
#include <memory>
#include <span>

#include "core/unicode_text.hpp"

namespace tavrix::signature {
namespace {

using Kind = SignatureError::Kind;

SignatureError error(Kind kind, std::string detail = {}) {
  return {kind, std::move(detail)};
}

// Io keeps its own kind and the rest become Archive with the reader's text, which is why
// read_zip_entry handles NotFound before calling this.
SignatureError from_zip(const zip::ZipError& failure) {
  return error(failure.kind == zip::ZipError::Kind::Io ? Kind::Io : Kind::Archive, failure.text);
}

// The place and form of the first bytes that are not UTF-8, or none.
std::optional<std::string> utf8_problem(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto point = core::decode_utf8(bytes.substr(i));
    if (point) {
      i += point->length;
      continue;
    }
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The length a lead byte promises. C0, C1 and F5..FF can never start a UTF-8 character, so
    // they get 0 and are reported as invalid at once.
    const std::size_t needed = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    // Incomplete means the input ends too early and what follows the lead is continuation bytes
    // only. For "ab" E2 82, i is 2 and needed is 3: 5 > 4 and 82 passes, so incomplete from index
    // 2. For "ab" E2 41, 41 clears the flag: invalid.
    bool cut = needed > 0 && i + needed > bytes.size();
    for (std::size_t k = i + 1; cut && k < bytes.size(); ++k) {
      cut = (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80;
    }
    if (cut) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    return "invalid utf-8 sequence from index " + std::to_string(i);
  }
  return std::nullopt;
}

// The text of the oldest error OpenSSL queued on this thread; the queue is emptied, since
// pool threads are reused.
std::string openssl_error_text(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
// Freeing the digest context also frees the EVP_PKEY_CTX that EVP_DigestVerifyInit created, so
// signature_verifies must not free key_context itself.
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using PublicKey = std::unique_ptr<EVP_PKEY, PkeyFree>;

SignatureResult<PublicKey> parse_public_key(std::string_view pem) {
  // The oldest queued error becomes the failure text, so one left by earlier work on this thread
  // would be reported as the reason here.
  ERR_clear_error();
  // The BIO reads pem in place without copying it, so the text must stay alive until the key is
  // parsed.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::unexpected(error(Kind::KeyUnusable, openssl_error_text("out of memory")));
  PublicKey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return std::unexpected(error(Kind::KeyUnusable, openssl_error_text("no public key in the PEM text")));
  // The PEM reader also accepts other key types, such as EC, while signature_verifies sets RSA
  // padding.
  if (EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) return std::unexpected(error(Kind::KeyUnusable, "not an RSA key"));
  return key;
}

// RSASSA-PKCS1-v1_5 with SHA-256. OpenSSL checks that the signature has the modulus's length,
// is smaller than the modulus and decodes to exactly the DigestInfo of the digest.
bool signature_verifies(EVP_PKEY* key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
  EVP_PKEY_CTX* key_context = nullptr;
  // Each step runs only if the one before it succeeded. Compare with 1, not with true:
  // EVP_DigestVerify returns 0 for a mismatch but can return a negative value for other errors.
  bool verified =
      context && EVP_DigestVerifyInit(context.get(), &key_context, EVP_sha256(), nullptr, key) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PADDING) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  ERR_clear_error();
  return verified;
}

// Recognises an absent entry by the exact detail text that read_zip_entry writes, so the two texts
// must change together. Other errors pass through unchanged.
SignatureResult<std::string> read_named_entry(const zip::Archive& archive, std::string_view name, std::size_t max_bytes,
                                              Kind missing) {
  auto bytes = read_zip_entry(archive, name, max_bytes);
  if (!bytes && bytes.error().kind == Kind::Archive && bytes.error().detail == "file not found") {
    return std::unexpected(error(missing));
  }
  return bytes;
}

}  // namespace

std::string SignatureError::text() const {
  switch (kind) {
    case Kind::Archive:
      return "archive ZIP invalide : " + detail;
    case Kind::Io:
      return "erreur d\u2019E/S : " + detail;
    case Kind::TaskInterrupted:
      return "tâche de vérification interrompue : " + detail;
    case Kind::ManifestMissing:
      return "manifest.json absent";
    case Kind::SignatureMissing:
      return "signature.bin absent (package non signé)";
    case Kind::ManifestNotUtf8:
      return "manifest.json : UTF-8 invalide : " + detail;
    case Kind::ManifestTooLarge:
      return "manifest.json : trop volumineux (plus de " + std::to_string(kMaxManifestBytes) + " octets)";
    case Kind::KeyUnusable:
      return "clé publique invalide : " + detail;
    case Kind::SignatureMalformed:
      return "signature.bin : encodage invalide";
    case Kind::SignatureWrong:
      return "signature invalide";
  }
  return "signature invalide";
}

SignatureResult<std::string> read_zip_entry(const zip::Archive& archive, std::string_view name, std::size_t max_bytes) {
  auto index = archive.locate(name);
  if (!index) {
    if (index.error().kind == zip::ZipError::Kind::NotFound)
      return std::unexpected(error(Kind::Archive, "file not found"));
    return std::unexpected(from_zip(index.error()));
  }
  auto entry = archive.open_entry(*index);
  if (!entry) return std::unexpected(from_zip(entry.error()));
  std::string bytes;
  std::array<std::byte, 64 * 1024> buffer;
  while (bytes.size() < max_bytes) {
    // Keeps the total within the limit: with max_bytes 1025 and 1000 bytes already held, want is
    // 25. A read of 0 bytes ends the entry.
    const std::size_t want = std::min(buffer.size(), max_bytes - bytes.size());
    auto got = (*entry)->read(std::span<std::byte>(buffer.data(), want));
    if (!got) return std::unexpected(error(Kind::Io, got.error()));
    if (*got == 0) break;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  return bytes;
}

SignatureResult<std::string> verify_package_signature(const zip::Archive& archive, std::string_view public_key_pem) {
  // One byte more than allowed is requested, because a longer entry cut at exactly
  // kMaxManifestBytes would look the same as one that just fits.
  auto manifest = read_named_entry(archive, "manifest.json", kMaxManifestBytes + 1, Kind::ManifestMissing);
  if (!manifest) return manifest;
  if (manifest->size() > kMaxManifestBytes) return std::unexpected(error(Kind::ManifestTooLarge));
  auto signature = read_named_entry(archive, "signature.bin", kMaxSignatureBytes + 1, Kind::SignatureMissing);
  if (!signature) return signature;
  if (auto problem = utf8_problem(*manifest)) return std::unexpected(error(Kind::ManifestNotUtf8, *problem));
  auto key = parse_public_key(public_key_pem);
  if (!key) return std::unexpected(std::move(key.error()));
  // Tested only after the key is parsed, so that an unusable key is reported before an overlong
  // signature.
  if (signature->size() > kMaxSignatureBytes) return std::unexpected(error(Kind::SignatureMalformed));
  if (!signature_verifies(key->get(), *signature, *manifest)) return std::unexpected(error(Kind::SignatureWrong));
  return manifest;
}

SignatureResult<void> verify_package_file(const std::filesystem::path& package, std::string_view public_key_pem) {
  auto archive = zip::Archive::open(package);
  if (!archive) return std::unexpected(from_zip(archive.error()));
  auto manifest = verify_package_signature(*archive, public_key_pem);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  return {};
}

nlohmann::ordered_json signature_check_result(const SignatureResult<void>& outcome) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["success"] = outcome.has_value();
  if (!outcome) out["error"] = outcome.error().text();
  return out;
}

Result<nlohmann::ordered_json> verify_package_signature_command(std::string package_path) {
  return signature_check_result(verify_package_file(core::path_from_utf8(package_path)));
}

nlohmann::ordered_json verification_interrupted_result(std::string_view task_failure) {
  // Builds a failed outcome and sends it through the same function as a finished check, so the
  // page receives one record shape.
  return signature_check_result(std::unexpected(error(Kind::TaskInterrupted, std::string(task_failure))));
}

nlohmann::ordered_json manifest_to_json(const PackageManifest& manifest) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const ManifestFileEntry& entry : manifest.files) {
    // Each inner pair starts with a string, so nlohmann::json reads the outer braces as one
    // object. Because files is created as an array, an empty list is written as [] and not null.
    files.push_back({{"uuid", entry.uuid},
                     {"originalFilename", entry.original_filename},
                     {"software", entry.software},
                     {"subset", entry.subset},
                     {"md5", entry.md5}});
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["packageCode"] = manifest.package_code;
  out["packageName"] = manifest.package_name;
  out["version"] = manifest.version;
  out["platform"] = manifest.platform;
  out["createdAt"] = manifest.created_at;
  out["files"] = std::move(files);
  return out;
}

}  // namespace tavrix::signature
