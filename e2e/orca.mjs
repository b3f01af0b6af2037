// What a screen reader says: Orca started on the program's session and accessibility bus, its
// speech read from its debug log, where it writes each line it speaks ("SPEECH OUTPUT: '…'").
// No speech server runs here: its start is refused at once (SPEECHD_CMD), and Orca logs what it
// would have said. The program must run with startApp({ accessibility: true }) and a window
// manager, so that its window is active and Orca follows its focus.
import { spawn } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { waitFor } from "./harness.mjs";

const launcher = path.join(path.dirname(fileURLToPath(import.meta.url)), "orca-launch.py");
const python = "/usr/bin/python3";
const spokenLine = /SPEECH OUTPUT: '(.*?)'(?:\{| voice=|$)/;

export async function startOrca(app) {
  const folder = await mkdtemp(path.join(os.tmpdir(), "tavrix-orca-"));
  const log = path.join(folder, "orca.log");
  const child = spawn(
    python,
    [launcher, "--replace", `--debug-file=${log}`, "-u", path.join(folder, "preferences")],
    { env: { ...app.env, SPEECHD_CMD: "/bin/false" }, stdio: "ignore", detached: true },
  );
  let exited = null;
  child.on("exit", (code, signal) => {
    exited = { code, signal };
  });
  const logTail = async () =>
    (await readFile(log, "utf8").catch(() => "")).split("\n").slice(-40).join("\n");

  // Every line spoken so far, in order.
  const spoken = async () => {
    const text = await readFile(log, "utf8").catch(() => "");
    return text
      .split("\n")
      .map((line) => spokenLine.exec(line)?.[1])
      .filter((line) => line !== undefined);
  };
  let mark = 0;
  // Waits until the lines spoken since the last call say the texts told, in that order (Orca
  // speaks a control, then its description, as lines of their own); resolves with those lines.
  const heard = async (what, ...texts) => {
    const found = await waitFor(`Orca to say ${what}`, async () => {
      if (exited) throw new Error(`Orca exited: ${JSON.stringify(exited)}`);
      const lines = (await spoken()).slice(mark);
      let next = 0;
      let first = -1;
      for (const [at, line] of lines.entries()) {
        while (next < texts.length && line.includes(texts[next])) {
          if (next === 0) first = at;
          next += 1;
        }
        if (next === texts.length) return { lines: lines.slice(first, at + 1), at };
      }
      return undefined;
    }, { timeoutMs: 30_000, intervalMs: 200 }).catch(async (error) => {
      error.message += `\nOrca said:\n${(await spoken()).slice(mark).join("\n")}\nIts log ends:\n${await logTail()}`;
      throw error;
    });
    mark += found.at + 1;
    return found.lines;
  };
  const stop = async () => {
    if (exited === null) {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // Already gone.
      }
    }
    await rm(folder, { recursive: true, force: true });
  };
  await waitFor("Orca to start", async () => {
    if (exited) throw new Error(`Orca exited: ${JSON.stringify(exited)}`);
    return (await spoken()).length > 0;
  }, { timeoutMs: 30_000, intervalMs: 200 });
  return { spoken, heard, stop, log };
}
