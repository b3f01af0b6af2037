// The accessibility rule set (axe-core) run inside the page: WCAG 2.1 A and AA and best
// practice. The page's content policy holds back inline scripts, but a WebDriver script runs
// in the page as the automation's own, so the library goes in through executeScript.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { waitFor } from "../harness.mjs";

const require = createRequire(import.meta.url);
const axeSource = await readFile(require.resolve("axe-core/axe.min.js"), "utf8");
const tags = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"];
// The page's structure, which the rule set rates moderate but a screen reader's user moves by:
// one main, named and top-level landmarks, a first-level heading and no skipped level.
const structureRules = [
  "landmark-no-duplicate-main",
  "landmark-main-is-top-level",
  "landmark-complementary-is-top-level",
  "landmark-unique",
  "page-has-heading-one",
  "heading-order",
];

async function inject(driver) {
  const present = await driver.executeScript("return typeof window.axe?.run === 'function'");
  if (present) return;
  await driver.executeScript(`${axeSource}\nreturn typeof window.axe?.run;`);
}

// Waits until no CSS transition or animation runs, so colours are read as they settle.
async function settled(driver) {
  await waitFor("the page to settle", async () =>
    driver.executeScript(
      "return document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity)",
    ),
  );
}

// The critical and serious violations on the page as it is, and those of its structure, one line
// per element.
export async function reportedViolations(driver) {
  await inject(driver);
  await settled(driver);
  const outcome = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const structure = arguments[1];
     window.axe
       .run(document, { runOnly: { type: "tag", values: arguments[0] }, resultTypes: ["violations"] })
       .then(
         (result) => done({ violations: result.violations
           .filter((v) => v.impact === "critical" || v.impact === "serious" || structure.includes(v.id))
           .flatMap((v) => v.nodes.map((n) => location.pathname + " " + v.impact + " " + v.id + ": " + n.target.join(" ") + " | " + String(n.html).slice(0, 160))) }),
         (error) => done({ error: String(error) }),
       );`,
    tags,
    structureRules,
  );
  if (outcome.error) throw new Error(`the rule set did not run: ${outcome.error}`);
  return outcome.violations;
}

// Audits one page state in both languages; resolves with what was found, named by state.
export async function auditState(driver, name, setLocale) {
  const found = [];
  for (const locale of ["fr", "en"]) {
    await setLocale(driver, locale);
    for (const line of await reportedViolations(driver)) found.push(`${name} [${locale}] ${line}`);
  }
  await setLocale(driver, "fr");
  return found;
}
