// Starts the development world and keeps it up until SIGTERM or SIGINT:
//   node e2e/dev-world/main.mjs --data <folder> [--build <build folder>] [--fresh] [--match-seconds <n>]
// --fresh empties the data folder first; --match-seconds is how long a match's game lasts. Prints one JSON line {"event":"ready",…} on stdout
// once everything answers, then one line per event; a failure to start is one line on
// stderr and exit status 1.
import { mkdir, rm } from "node:fs/promises";
import path from "node:path";
import { parseArgs } from "node:util";
import { repoRoot } from "../harness.mjs";

const { values } = parseArgs({
  options: {
    data: { type: "string" },
    build: { type: "string", default: path.join(repoRoot, "build") },
    fresh: { type: "boolean", default: false },
    "match-seconds": { type: "string", default: "120" },
  },
});
if (!values.data) {
  process.stderr.write("dev world: --data <folder> is required\n");
  process.exit(2);
}
const matchClockSeconds = Number(values["match-seconds"]);
if (!Number.isInteger(matchClockSeconds) || matchClockSeconds < 5) {
  process.stderr.write("dev world: --match-seconds takes a whole number of seconds, 5 or more\n");
  process.exit(2);
}
const dataDir = path.resolve(values.data);
const buildDir = path.resolve(values.build);
// The support modules find the build's fakes beside the program.
process.env.TAVRIX_PROGRAM = path.join(buildDir, "src", "tavrix");
const { checkPorts, closeOnSignals, startDevWorld } = await import("./world.mjs");

const say = (event) => process.stdout.write(`${JSON.stringify(event)}\n`);
let world;
try {
  // A world already running keeps its data.
  await checkPorts();
  if (values.fresh) await rm(dataDir, { recursive: true, force: true });
  await mkdir(dataDir, { recursive: true });
  world = await startDevWorld({ dataDir, buildDir, log: say, matchClockSeconds });
} catch (error) {
  process.stderr.write(`dev world: ${error.message.split("\n")[0]}\n`);
  process.exit(1);
}
say({
  event: "ready",
  webApi: world.service.url,
  gameServer: world.gameServer.url,
  vpxFolder: world.folders.vpx,
  programFolder: world.folders.programFolder,
});

closeOnSignals(world);
