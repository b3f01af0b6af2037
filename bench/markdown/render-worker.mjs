// One renderer thread: the page's pipeline and markdown-it on the texts it is sent.
import { parentPort, workerData } from "node:worker_threads";
import markdownIt from "markdown-it";

const { renderMarkdown } = await import(workerData.pipeline);
const fast = markdownIt({ html: true, linkify: true });
const origins = ["https://api.tavrix.example"];

parentPort.on("message", ({ renderer, text }) => {
  const start = performance.now();
  const html = renderer === "pipeline" ? renderMarkdown(text, origins) : fast.render(text);
  parentPort.postMessage({ ms: performance.now() - start, plain: html.startsWith('<p class="markdown-plain">') });
});
