// The harness's own bounds, without the program: a test case that hangs fails on its own
// limit, naming it, instead of holding its file until the file's limit.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { explained, limits, testRunnerArgs, waitFor, withTimeout } from "../harness.mjs";

describe("a test case's limit", () => {
  it("fails a case that never ends once its limit has passed", async () => {
    const never = new Promise(() => undefined);
    await assert.rejects(explained(null, () => never, { limitMs: 200 }), (error) => {
      assert.match(error.message, /^the test case was still running after 0\.2 s\n\(program not started\)$/);
      return true;
    });
  });

  it("gives back what a case returns or throws, within the limit", async () => {
    assert.equal(await explained(null, async () => "done", { limitMs: 1_000 }), "done");
    await assert.rejects(
      explained(null, async () => {
        throw new Error("the button stayed disabled");
      }),
      (error) => {
        assert.equal(error.message, "the button stayed disabled\n(program not started)");
        return true;
      },
    );
  });

  it("bounds every case by default, inside a file's limit", () => {
    assert.ok(Number.isFinite(limits.caseMs) && limits.caseMs > 0);
    assert.ok(limits.caseMs < limits.fileMs, "a case's limit under its file's");
  });
});

describe("a file's way out", () => {
  const fixture = path.join(import.meta.dirname, "harness-fixtures", "owns-a-sleeper.mjs");
  const folders = [];
  after(() => Promise.all(folders.map((folder) => rm(folder, { recursive: true, force: true }))));

  const groupAlive = (pid) => {
    try {
      process.kill(-pid, 0);
      return true;
    } catch {
      return false;
    }
  };

  // Runs the fixture with args, ends it with end(child) once its sleeper runs, and gives the
  // sleeper's process id once the file's process has exited.
  async function runFixture(args, sleeperEnd, end = () => undefined) {
    const folder = await mkdtemp(path.join(os.tmpdir(), "tavrix-harness-"));
    folders.push(folder);
    const pidFile = path.join(folder, "sleeper.pid");
    // A run of its own, not a part of this one.
    const { NODE_TEST_CONTEXT: _, ...env } = process.env;
    const child = spawn(process.execPath, [...args, fixture], {
      stdio: "ignore",
      env: { ...env, SLEEPER_PID_FILE: pidFile, SLEEPER_END: sleeperEnd },
    });
    const exited = new Promise((resolve) => child.once("exit", resolve));
    const pid = await waitFor("the fixture's sleeper", async () => Number(await readFile(pidFile, "utf8")) || null, {
      timeoutMs: 30_000,
    });
    try {
      end(child);
      await withTimeout(exited, 30_000, "the fixture's process to exit");
    } finally {
      child.kill("SIGKILL");
    }
    return pid;
  }

  const cases = [
    // A limit past the file's start on a loaded machine, so that the sleeper runs when it ends.
    { what: "the runner's limit for the whole file", args: testRunnerArgs(15_000), sleeperEnd: "hang" },
    { what: "a SIGTERM from the runner", args: [], sleeperEnd: "hang", end: (child) => child.kill("SIGTERM") },
    { what: "a SIGINT", args: [], sleeperEnd: "hang", end: (child) => child.kill("SIGINT") },
    { what: "a failed case", args: testRunnerArgs(), sleeperEnd: "fail" },
  ];
  for (const { what, args, sleeperEnd, end } of cases) {
    it(`ends the process groups it started after ${what}`, async () => {
      const pid = await runFixture(args, sleeperEnd, end);
      try {
        await waitFor(`the sleeper's group ${pid} to end`, () => !groupAlive(pid), { timeoutMs: 10_000 });
      } finally {
        if (groupAlive(pid)) process.kill(-pid, "SIGKILL");
      }
    });
  }
});
