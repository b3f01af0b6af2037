// What the screen benchmarks share: an Xvfb that keeps its screen in a file, programs started
// in a process group of their own and found by their window, and one xdotool fed commands.
import { spawn } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { readBuildSettings, run, startXvfb, waitFor } from "../../e2e/harness.mjs";
import { freshHome } from "../home-folders.mjs";

export const screenSize = { width: 1366, height: 768 };

// An Xvfb of the window's size that keeps its screen in a file, on a display number no other
// server holds (the harness's choice: a benchmark running beside others keeps its socket).
export async function startScreen(folder) {
  const { owned, display } = await startXvfb(undefined, {
    size: `${screenSize.width}x${screenSize.height}`,
    framebufferDir: folder,
  });
  return { display, file: path.join(folder, "Xvfb_screen0"), stop: () => owned.stop() };
}

// The screen in `base`/screen, made the display of this process and of the programs it starts
// (their environment: `env`); the first line of the figures says which.
export async function benchScreen(base, say) {
  await mkdir(path.join(base, "screen"));
  const screen = await startScreen(path.join(base, "screen"));
  process.env.DISPLAY = screen.display;
  const env = { ...process.env, DISPLAY: screen.display };
  delete env.WAYLAND_DISPLAY;
  delete env.TAVRIX_PROGRAM;
  say(`display ${screen.display} (${screenSize.width}×${screenSize.height}), ${os.cpus().length} cores, ${new Date().toISOString().slice(0, 16)}Z`);
  return { screen, env };
}

export function killGroup(child) {
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {
    // Already gone.
  }
}

// Starts a program in a process group of its own and waits for its window with that title.
export async function startProgram(file, args, env, cwd, title) {
  const child = spawn(file, args, { env, cwd, stdio: "ignore", detached: true });
  let exited = false;
  child.once("exit", () => (exited = true));
  const window = await waitFor(
    `the window "${title}"`,
    async () => {
      if (exited) throw new Error(`${path.basename(file)} ended before its window showed`);
      const found = await run("xdotool", ["search", "--onlyvisible", "--pid", String(child.pid), "--name", `^${title}$`], { env });
      return found.code === 0 ? found.stdout.trim().split("\n")[0] : undefined;
    },
    { timeoutMs: 60_000 },
  );
  const box = await windowBox(window, env);
  return { child, window, box, stop: () => killGroup(child) };
}

// The window's rectangle on the screen. xdotool gives up on an X error, which another window
// going away while it asks can cause, so the answer is asked for until it holds every field.
export function windowBox(window, env) {
  return waitFor(`the geometry of the window ${window}`, async () => {
    const geometry = (await run("xdotool", ["getwindowgeometry", "--shell", window], { env })).stdout;
    const field = (name) => Number(new RegExp(`^${name}=(\\d+)`, "m").exec(geometry)?.[1]);
    const box = { x: field("X"), y: field("Y"), width: field("WIDTH"), height: field("HEIGHT") };
    return Object.values(box).every(Number.isInteger) && box.width > 0 && box.height > 0 ? box : undefined;
  });
}

// One xdotool that reads its commands from its input, so that a click costs no process start:
// each command is followed by one that prints, whose answer says the click was sent.
export function pointer(env) {
  const child = spawn("xdotool", ["-"], { env, stdio: ["pipe", "pipe", "ignore"] });
  let waiting = null;
  let text = "";
  child.stdout.on("data", (chunk) => {
    text += chunk;
    if (text.includes("\n") && waiting) {
      text = "";
      waiting();
      waiting = null;
    }
  });
  const send = (command) =>
    new Promise((resolve) => {
      waiting = resolve;
      child.stdin.write(`${command}\ngetmouselocation\n`);
    });
  return { send, stop: () => child.kill() };
}


// A player's profile: a fresh home whose app.json holds these settings, as the program's store
// writes it.
export async function profileHome(prefix, settings) {
  const home = await freshHome(prefix);
  const { identifier } = await readBuildSettings();
  await mkdir(path.join(home, "config", identifier), { mode: 0o700 });
  await writeFile(path.join(home, "config", identifier, "app.json"), `${JSON.stringify(settings, null, 2)}\n`);
  return home;
}

// The settings of a player signed in to the development world, its VPX folder set up.
export function signedInSettings(world, vpxFolderSettings) {
  return {
    isFirstRun: false,
    apiKey: world.service.issueApiKey("bench"),
    hasCompletedAppTour: true,
    vpx_is_standalone: true,
    ...vpxFolderSettings(world.folders.vpx),
  };
}

// Whether the signed-in home asked for its news since the request numbered `askedBefore`.
export const askedSignedInHome = (world, settings, askedBefore) =>
  world.service.requests
    .slice(askedBefore)
    .some((r) => r.path === "/api/v1/news/latest" && r.headers.authorization === `Bearer ${settings.apiKey}`);

// Once the web API has answered the signed-in home's news request made since `askedBefore`.
export function signedInHomeAsked(world, settings, askedBefore) {
  return waitFor("the signed-in home", async () => askedSignedInHome(world, settings, askedBefore), {
    timeoutMs: 60_000,
    intervalMs: 100,
  });
}
