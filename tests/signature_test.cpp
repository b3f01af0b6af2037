/*
 * Builds package archives in a temporary folder, damages one thing at a time and compares what the
 * signature check says, as plain text, with the expected words. Since the text tells which step
 * refused, the cases with several faults at once also fix the order of the steps: both entries
 * present, manifest in UTF-8, key usable, signature length, then the signature itself. Packages
 * are signed with the private half of the compiled-in key, so that key is the default everywhere.
 * The last tests cover the JSON record the command answers with and the reading of the manifest's
 * fields.
 */
#include "packages/signature.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/unicode_text.hpp"
#include "fixtures/package_builder.hpp"
#include "support/process.hpp"

namespace tavrix::signature {
namespace {

namespace fs = std::filesystem;
using testing::Package;
using testing::SigningKey;
using testing::TempDir;

// The one answer for a signature that does not match, whether the manifest, the key, the digest,
// the padding or the length (up to 1024 bytes) is to blame.
const std::string kWrong = "signature invalide";
// The apostrophe is U+2019, not the ASCII one, and the text is compared byte for byte; the cause
// follows the prefix.
const std::string kIoPrefix = "erreur d\u2019E/S : ";

// Folds both outcomes into one string, "ok" or the error's text, so a table of cases needs a
// single expected column.
std::string check(const fs::path& file, std::string_view key = build::kPackagePublicKey) {
  const auto outcome = verify_package_file(file, key);
  return outcome ? std::string("ok") : outcome.error().text();
}

// Each call writes to the same name in the folder, so calls that share a folder must not overlap;
// the threaded test writes its files beforehand and uses the overload above.
std::string check(const Package& package, const TempDir& dir, std::string_view key = build::kPackagePublicKey) {
  const fs::path file = dir / "table-1234.vpxpack";
  package.write(file);
  return check(file, key);
}

// Made on first use and kept for the whole run: two calls give the same key, and the cost of
// generating it is paid once.
const SigningKey& stranger() {
  static const SigningKey key = SigningKey::generate();
  return key;
}

// A well-formed public key PEM of the wrong kind: it parses, so only the check for RSA can refuse
// it.
std::string ec_public_pem() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  char* data = nullptr;
  // The pointer leads into the BIO's own memory, without a terminating zero; the string has to be
  // copied by length before the BIO is freed.
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  EVP_PKEY_free(key);
  return pem;
}

// Checks the text's exact layout first, then what OpenSSL reads from it.
TEST(PackageKey, IsThePemOfThe2048BitRsaKeyOfTheBuildSettings) {
  const std::string_view pem = build::kPackagePublicKey;
  EXPECT_EQ(pem.size(), 451u);
  ASSERT_TRUE(pem.starts_with("-----BEGIN PUBLIC KEY-----\n"));
  ASSERT_TRUE(pem.ends_with("-----END PUBLIC KEY-----\n"));
  // 27 and 25 are the lengths of the BEGIN and END lines with their newlines. Of the 451
  // characters 399 remain: 392 of Base64 and 7 newlines.
  const std::string_view body = pem.substr(27, pem.size() - 27 - 25);
  std::size_t base64 = 0;
  std::size_t start = 0;
  std::vector<std::size_t> lines;
  while (start < body.size()) {
    const std::size_t end = body.find('\n', start);
    // The last line needs its newline too. Without this stop, npos + 1 would wrap to 0 and the
    // loop would start over for ever.
    ASSERT_NE(end, std::string_view::npos);
    lines.push_back(end - start);
    base64 += end - start;
    start = end + 1;
  }
  EXPECT_EQ(base64, 392u);
  EXPECT_EQ(lines, (std::vector<std::size_t>{64, 64, 64, 64, 64, 64, 8}));
  EXPECT_EQ(pem.find('\r'), std::string_view::npos);

  // The BIO reads the view's memory in place, and the length is passed because a string_view
  // promises no terminating zero.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(EVP_PKEY_base_id(key), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_bits(key), 2048);
  EVP_PKEY_free(key);
  BIO_free(bio);
  // The tests' private key is the other half of the compiled-in key.
  EXPECT_EQ(SigningKey::test_key().public_pem(), pem);
}

TEST(PackageSignature, AcceptsAPackageSignedWithTheBuildKeyAndGivesBackTheSignedBytes) {
  TempDir dir;
  const Package package = testing::signed_package(testing::sample_spec());
  package.write(dir / "good.vpxpack");
  auto archive = zip::Archive::open(dir / "good.vpxpack");
  ASSERT_TRUE(archive.has_value());
  // Success hands back the manifest's bytes, so what is decoded below is exactly what was signed,
  // with no second read of the archive.
  const auto manifest = verify_package_signature(*archive);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
  EXPECT_EQ(*manifest, package.manifest);
  const auto decoded = command_args::decode_package_manifest(*manifest);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->package_code, "T-001");
  ASSERT_EQ(decoded->files.size(), 1u);
  EXPECT_EQ(decoded->files[0].md5, testing::md5_hex(std::string(4096, 't')));
}

