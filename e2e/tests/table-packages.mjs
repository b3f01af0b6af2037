// Table packages as the store serves them: a ZIP with manifest.json, signature.bin (RSA
// PKCS#1 v1.5 with SHA-256 over the manifest's bytes) and each file under its uuid.
import { execFile } from "node:child_process";
import { createHash, createPrivateKey, generateKeyPairSync, randomBytes, randomUUID, sign } from "node:crypto";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { repoRoot } from "../harness.mjs";

const exec = promisify(execFile);

export const md5 = (bytes) => createHash("md5").update(bytes).digest("hex");

async function testKey() {
  const pem = await readFile(path.join(repoRoot, "tests", "fixtures", "keys", "package-test-private.pem"));
  return createPrivateKey(pem);
}

// files: [{ name, software, subset, bytes }]; key "stranger" signs with a key the build does
// not know.
export async function buildTablePackage({ code, name, version = "1.0.0", files, key = "test" }) {
  const dir = await mkdtemp(path.join(os.tmpdir(), "tavrix-package-"));
  try {
    const entries = files.map((file) => ({ ...file, uuid: randomUUID() }));
    const manifest = JSON.stringify(
      {
        package_code: code,
        package_name: name,
        version,
        platform: "windows",
        created_at: "2026-01-01T12:00:00Z",
        files: entries.map((file) => ({
          uuid: file.uuid,
          original_filename: file.name,
          software: file.software,
          subset: file.subset,
          md5: md5(file.bytes),
        })),
      },
      null,
      2,
    );
    const privateKey =
      key === "stranger"
        ? generateKeyPairSync("rsa", { modulusLength: 2048 }).privateKey
        : await testKey();
    await writeFile(path.join(dir, "manifest.json"), manifest);
    await writeFile(path.join(dir, "signature.bin"), sign("sha256", Buffer.from(manifest), privateKey));
    for (const file of entries) await writeFile(path.join(dir, file.uuid), file.bytes);
    const zipFile = path.join(dir, "package.zip");
    await exec("zip", ["-q", "-X", zipFile, "manifest.json", "signature.bin", ...entries.map((f) => f.uuid)], {
      cwd: dir,
    });
    return await readFile(zipFile);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// A table of `size` random bytes and its ROM.
export function tableFiles(code, rom, size = 256 * 1024) {
  return [
    { name: `${code}.vpx`, software: "VPX", subset: "tables", bytes: randomBytes(size) },
    { name: `${rom}.zip`, software: "PINMAME", subset: "roms", bytes: randomBytes(4096) },
  ];
}
