// What assistive technology gets: the program's accessibility tree read over AT-SPI (as a
// screen reader reads it), and the checks the tests make on it. The program must run with
// startApp({ accessibility: true }).
import { execFile } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

const reader = path.join(path.dirname(fileURLToPath(import.meta.url)), "atspi-tree.py");
// Debian's interpreter: the one with the GObject bindings and the Atspi typelib.
const python = "/usr/bin/python3";

// Resolves with the list of nodes of the program's tree (see atspi-tree.py).
export function readTree(app, pid = app.programPid) {
  return new Promise((resolve, reject) => {
    execFile(
      python,
      [reader, String(pid), "tavrix"],
      { env: app.env, timeout: 60_000, maxBuffer: 64 * 1024 * 1024 },
      (error, stdout, stderr) => {
        let answer;
        try {
          answer = JSON.parse(stdout);
        } catch {
          reject(new Error(`the tree reader failed: ${error?.message ?? ""}\n${stderr}`));
          return;
        }
        if (answer.error) reject(new Error(answer.error));
        else resolve(answer.nodes);
      },
    );
  });
}

const has = (node, state) => node.states.includes(state);

// Roles that hold a page's content rather than act: focusable only as a target of the focus.
const containerRoles = new Set([
  "application",
  "frame",
  "document web",
  "document frame",
  "internal frame",
  "scroll pane",
  "filler",
  "panel",
  "section",
  "landmark",
  "heading",
  "paragraph",
  "form",
  "article",
  "list",
  "dialog",
  "alert",
  "notification",
  "status bar",
  "log",
  "group",
  "grouping",
  "table",
  "tool bar",
  "menu bar",
  "page tab list",
  "image",
]);
// Roles of a control that AT announces by its name.
const genericRoles = new Set(["unknown", "invalid", "redundant object", "section", "panel", "filler"]);

function ancestors(nodes, node) {
  const chain = [];
  for (let at = node.parent; at >= 0; at = nodes[at].parent) chain.push(nodes[at]);
  return chain;
}

// The web page's nodes: under the document the engine exposes.
export function pageNodes(nodes) {
  const documents = nodes.filter((node) => node.role === "document web");
  const roots = new Set(documents.map((node) => node.index));
  return nodes.filter((node) => roots.has(node.index) || ancestors(nodes, node).some((a) => roots.has(a.index)));
}

const describeNode = (node) => `${node.role} "${node.name}" [${node.states.join(",")}]`;

// Focusable and shown controls; a focus target such as a page's main area is left out.
export function controls(nodes) {
  return pageNodes(nodes).filter(
    (node) => has(node, "focusable") && has(node, "showing") && !containerRoles.has(node.role),
  );
}

// Every control has a role of its own and a name.
export function unnamedControls(nodes) {
  return controls(nodes)
    .filter((node) => genericRoles.has(node.role) || node.name.trim() === "")
    .map(describeNode);
}

// A name is glued when one of its words is found in none of the page's texts: two texts of
// separate elements joined with nothing between them ("ouverteTrois", "matchRejoindre").
// texts: the page's text nodes and naming attributes (see pageTexts).
export function gluedNames(nodes, texts) {
  const sources = texts.map((text) => normalize(text));
  const glued = [];
  for (const node of controls(nodes)) {
    const words = normalize(node.name).split(" ").filter(Boolean);
    const lost = words.filter((word) => !sources.some((source) => source.includes(word)));
    if (lost.length > 0) glued.push(`${describeNode(node)}: ${lost.join(", ")}`);
  }
  return glued;
}

function normalize(text) {
  return text.replace(/[\s\u00a0\u202f]+/g, " ").trim().toLocaleLowerCase("fr");
}

// The page's texts as the DOM holds them, for gluedNames.
export const pageTexts = (driver) =>
  driver.executeScript(`
    const texts = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.data.trim() !== '') texts.push(node.data);
    }
    for (const el of document.querySelectorAll('[aria-label],[alt],[title],[placeholder],[aria-valuetext],input,textarea')) {
      for (const name of ['aria-label', 'alt', 'title', 'placeholder', 'aria-valuetext']) {
        const value = el.getAttribute(name);
        if (value) texts.push(value);
      }
      if ('value' in el && typeof el.value === 'string' && el.value) texts.push(el.value);
    }
    for (const el of document.querySelectorAll('[aria-labelledby],[aria-describedby]')) {
      for (const name of ['aria-labelledby', 'aria-describedby']) {
        const ids = (el.getAttribute(name) ?? '').split(/\\s+/).filter(Boolean);
        const joined = ids.map((id) => document.getElementById(id)?.textContent ?? '').join(' ');
        if (joined.trim()) texts.push(joined);
      }
    }
    texts.push(document.title);
    return texts;`);

// While a modal dialog stands, the page behind it is out of the tree: every shown control of
// the page sits inside the dialog, or in a part that stands in front with it (inFront, told
// the control's ancestors). Returns the controls found behind.
export function controlsBehindModal(nodes, inFront = () => false) {
  const dialogs = pageNodes(nodes).filter(
    (node) => (node.role === "dialog" || node.role === "alert dialog") && has(node, "showing"),
  );
  if (dialogs.length === 0) return { dialogs: 0, behind: [] };
  const inside = new Set(dialogs.map((node) => node.index));
  const behind = controls(nodes).filter((node) => {
    const chain = ancestors(nodes, node);
    return !inside.has(node.index) && !chain.some((a) => inside.has(a.index)) && !inFront(chain);
  });
  return { dialogs: dialogs.length, behind: behind.map(describeNode) };
}

// The live regions of the page: nodes whose live attribute says how changes are spoken.
export function liveRegions(nodes) {
  return pageNodes(nodes)
    .filter((node) => ["polite", "assertive"].includes(node.attributes.live))
    .map((node) => ({ role: node.role, name: node.name, live: node.attributes.live }));
}

// Where an announcement's text is in the tree: in a live region of that politeness (or a line
// of one) inside the topmost shown dialog, elsewhere in the page, or nowhere. With a modal dialog
// open, the engine keeps only the dialog, so the player hears only what is announced inside it.
export function announcementPlace(nodes, text, politeness) {
  const page = pageNodes(nodes);
  const holding = page.filter(
    (node) => typeof node.text === "string" && node.text.includes(text) &&
      [node.attributes.live, node.attributes["container-live"]].includes(politeness),
  );
  if (holding.length === 0) return "nowhere";
  const dialogs = page.filter(
    (node) => (node.role === "dialog" || node.role === "alert dialog") && has(node, "showing"),
  );
  const top = dialogs[dialogs.length - 1];
  if (top === undefined) return "page";
  const inside = holding.some((node) => ancestors(nodes, node).some((a) => a.index === top.index));
  return inside ? "dialog" : "page";
}
