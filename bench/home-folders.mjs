// A fresh HOME with its XDG folders (the runtime folder of mode 0700), and a program's
// environment living in it, as the benchmarks start programs.
import { mkdir, mkdtemp } from "node:fs/promises";
import path from "node:path";

export async function freshHome(prefix) {
  const home = await mkdtemp(prefix);
  for (const leaf of ["config", "data", "cache"]) await mkdir(path.join(home, leaf));
  await mkdir(path.join(home, "run"), { mode: 0o700 });
  return home;
}

export const homeEnv = (env, home) => ({
  ...env,
  HOME: home,
  XDG_CONFIG_HOME: path.join(home, "config"),
  XDG_DATA_HOME: path.join(home, "data"),
  XDG_CACHE_HOME: path.join(home, "cache"),
  XDG_RUNTIME_DIR: path.join(home, "run"),
  NO_AT_BRIDGE: "1",
  TZ: "UTC",
  GDK_BACKEND: "x11",
});
