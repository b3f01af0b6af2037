// Table packages: the manifest records and the RSA signature check.
// A package is a ZIP archive holding "manifest.json", "signature.bin" (RSASSA-PKCS1-v1_5 with
// SHA-256 over the exact bytes of manifest.json) and one entry per listed file, named by its
// uuid; entries are looked up by exact, case-sensitive name. The manifest is parsed only after
// its signature verified, and from the very bytes that were verified.
// Nothing is shared: any number of checks may run at the same time.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "args/command_args.hpp"
#include "core/result.hpp"
#include "package_key.hpp"
#include "packages/zip_archive.hpp"

namespace tavrix::signature {

inline constexpr std::string_view kLogTarget = "tavrix_desktop_lib::signature";

// No RSA signature the program accepts is longer; a longer signature.bin is not read further.
inline constexpr std::size_t kMaxSignatureBytes = 1024;
// A manifest.json over this size is refused before it is read whole.
inline constexpr std::size_t kMaxManifestBytes = 4 * 1024 * 1024;

// The manifest records, decoded from the verified bytes by command_args::decode_package_manifest.
using command_args::ManifestFileEntry;
using command_args::PackageManifest;

// The manifest as the page receives it: packageCode, packageName, version, platform,
// createdAt, files [{uuid, originalFilename, software, subset, md5}], values unchanged.
nlohmann::ordered_json manifest_to_json(const PackageManifest& manifest);

struct SignatureError {
  enum class Kind {
    Archive,             // "archive ZIP invalide : " + reader text
    Io,                  // "erreur d’E/S : " + system text
    TaskInterrupted,     // "tâche de vérification interrompue : " + task failure text
    ManifestMissing,     // "manifest.json absent"
    SignatureMissing,    // "signature.bin absent (package non signé)"
    ManifestNotUtf8,     // "manifest.json : UTF-8 invalide : " + decoder text
    ManifestTooLarge,    // "manifest.json : trop volumineux (plus de 4194304 octets)"
    KeyUnusable,         // "clé publique invalide : " + parser text
    SignatureMalformed,  // "signature.bin : encodage invalide" (longer than 1024 bytes)
    SignatureWrong,      // "signature invalide"
  };
  Kind kind = Kind::SignatureWrong;
  std::string detail;

  std::string text() const;
};

template <class T>
using SignatureResult = std::expected<T, SignatureError>;

// The decompressed bytes of the named entry, stopping after max_bytes (so a longer entry
// comes back with exactly max_bytes). A missing name is an Archive error whose detail is
// "file not found"; callers turn it into their "absent" kind.
SignatureResult<std::string> read_zip_entry(const zip::Archive& archive, std::string_view name, std::size_t max_bytes);

// The bytes of manifest.json when signature.bin verifies with the key (a PEM public key,
// parsed at every call), else the first failure in this order: manifest missing or too
// large, signature missing, manifest not UTF-8, key unusable, signature too long, signature
// wrong.
SignatureResult<std::string> verify_package_signature(const zip::Archive& archive,
                                                      std::string_view public_key_pem = build::kPackagePublicKey);

// Opens the package file and verifies it; the manifest bytes are dropped.
SignatureResult<void> verify_package_file(const std::filesystem::path& package,
                                          std::string_view public_key_pem = build::kPackagePublicKey);

// {success: true} or {success: false, error: text}; the key "error" only on failure.
nlohmann::ordered_json signature_check_result(const SignatureResult<void>& outcome);

// Command verify_package_signature_command (blocking pool), argument packagePath: always a
// result record, never an error.
Result<nlohmann::ordered_json> verify_package_signature_command(std::string package_path);

// The record the command answers when its blocking job did not finish.
nlohmann::ordered_json verification_interrupted_result(std::string_view task_failure);

}  // namespace tavrix::signature
