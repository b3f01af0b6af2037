// A test file that starts a process group through the harness, writes its id to
// $SLEEPER_PID_FILE, and then hangs (SLEEPER_END=hang) or fails (SLEEPER_END=fail) without
// stopping it.
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { it } from "node:test";
import { ownGroup } from "../../harness.mjs";

it("holds a process group of its own", async () => {
  const child = spawn("sleep", ["600"], { stdio: "ignore", detached: true });
  ownGroup(child);
  await new Promise((resolve) => child.once("spawn", resolve));
  writeFileSync(process.env.SLEEPER_PID_FILE, String(child.pid));
  if (process.env.SLEEPER_END === "fail") throw new Error("the case failed");
  await new Promise(() => undefined);
});
