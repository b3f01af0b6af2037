// The CPU time of a process tree and the machine's load, read from /proc, for the benchmarks
// that drive the real program.
import { readFile, readdir } from "node:fs/promises";

const ticksPerSecond = 100;
// The display, its window manager and the driver are not the program.
const notCounted = new Set(["Xvfb", "openbox", "WebKitWebDriver"]);
export const isCounted = (name) => !notCounted.has(name);

// % of one core that `ticks` of CPU time over `seconds` are.
export const percentOfCore = (ticks, seconds) => (ticks / ticksPerSecond / seconds) * 100;

// pid → { ppid, name, ticks } of every process, from /proc.
export async function processTable() {
  const table = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      table.set(Number(entry), {
        ppid: Number(fields[1]),
        name,
        ticks: Number(fields[11]) + Number(fields[12]),
      });
    } catch {
      // Ended while we read.
    }
  }
  return table;
}

// The pids of a process and its descendants, the processes leftOut (with what runs under
// them) left out.
export async function treeMembers(rootPid, leftOut = new Set()) {
  const table = await processTable();
  const members = new Set([rootPid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, info] of table)
      if (!members.has(pid) && !leftOut.has(pid) && members.has(info.ppid)) {
        members.add(pid);
        grew = true;
      }
  }
  return { table, members };
}

// The CPU ticks of a process and its descendants, the ones not counted and leftOut aside.
export async function treeTicks(rootPid, leftOut = new Set()) {
  const { table, members } = await treeMembers(rootPid, leftOut);
  let ticks = 0;
  for (const pid of members) {
    const info = table.get(pid);
    if (info && isCounted(info.name)) ticks += info.ticks;
  }
  return ticks;
}

export const loadAverage = async () => (await readFile("/proc/loadavg", "utf8")).split(" ").slice(0, 3).join(" ");

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// % of one core used by the tree while during() runs (or for `seconds`), and the load average
// before and after.
export async function cpuPercent(rootPid, { seconds, leftOut, during } = {}) {
  const loadBefore = await loadAverage();
  const before = await treeTicks(rootPid, leftOut);
  const started = performance.now();
  await (during ? during() : sleep(seconds * 1000));
  const after = await treeTicks(rootPid, leftOut);
  const elapsed = (performance.now() - started) / 1000;
  return { cpu: percentOfCore(after - before, elapsed), load: `${loadBefore} → ${await loadAverage()}` };
}
