// What a keyboard or screen-reader user meets: where the focus is, the keys they press, the
// names the controls carry, the lines the app's live regions have spoken and the focus ring seen.
import { contrastRatio, readPng } from "./png-support.mjs";
import { takeScreenshot } from "./boot-support.mjs";

// Where the focus is: "body", or in a dialog, a menu or on the page, with what the control is
// (its data-action, data-option, another data- mark, or its tag).
export const focusOf = (driver) =>
  driver.executeScript(`const e = document.activeElement;
    if (!e || e === document.body) return "body";
    const where = e.closest('[role="dialog"],[role="alertdialog"]') ? "dialog" : e.closest('[role="menu"]') ? "menu" : "page";
    const d = e.dataset;
    const what = d.action ?? d.option ?? d.feedCard ?? d.viewerThumb
      ?? (d.tableOptions !== undefined ? "options" : undefined) ?? (d.playButton !== undefined ? "play" : undefined)
      ?? (d.autofocus !== undefined ? "safe" : undefined) ?? (d.pageStart !== undefined ? "heading" : undefined)
      ?? e.tagName.toLowerCase();
    return where + ":" + what;`);

// Keys pressed one after the other, as the user types them.
export const press = (driver, ...keys) => {
  const actions = driver.actions();
  for (const key of keys) actions.sendKeys(key);
  return actions.perform();
};

// The lines spoken so far by the polite or the assertive live region.
export const spoken = (driver, politeness = "polite") =>
  driver.executeScript(
    "return [...document.querySelectorAll(`[data-live-region=\"${arguments[0]}\"] p`)].map((p) => p.textContent)",
    politeness,
  );

// The accessible name of the first element matching css, from the page's own labelling: its
// aria-label, else its labelling elements, else its text.
export const nameOf = (driver, css) =>
  driver.executeScript(
    `const e = document.querySelector(arguments[0]);
     if (!e) return null;
     const label = e.getAttribute('aria-label');
     if (label) return label;
     const by = e.getAttribute('aria-labelledby');
     if (by) return by.split(' ').map((id) => document.getElementById(id)?.textContent.trim() ?? '').join(' ');
     return e.textContent.trim();`,
    css,
  );

// How strongly the focus ring of the element at css shows on each side: for each line across
// the band of 6 px around the element, the highest contrast ratio between the screen with the
// element focused from the keyboard (as it is when called) and the same screen with the focus
// taken away; per side, the median of those lines.
export async function focusRingContrast(driver, css) {
  const box = await driver.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { left: Math.round(r.left), top: Math.round(r.top), right: Math.round(r.right), bottom: Math.round(r.bottom), scale: devicePixelRatio };`,
    css,
  );
  const focused = readPng(Buffer.from(await takeScreenshot(driver), "base64"));
  await driver.executeScript(
    `window.__e2eFocused = document.activeElement;
     window.__e2eMarked = document.activeElement.hasAttribute('data-focus-ring');
     document.body.setAttribute('tabindex', '-1');
     document.body.focus({ preventScroll: true });`,
  );
  const plain = readPng(Buffer.from(await takeScreenshot(driver), "base64"));
  await driver.executeScript(
    // The focus goes back as it was, with the mark of a focus given back after a key.
    `const element = window.__e2eFocused;
     document.body.removeAttribute('tabindex');
     element?.focus({ preventScroll: true });
     if (window.__e2eMarked) {
       element.setAttribute('data-focus-ring', '');
       element.addEventListener('blur', () => element.removeAttribute('data-focus-ring'), { once: true });
     }
     window.__e2eFocused = undefined;`,
  );
  const at = (value) => Math.round(value * box.scale);
  const inside = ([x, y]) => x >= 0 && y >= 0 && x < focused.width && y < focused.height;
  const across = (line) => Math.max(1, ...line.filter(inside).map(([x, y]) => contrastRatio(focused.rgb(x, y), plain.rgb(x, y))));
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 1;
  const band = Array.from({ length: at(6) }, (_, i) => i + 1);
  const along = (from, to) => Array.from({ length: Math.max(0, at(to) - at(from)) }, (_, i) => at(from) + i);
  const sides = {
    left: along(box.top, box.bottom).map((y) => band.map((d) => [at(box.left) - d, y])),
    right: along(box.top, box.bottom).map((y) => band.map((d) => [at(box.right) - 1 + d, y])),
    top: along(box.left, box.right).map((x) => band.map((d) => [x, at(box.top) - d])),
    bottom: along(box.left, box.right).map((x) => band.map((d) => [x, at(box.bottom) - 1 + d])),
  };
  return Object.fromEntries(
    Object.entries(sides).map(([side, lines]) => [side, Number(median(lines.map(across)).toFixed(2))]),
  );
}
