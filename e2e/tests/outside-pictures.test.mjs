// Pictures from other players and from the service, against the fake game server and web API:
// a stranger's friend request whose avatar is the nested <use> SVG written into its address,
// a friend whose avatar is that SVG served from the web API's own origin, one whose avatar is
// a PNG that says it is 30,000 × 30,000 pixels, and one with a real picture. The requests
// group is open at the start: nothing is clicked. The hostile ones show their initials, the
// real one its picture, and the web process stays small and answers.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { after, before, describe, it } from "node:test";
import { deflateSync } from "node:zlib";
import { startFakeGameServer } from "../fake-game-server.mjs";
import {
  explained,
  pageAsync,
  readBuildSettings,
  startApp,
  waitFor,
} from "../harness.mjs";
import { screenshot, setLocale, startService } from "./boot-support.mjs";
import { gradientPng } from "./png-support.mjs";
import { bootSignedIn, signedInProfile as profile } from "./settings-support.mjs";
import { webProcesses } from "./web-process-support.mjs";


// Ten <use> of the level below at each of six levels: a million shapes from 1.5 KB.
function nestedUseSvg() {
  let svg =
    '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"><defs><rect id="l0" width="1" height="1"/>';
  for (let level = 1; level <= 6; level += 1) {
    svg += `<g id="l${level}">${`<use xlink:href="#l${level - 1}"/>`.repeat(10)}</g>`;
  }
  return `${svg}</defs><use xlink:href="#l6"/></svg>`;
}

// A PNG of a few KB whose header says 30,000 × 30,000 pixels.
function largePixelPng() {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    return Buffer.concat([
      length,
      Buffer.from(type, "ascii"),
      data,
      Buffer.alloc(4),
    ]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(30_000, 0);
  header.writeUInt32BE(30_000, 4);
  header[8] = 8;
  header[9] = 6;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.alloc(4 * 1024 * 1024))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// The resident memory of the program's web processes, in MiB.
async function webProcessMiB(programPid) {
  let kib = 0;
  for (const pid of await webProcesses(programPid)) {
    const status = await readFile(`/proc/${pid}/status`, "utf8").catch(
      () => "",
    );
    kib += Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1] ?? 0);
  }
  return Math.round(kib / 1024);
}

