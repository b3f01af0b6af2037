// The page's Markdown pipeline (frontend/src/ui/markdown.ts, bundled as the page's build
// would) on texts at the size limit, beside markdown-it on the same texts in the same run.
// Each text gets a fresh thread: its first render is the cold one, the median is over the
// renders after it. A render past the limit ends its thread, as the page ends its worker.
//   node markdown.mjs [--runs N] [--limit-s S] [--frontend DIR]
import { mkdtemp, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { Worker } from "node:worker_threads";
import { texts } from "./texts.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const argument = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at < 0 ? fallback : process.argv[at + 1];
};
// Another checkout's front end, to compare two versions of the pipeline.
const frontend = path.resolve(argument("--frontend", path.join(here, "../../frontend")));
const runs = Number(argument("--runs", 7));
const limitMs = Number(argument("--limit-s", 20)) * 1000;
const size = 128 * 1024;

async function bundlePipeline(folder) {
  const require = createRequire(path.join(frontend, "package.json"));
  const { build } = await import(pathToFileURL(require.resolve("rolldown")).href);
  const file = path.join(folder, "markdown.mjs");
  await build({
    input: path.join(frontend, "src/ui/markdown.ts"),
    platform: "node",
    output: { file, format: "esm", minify: true },
    logLevel: "silent",
  });
  return pathToFileURL(file).href;
}

function startThread(pipeline) {
  return new Worker(path.join(here, "render-worker.mjs"), { workerData: { pipeline } });
}

// One render's time, or null when it ran past the limit (the thread is ended then).
function timed(thread, renderer, text) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      thread.off("message", answered);
      void thread.terminate();
      resolve(null);
    }, limitMs);
    const answered = (answer) => {
      clearTimeout(timer);
      thread.off("error", reject);
      resolve(answer);
    };
    thread.once("message", answered);
    thread.once("error", reject);
    thread.postMessage({ renderer, text });
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => (value === null ? `> ${limitMs / 1000} s` : `${Math.round(value)} ms`);

// Cold render, then the rest; the times of those that finished.
async function measure(pipeline, renderer, text) {
  const thread = startThread(pipeline);
  const times = [];
  let plain = false;
  for (let run = 0; run < runs; run++) {
    const answer = await timed(thread, renderer, text);
    if (answer === null) return { cold: times[0] ?? null, times: times.slice(1), ended: true, plain };
    times.push(answer.ms);
    plain = answer.plain;
  }
  await thread.terminate();
  return { cold: times[0], times: times.slice(1), ended: false, plain };
}

const load = () => os.loadavg().map((v) => v.toFixed(1)).join(" ");
const folder = await mkdtemp(path.join(os.tmpdir(), "tavrix-markdown-bench-"));
try {
  const pipeline = await bundlePipeline(folder);
  console.log(`== Markdown: ${size} characters per text, ${runs} renders each on a fresh thread (the first cold), limit ${limitMs / 1000} s`);
  console.log(`   ${frontend}, node ${process.version}, ${os.cpus().length} cores, load average ${load()} at the start`);
  for (const [name, text] of texts(size)) {
    const ours = await measure(pipeline, "pipeline", text);
    const anchor = await measure(pipeline, "markdown-it", text);
    const warm = ours.times.length > 0 ? median(ours.times) : null;
    const anchorWarm = anchor.times.length > 0 ? median(anchor.times) : null;
    const ratio = warm !== null && anchorWarm ? ` (${(warm / anchorWarm).toFixed(1)}x)` : "";
    const kept = ours.plain ? ", shown as plain text" : "";
    console.log(
      `${name.padEnd(28)} pipeline cold ${ms(ours.cold).padStart(9)}, median ${ms(warm).padStart(9)}${ratio}${kept}` +
        `  |  markdown-it cold ${ms(anchor.cold)}, median ${ms(anchorWarm)}`,
    );
  }
  console.log(`   load average ${load()} at the end`);
} finally {
  await rm(folder, { recursive: true, force: true });
}