// Each case changes a correctly signed package. Where the manifest is changed and signed again,
// the signature is right and only the property under test can cause the refusal.
TEST(PackageSignature, RefusesEachBrokenPackageWithItsText) {
  struct Case {
    std::string label;
    std::function<void(Package&)> change;
    std::string expected;  // whole text, or the prefix when it ends with " : "
  };
  // Ends with a space: used with an open end it makes a prefix, and with a full index it makes a
  // whole text.
  const std::string not_utf8 = "manifest.json : UTF-8 invalide : ";
  const auto resign = [](Package& p) { p.signature = SigningKey::test_key().sign(p.manifest); };
  const std::vector<Case> cases = {
      {"untouched", [](Package&) {}, "ok"},
      {"manifest changed by one blank after signing", [](Package& p) { p.manifest += " "; }, kWrong},
      {"manifest value changed after signing",
       [](Package& p) { p.manifest.replace(p.manifest.find("1.0.0"), 5, "1.0.1"); }, kWrong},
      {"signed by another key", [](Package& p) { p.signature = stranger().sign(p.manifest); }, kWrong},
      {"signed over SHA-1",
       [](Package& p) { p.signature = SigningKey::test_key().sign(p.manifest, testing::SignDigest::Sha1); }, kWrong},
      {"signed with PSS padding",
       [](Package& p) {
         // Right key and right digest, so the padding is the only difference from a good
         // signature.
         p.signature = SigningKey::test_key().sign(p.manifest, testing::SignDigest::Sha256, testing::SignPadding::Pss);
       },
       kWrong},
      {"manifest entry with a capital letter", [](Package& p) { p.manifest_name = "Manifest.json"; },
       "manifest.json absent"},
      {"manifest entry in a folder", [](Package& p) { p.manifest_name = "pkg/manifest.json"; }, "manifest.json absent"},
      {"no signature", [](Package& p) { p.signature.reset(); }, "signature.bin absent (package non signé)"},
      {"neither manifest nor signature",
       [](Package& p) {
         // With both entries gone the manifest is the one reported.
         p.manifest_name = "other.json";
         p.signature.reset();
       },
       "manifest.json absent"},
      {"empty signature", [](Package& p) { p.signature = ""; }, kWrong},
      {"signature of 255 bytes", [](Package& p) { p.signature->pop_back(); }, kWrong},
      {"signature of 257 bytes", [](Package& p) { p.signature->push_back('\0'); }, kWrong},
      {"signature of 1024 bytes", [](Package& p) { p.signature->resize(1024, 'x'); }, kWrong},
      {"signature of 1025 bytes", [](Package& p) { p.signature->resize(1025, 'x'); },
       "signature.bin : encodage invalide"},
      {"signature of 64 KiB", [](Package& p) { p.signature->resize(65536, 'x'); }, "signature.bin : encodage invalide"},
      {"signature not smaller than the modulus", [](Package& p) { p.signature = std::string(256, '\xFF'); }, kWrong},
      {"correctly signed manifest that is not UTF-8",
       [&](Package& p) {
         // 0xC3 opens a two-byte character but 0x28 cannot continue it, so the error sits at the
         // place of insertion, index 5.
         p.manifest.insert(5, "\xC3\x28");
         resign(p);
       },
       not_utf8 + "invalid utf-8 sequence from index 5"},
      {"correctly signed manifest cut inside a character",
       [&](Package& p) {
         // The first two bytes of a three-byte character, at the very end. The index depends on
         // the sample's length, so the expected text stops before it.
         p.manifest += "\xE2\x82";
         resign(p);
       },
       not_utf8 + "incomplete utf-8 byte sequence from index "},
      {"manifest not UTF-8 and no signature",
       [](Package& p) {
         // A missing signature is reported before the manifest's encoding is looked at.
         p.manifest += "\xFF";
         p.signature.reset();
       },
       "signature.bin absent (package non signé)"},
      {"manifest not UTF-8 and a signature too long",
       [](Package& p) {
         // The other way round here: 2000 bytes is over the 1024 limit, yet the encoding of the
         // manifest is reported first.
         p.manifest += "\xFF";
         p.signature->resize(2000);
       },
       not_utf8 + "invalid utf-8 sequence from index "},
      {"manifest of exactly the size limit",
       [&](Package& p) {
         // Trailing blanks bring the manifest to the limit itself, 4194304 bytes, which is still
         // accepted.
         p.manifest.resize(kMaxManifestBytes, ' ');
         resign(p);
       },
       "ok"},
      {"manifest over the size limit",
       [&](Package& p) {
         // One byte more, signed again, so that size alone is the reason.
         p.manifest.resize(kMaxManifestBytes + 1, ' ');
         resign(p);
       },
       "manifest.json : trop volumineux (plus de 4194304 octets)"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new package for each case, so no change carries over into the next.
    Package package = testing::signed_package(testing::sample_spec());
    c.change(package);
    const std::string text = check(package, dir);
    // A trailing space marks a prefix, which also covers the texts that stop at "from index ".
    if (c.expected.ends_with(" ")) {
      EXPECT_TRUE(text.starts_with(c.expected)) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
  }
}

TEST(PackageSignature, EveryTamperedByteOfManifestOrSignatureFails) {
  TempDir dir;
  const Package good = testing::signed_package(testing::sample_spec());
  ASSERT_EQ(check(good, dir), "ok");
  // Failures are gathered rather than reported one by one: a broken check would otherwise print a
  // line for nearly every byte.
  std::vector<std::string> survivors;
  for (std::size_t i = 0; i < good.manifest.size(); ++i) {
    Package package = good;
    // The lowest bit keeps an ASCII byte ASCII, so the manifest stays valid UTF-8 and the
    // signature has to catch the change.
    testing::flip_byte(package.manifest, i, 0x01);
    if (const std::string text = check(package, dir); text != kWrong) {
      survivors.push_back("manifest byte " + std::to_string(i) + ": " + text);
    }
    // A high bit makes the byte non-UTF-8: refused before the signature is looked at.
    package = good;
    testing::flip_byte(package.manifest, i, 0x80);
    if (const std::string text = check(package, dir); !text.starts_with("manifest.json : UTF-8 invalide : ")) {
      survivors.push_back("manifest high bit " + std::to_string(i) + ": " + text);
    }
  }
  for (std::size_t i = 0; i < good.signature->size(); ++i) {
    // The signature is binary and has no encoding to break, so the lowest and the highest bit must
    // both give the same answer.
    for (const unsigned char mask : {0x01, 0x80}) {
      Package package = good;
      testing::flip_byte(*package.signature, i, mask);
      if (const std::string text = check(package, dir); text != kWrong) {
        survivors.push_back("signature byte " + std::to_string(i) + ": " + text);
      }
    }
  }
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(survivors.empty()) << survivors.size() << " changes not refused, first: " << survivors.front();
}

TEST(PackageSignature, ReportsFilesThatCannotBeReadAsPackages) {
  TempDir dir;
  testing::write_bytes(dir / "random.vpxpack", std::string(3000, 'r'));
  fs::create_directories(dir / "folder.vpxpack");
  Package package = testing::signed_package(testing::sample_spec());
  package.write(dir / "crc.vpxpack");
  // Damage one byte of the stored signature inside the archive: its CRC no longer matches.
  std::string bytes = testing::read_file(dir / "crc.vpxpack");
  // Finding the signature's raw bytes in the file relies on the entry being stored uncompressed;
  // the assertion below stops the test if it is not.
  const std::size_t at = bytes.find(*package.signature);
  ASSERT_NE(at, std::string::npos);
  // Offset 100 lies inside the 256 bytes of the signature. The damage shows as a read error,
  // before the signature could be compared.
  testing::flip_byte(bytes, at + 100);
  testing::write_bytes(dir / "crc.vpxpack", bytes);
  testing::write_bytes(dir / "empty.vpxpack", "");

  struct Case {
    std::string label;
    fs::path file;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a path that does not exist", dir / "missing.vpxpack", kIoPrefix + "No such file or directory (os error 2)"},
      {"a file that is not a ZIP archive", dir / "random.vpxpack", "archive ZIP invalide : Not a zip archive"},
      {"a folder", dir / "folder.vpxpack", "archive ZIP invalide : "},
      {"an entry whose bytes fail their CRC", dir / "crc.vpxpack", kIoPrefix + "CRC error"},
      {"an empty file", dir / "empty.vpxpack", "archive ZIP invalide : Not a zip archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = check(c.file);
    if (c.expected.ends_with(" ")) {
      EXPECT_TRUE(text.starts_with(c.expected)) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
  }
}

TEST(PackageSignature, RefusesAnUnusableKeyAfterTheUtf8CheckAndBeforeTheSignatureLength) {
  TempDir dir;
  Package package = testing::signed_package(testing::sample_spec());
  const std::string prefix = "clé publique invalide : ";
  struct Case {
    std::string label;
    std::string key;
    std::string expected;
  };
  // 200 of the 451 characters: the BEGIN line is there, the END line is not.
  const std::string truncated(build::kPackagePublicKey.substr(0, 200));
  const std::vector<Case> cases = {
      {"garbage", "not a key", prefix},
      {"cut PEM", truncated, prefix},
      {"empty", "", prefix},
      {"an EC key", ec_public_pem(), prefix + "not an RSA key"},
      {"another RSA key", stranger().public_pem(), kWrong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = check(package, dir, c.key);
    if (c.expected.ends_with(" ")) {
      // A bare prefix is not enough; some cause must follow it.
      EXPECT_TRUE(text.starts_with(c.expected) && text.size() > c.expected.size()) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
  }
  package.signature->resize(1025);
  // Alone, 1025 bytes would give the encoding error of signature.bin; the key's error comes before
  // it.
  EXPECT_TRUE(check(package, dir, "not a key").starts_with(prefix));
  package.manifest += "\xFF";
  // Now manifest, key and signature length are all wrong, and the manifest's encoding is reported.
  EXPECT_TRUE(check(package, dir, "not a key").starts_with("manifest.json : UTF-8 invalide : "));
}

TEST(PackageSignature, ChecksRunTogetherWithoutDisturbingEachOther) {
  TempDir dir;
  const Package good = testing::signed_package(testing::sample_spec());
  good.write(dir / "good.vpxpack");
  Package bad = good;
  bad.manifest += " ";
  bad.write(dir / "bad.vpxpack");
  // Sized before the threads start, so each writes its own slot without a lock and nothing is
  // moved.
  std::vector<std::string> results(16);
  {
    // The threads are joined when this vector is destroyed, at the end of the block; the results
    // are read only after that.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
      // The index is captured by value because the loop goes on changing its own while the threads
      // run.
      threads.emplace_back([&, t] {
        std::string seen;
        for (int round = 0; round < 10; ++round) {
          // A key error leaves nothing behind that a later check on this thread would see.
          if (check(dir / "good.vpxpack", "not a key").rfind("clé publique invalide : ", 0) != 0) seen += "K";
          // Odd threads check the good package and even ones the changed one, eight of each, right
          // after the key error. OpenSSL keeps its error queue per thread, so this is where a
          // leftover would show.
          if (check(t % 2 ? dir / "good.vpxpack" : dir / "bad.vpxpack") != (t % 2 ? "ok" : kWrong)) seen += "X";
        }
        results[t] = seen;
      });
    }
  }
  for (const auto& seen : results) EXPECT_EQ(seen, "");
}

TEST(SignatureCommand, AnswersARecordWithErrorOnlyOnFailure) {
  TempDir dir;
  const Package good = testing::signed_package(testing::sample_spec());
  good.write(dir / "good.vpxpack");
  // Whole dumps are compared, which fixes the order of the keys and shows that success carries no
  // "error" key.
  EXPECT_EQ(verify_package_signature_command(core::path_to_utf8(dir / "good.vpxpack")).value().dump(),
            R"({"success":true})");
  Package unsigned_package = good;
  unsigned_package.signature.reset();
  unsigned_package.write(dir / "unsigned.vpxpack");
  // A refused package is still an answer with a value: the failure travels inside the record.
  EXPECT_EQ(verify_package_signature_command(core::path_to_utf8(dir / "unsigned.vpxpack")).value().dump(),
            R"j({"success":false,"error":"signature.bin absent (package non signé)"})j");
  const auto missing = verify_package_signature_command(core::path_to_utf8(dir / "nope.vpxpack")).value();
  EXPECT_EQ(missing["success"], false);
  EXPECT_EQ(missing["error"], kIoPrefix + "No such file or directory (os error 2)");
  EXPECT_EQ(verification_interrupted_result("job cancelled").dump(),
            R"({"success":false,"error":"tâche de vérification interrompue : job cancelled"})");
  // The package is neither changed nor deleted.
  EXPECT_EQ(testing::read_file(dir / "unsigned.vpxpack").empty(), false);
  EXPECT_TRUE(fs::exists(dir / "good.vpxpack"));
}

// The input holds an unknown nested field, which is dropped, and a second file given as an array,
// whose values are taken by position: uuid, file name, software, subset, md5.
TEST(ManifestRecord, ReadsSnakeCaseAndAnswersCamelCaseInOrder) {
  const std::string text = R"({
  "package_code": "MM-1",
  "package_name": "Medieval Madness",
  "version": "2.0",
  "unknown": {"nested": [1, 2.5, {"deep": null}], "s": "x"},
  "platform": "windows",
  "created_at": "2024-05-01",
  "files": [
    {"uuid": "u1", "original_filename": "MM.vpx", "software": "VPX", "subset": "tables", "md5": " ABC "},
    ["u2", "roms/mm_109c.zip", "PINMAME", "roms", "def"]
  ]
})";
  const auto manifest = command_args::decode_package_manifest(text);
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  // Values pass through as they are: the blanks around " ABC " and its capitals are kept.
  EXPECT_EQ(manifest_to_json(*manifest).dump(),
            R"({"packageCode":"MM-1","packageName":"Medieval Madness","version":"2.0","platform":"windows",)"
            R"("createdAt":"2024-05-01","files":[{"uuid":"u1","originalFilename":"MM.vpx","software":"VPX",)"
            R"("subset":"tables","md5":" ABC "},{"uuid":"u2","originalFilename":"roms/mm_109c.zip",)"
            R"("software":"PINMAME","subset":"roms","md5":"def"}]})");
}

}  // namespace
}  // namespace tavrix::signature
