// What a keyboard or screen-reader user meets: where the focus is, the keys they press, the
// names the controls carry and the lines the app's live regions have spoken.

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
