// What a player without a pointer reaches on the desktop: the skip link past the header, the
// scrollable logs, and a key capture left from the keyboard.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { explained, startApp, waitFor } from "../harness.mjs";
import { click, startService, textOf } from "./boot-support.mjs";
import { bootSignedIn, settingsTab } from "./settings-support.mjs";

const focused = (driver) =>
  driver.executeScript(
    `const el = document.activeElement;
     if (!el || el === document.body) return null;
     const rect = el.getBoundingClientRect();
     return { id: el.id, tag: el.tagName.toLowerCase(), text: el.textContent.trim(), data: { ...el.dataset },
              width: rect.width, height: rect.height };`,
  );

describe("controls reached from the keyboard", () => {
  let service;
  let app;
  let session;
  const driver = () => session?.driver ?? app.driver;
  const press = (...keys) => driver().actions().sendKeys(...keys).perform();

  before(async () => {
    service = await startService();
    app = await startApp();
    ({ session } = await bootSignedIn(app, service, "[Player]\r\nLFlipKey = 42\r\n"));
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await service?.close();
  });

  it("offers a visible skip link as the first stop, which takes the focus to the page's content", () =>
    explained(app, async () => {
      await driver().executeScript("document.activeElement?.blur(); window.focus();");
      await press(Key.TAB);
      const first = await waitFor("the first stop", async () => (await focused(driver())) ?? undefined);
      assert.equal(first.data.skipLink, "", JSON.stringify(first));
      assert.equal(first.text, "Aller au contenu");
      assert.ok(first.width > 40 && first.height > 20, `the skip link is hidden: ${JSON.stringify(first)}`);
      await press(Key.ENTER);
      await waitFor("the focus on the page's content", async () => (await focused(driver()))?.id === "page-content");
    }));

  it("lets the keyboard reach and scroll the application's logs", () =>
    explained(app, async () => {
      await settingsTab(driver(), "debug");
      const logs = await driver().executeScript(
        `const el = document.querySelector('[data-part="app-logs"]');
         el.focus();
         return { tabIndex: el.tabIndex, role: el.getAttribute('role'), name: el.getAttribute('aria-label'),
                  focused: document.activeElement === el };`,
      );
      assert.deepEqual(logs, { tabIndex: 0, role: "region", name: "Journal de l’application", focused: true });
    }));

  it("puts a started key capture's focus on its cancel button, which leaves it; every other key is taken, Escape and Tab too", () =>
    explained(app, async () => {
      await settingsTab(driver(), "controls");
      await click(driver(), '[data-action="configure-keyboard"]');
      const dialog = '[data-part="keyboard-mapping"]';
      await waitFor("the keys read", async () =>
        (await driver().findElements({ css: `${dialog}:not([aria-busy="true"])` })).length > 0,
      );
      const key = `${dialog} [data-capture="LFlipKey"]`;
      assert.equal(await textOf(driver(), key), "Maj gauche");
      const prompt = () => driver().findElements({ css: '[data-part="key-capture"]' }).then((found) => found.length > 0);
      const capture = async () => {
        await driver().executeScript("document.querySelector(arguments[0]).focus()", key);
        await press(Key.ENTER);
        const at = await waitFor("the focus on the capture's cancel button", async () => {
          const now = await focused(driver());
          return now !== null && "captureCancel" in now.data ? now : undefined;
        });
        assert.equal(at.text, "Annuler");
        assert.ok(at.width > 0 && at.height > 0);
      };

      await capture();
      await press(Key.ENTER);
      await waitFor("the capture to end", async () => !(await prompt()));
      assert.equal(await textOf(driver(), key), "Maj gauche");
      await waitFor("the focus back on the key", async () => (await focused(driver()))?.data.capture === "LFlipKey");

      for (const pressed of [Key.ESCAPE, Key.TAB]) {
        const before = await textOf(driver(), key);
        await capture();
        await press(pressed);
        await waitFor("the key taken", async () => !(await prompt()) && (await textOf(driver(), key)) !== before);
        assert.equal((await driver().findElements({ css: dialog })).length, 1, "the dialog closed");
        await waitFor("the focus back on the key", async () => (await focused(driver()))?.data.capture === "LFlipKey");
      }
    }));
});
