// The development world for the start-up and memory benchmarks' signed-in state, kept up until
// SIGTERM, SIGINT or SIGHUP:
//   node bench/signed_in/world.mjs --build <build folder> --data <folder> --settings <file>
// It writes to --settings the app.json of a player signed in with a key the world issued, set
// up against the world's VPX folder and past the tour, as the program's store writes it. Prints
// {"event":"ready","programFolder":…} on stdout once everything answers, then one line
// {"event":"request","path":…,"signedIn":…} per request the web API gets, so that the caller
// can tell the program reached home. The world serves the build's fixed ports: run it in a
// network namespace of its own.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { parseArgs } from "node:util";

const { values } = parseArgs({
  options: {
    build: { type: "string" },
    data: { type: "string" },
    settings: { type: "string" },
  },
});
if (!values.build || !values.data || !values.settings) {
  process.stderr.write("signed-in world: --build, --data and --settings are required\n");
  process.exit(2);
}
const buildDir = path.resolve(values.build);
// The support modules find the build's fakes beside the program.
process.env.TAVRIX_PROGRAM = path.join(buildDir, "src", "tavrix");
const { closeOnSignals, startDevWorld } = await import("../../e2e/dev-world/world.mjs");
const { vpxFolderSettings } = await import("../../e2e/tests/boot-support.mjs");

const say = (event) => process.stdout.write(`${JSON.stringify(event)}\n`);

// The store writes its entries as JSON indented by two spaces, with a final newline.
function playerSettings(world, apiKey) {
  return {
    isFirstRun: false,
    apiKey,
    hasCompletedAppTour: true,
    vpx_is_standalone: true,
    ...vpxFolderSettings(world.folders.vpx),
  };
}

let world;
try {
  await mkdir(path.resolve(values.data), { recursive: true });
  world = await startDevWorld({ dataDir: path.resolve(values.data), buildDir });
  const apiKey = world.service.issueApiKey("bench");
  await writeFile(values.settings, `${JSON.stringify(playerSettings(world, apiKey), null, 2)}\n`);
  const bearer = `Bearer ${apiKey}`;
  let told = 0;
  setInterval(() => {
    for (const request of world.service.requests.slice(told))
      say({ event: "request", method: request.method, path: request.path, signedIn: request.headers.authorization === bearer });
    told = world.service.requests.length;
  }, 100);
} catch (error) {
  process.stderr.write(`signed-in world: ${error.message.split("\n")[0]}\n`);
  process.exit(1);
}
say({ event: "ready", programFolder: world.folders.programFolder });

closeOnSignals(world);
