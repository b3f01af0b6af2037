// The bare WebKitGTK window (bench/webkit_baseline) started in a fresh home of its own, for the
// benchmarks that measure it beside the program in the same display.
import { spawn } from "node:child_process";
import { rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { run, waitFor } from "../e2e/harness.mjs";
import { freshHome, homeEnv } from "./home-folders.mjs";

// Starts the window with `args`, waits for it to show and runs work({ pid, windowId }); the
// window and its processes are killed afterwards.
export async function withBaselineWindow(buildDir, env, args, work) {
  const home = await freshHome(path.join(os.tmpdir(), "tavrix-bench-base-"));
  const child = spawn(path.join(buildDir, "bench", "webkit_baseline", "tavrix_webkit_baseline"), args, {
    env: homeEnv(env, home),
    stdio: "ignore",
    detached: true,
  });
  try {
    let windowId = "";
    await waitFor(
      "the baseline window",
      async () => {
        const found = await run(
          "xdotool",
          ["search", "--onlyvisible", "--pid", String(child.pid), "--name", "^WebKit baseline$"],
          { env },
        );
        windowId = found.stdout.trim().split("\n")[0] ?? "";
        return found.code === 0 && windowId !== "";
      },
      { timeoutMs: 60_000 },
    );
    return await work({ pid: child.pid, windowId });
  } finally {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // Already gone.
    }
    await rm(home, { recursive: true, force: true });
  }
}