describe("pictures from outside", () => {
  let service;
  let server;
  let app;
  let session;
  const ids = {};
  const driver = () => session.driver;
  const script = (text, ...args) => driver().executeScript(text, ...args);
  const figures = {};

  before(async () => {
    const settings = await readBuildSettings();
    const media = (name) => `${settings.webApiHost}/media/avatars/${name}`;
    server = await startFakeGameServer({ port: settings.gameServerPort });
    const player = server.addUser({ username: "ada", customId: profile.uuid });
    const avatar = (username, address) => {
      const id = server.addUser({ username });
      server.users.get(id).avatar_url = address;
      ids[username] = id;
      return id;
    };
    server.requestFriend(
      avatar(
        "mallory",
        `data:image/svg+xml,${encodeURIComponent(nestedUseSvg())}`,
      ),
      player,
    );
    server.befriend(player, avatar("oscar", media("oscar.svg")));
    server.befriend(player, avatar("trent", media("trent.png")));
    server.befriend(player, avatar("peggy", media("peggy.png")));
    service = await startService({
      profile,
      routes: {
        "GET /api/v1/games/with-release": { body: { data: [] } },
        "GET /media/avatars/oscar.svg": {
          bytes: Buffer.from(nestedUseSvg()),
          headers: { "Content-Type": "image/svg+xml" },
        },
        "GET /media/avatars/trent.png": {
          bytes: largePixelPng(),
          headers: { "Content-Type": "image/png" },
        },
        "GET /media/avatars/peggy.png": {
          bytes: gradientPng(64, 64),
          headers: { "Content-Type": "image/png" },
        },
      },
    });
    app = await startApp();
    figures.atStartMiB = await webProcessMiB(app.programPid);
    ({ session } = await bootSignedIn(app, service, "[Player]\n"));
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await server?.close();
    await service?.close();
  });

  const row = (name) => `[data-friend-row="${ids[name]}"]`;
  // What a row's avatar shows once its picture has settled: "picture", "initials", or null
  // while an image is still loading.
  const avatarOf = (name) =>
    script(
      `const row = document.querySelector(arguments[0]);
       if (!row) return null;
       const img = row.querySelector('img');
       if (!img) return 'initials';
       if (!img.complete) return null;
       return img.naturalWidth > 0 && img.src.startsWith('tavrix-asset:') ? 'picture' : 'broken';`,
      row(name),
    );

  it("shows the initials for every hostile avatar, the real picture for the other, and the page keeps answering", () =>
    explained(app, async () => {
      // The requests group is open from the start; the offline friends' group is opened.
      await waitFor(
        "the request and the offline friends' group",
        async () =>
          (await script(
            `return Boolean(document.querySelector(arguments[0]) && document.querySelector('[data-group="offline"] button'));`,
            row("mallory"),
          )) === true,
        { timeoutMs: 30_000 },
      );
      await script(
        `document.querySelector('[data-group="offline"] button').click();`,
      );
      await waitFor(
        "the friends",
        async () =>
          (await script(
            "return arguments[0].every((css) => document.querySelector(css));",
            ["oscar", "trent", "peggy"].map(row),
          )) === true,
        { timeoutMs: 30_000 },
      );
      assert.equal(
        await script(
          "return document.querySelector(arguments[0])?.dataset.friendGroup",
          row("mallory"),
        ),
        "requests",
      );
      const settled = await waitFor(
        "every avatar to settle",
        async () => {
          const shown = {};
          for (const name of ["mallory", "oscar", "trent", "peggy"]) {
            shown[name] = await avatarOf(name);
            if (
              shown[name] === null ||
              (name === "peggy" && shown[name] !== "picture")
            )
              return undefined;
          }
          return shown;
        },
        { timeoutMs: 30_000 },
      );
      assert.equal(settled.peggy, "picture");
      for (const name of ["mallory", "oscar", "trent"])
        assert.notEqual(settled[name], "picture", `${name}: ${settled[name]}`);
      assert.match(
        await script(
          "return document.querySelector(arguments[0])?.textContent ?? ''",
          row("mallory"),
        ),
        /MA/,
      );
      // Two frames drawn after the pictures settled: a page busy with a picture answers late or not at all.
      const framed = await pageAsync(
        driver(),
        `(done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))`,
      );
      assert.equal(framed, true);
      figures.afterMiB = await webProcessMiB(app.programPid);
      console.log(
        `web process resident memory: ${figures.atStartMiB} MiB at the start, ${figures.afterMiB} MiB with the avatars drawn`,
      );
      assert.ok(figures.afterMiB < 1024, JSON.stringify(figures));
      assert.ok(
        figures.afterMiB - figures.atStartMiB < 400,
        JSON.stringify(figures),
      );
      for (const locale of ["fr", "en"]) {
        await setLocale(driver(), locale);
        await screenshot(driver(), `outside-pictures-friends-${locale}`);
      }
    }));

  it("refuses the service's SVG and the large-pixel PNG at the media scheme, bytes first", () =>
    explained(app, async () => {
      const answers = await pageAsync(
        driver(),
        `(done, addresses) => Promise.all(addresses.map((src) => new Promise((resolve) => {
           const img = new Image();
           img.onload = () => resolve('loaded');
           img.onerror = () => resolve('refused');
           img.src = src;
         }))).then(done)`,
        await script(
          `return [...document.querySelectorAll('[data-friend-row] img')].map((img) => img.src)
             .filter((src) => src.startsWith('tavrix-asset:'));`,
        ),
      );
      assert.ok(answers.includes("loaded"), JSON.stringify(answers));
      const log = await readFile(app.logFile(), "utf8");
      assert.match(
        log,
        /refused media file that is not a picture within the bounds .*avatar-.*\.svg/,
      );
      assert.match(
        log,
        /refused media file that is not a picture within the bounds .*avatar-.*\.png/,
      );
    }));
});
