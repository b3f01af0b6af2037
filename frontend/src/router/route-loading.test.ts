// What each start point loads before its first frame: the modules it reaches through static
// imports, which the bundler puts in the same chunks. Dynamic imports (the routes' views, the
// session host) start chunks of their own and are not followed.
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { moduleImports } from '../../scripts/import-graph.mjs';

const srcDir = join(dirname(fileURLToPath(import.meta.url)), '..');

const importsOf = new Map<string, string[]>();
function staticImports(file: string): string[] {
  let targets = importsOf.get(file);
  if (targets === undefined) {
    targets = moduleImports(file, 'static-values');
    importsOf.set(file, targets);
  }
  return targets;
}

function staticClosure(entry: string): Set<string> {
  const seen = new Set<string>();
  const pending = [join(srcDir, entry)];
  for (let file = pending.pop(); file !== undefined; file = pending.pop()) {
    if (seen.has(file)) continue;
    seen.add(file);
    pending.push(...staticImports(file));
  }
  return new Set(Array.from(seen, (file) => relative(srcDir, file)));
}

function routeViews(): string[] {
  const routes = readFileSync(join(srcDir, 'router/routes.ts'), 'utf8');
  const views = Array.from(routes.matchAll(/import\('\.\.\/(views\/[^']+)'\)/g), (m) => m[1] ?? '');
  return Array.from(new Set(views));
}

const desktopViews = () => routeViews().filter((view) => view.startsWith('views/desktop/'));
const consoleViews = () => routeViews().filter((view) => view.startsWith('views/console/'));

// The console interface: the console kit beyond its light entry, which serves the start and the
// desktop, and every feature's console folder.
let consoleKitFiles: Set<string> | null = null;
function consoleKitInterfaceFiles(): Set<string> {
  if (consoleKitFiles !== null) return consoleKitFiles;
  const light = new Set([...staticClosure('console-kit/core.ts')]);
  const heavy = Array.from(staticClosure('console-kit/index.ts')).filter(
    (file) => file.startsWith('console-kit/') && !light.has(file),
  );
  consoleKitFiles = new Set(heavy);
  return consoleKitFiles;
}
const featureConsoleFile = (file: string) => /^[a-z-]+\/console\//.test(file);
const consoleInterface = (file: string) =>
  consoleKitInterfaceFiles().has(file) || featureConsoleFile(file);
// A desktop page: what a desktop route view shows inside the shell.
const desktopPage = (file: string) =>
  /^(?!views\/)[a-z-]+\/\w+(Page|View)\.vue$/.test(file) ||
  file === 'match/MatchRoom.vue' ||
  file === 'play-hub/PlayHub.vue';

// The pages files, which route views alone import: a feature's pages stay out of the chunks of
// whatever uses its logic.
const pagesFile = (file: string) => /(^|\/)pages\.ts$/.test(file);
const consoleFolder = (file: string) => /(^|\/)console\//.test(file);
const importsFrom = (file: string) =>
  staticImports(join(srcDir, file)).map((target) => relative(srcDir, target));

// A console page: what a console route view shows inside the console's shell.
let consolePageFiles: Set<string> | null = null;
function consolePages(): Set<string> {
  if (consolePageFiles !== null) return consolePageFiles;
  const pagesFiles = consoleViews().flatMap((view) => importsFrom(view).filter(pagesFile));
  consolePageFiles = new Set(pagesFiles.flatMap(importsFrom));
  return consolePageFiles;
}
const consolePage = (file: string) => consolePages().has(file);

function sourceFiles(): string[] {
  return readdirSync(srcDir, { recursive: true, encoding: 'utf8' })
    .filter((file) => /\.(ts|vue)$/.test(file) && !file.endsWith('.test.ts'))
    .map((file) => file.split('\\').join('/'));
}

function reached(entry: string, unwanted: (file: string) => boolean): string[] {
  const closure = staticClosure(entry);
  return Array.from(closure).filter((file) => file !== entry && unwanted(file));
}

describe('what a start point loads', () => {
  it('the page start loads no route view, no page and no console interface', () => {
    const unwanted = (file: string) =>
      file.startsWith('views/') || desktopPage(file) || consoleInterface(file);
    expect(reached('main.ts', unwanted)).toEqual([]);
  });

  it('the page start loads no console page', () => {
    expect(reached('main.ts', consolePage)).toEqual([]);
  });

  it('finds the route views it checks', () => {
    expect(desktopViews().length).toBeGreaterThan(5);
    expect(consoleViews().length).toBeGreaterThan(5);
    expect(consolePages().size).toBeGreaterThan(5);
  });

  it('a console view imports nothing but a console pages file', () => {
    for (const view of consoleViews()) {
      const imports = importsFrom(view);
      const shell =
        imports.length > 0 && imports.every((file) => pagesFile(file) && consoleFolder(file));
      expect({ view, imports, shell }).toEqual({ view, imports, shell: true });
    }
  });

  it('only route views import a pages file', () => {
    const importers = sourceFiles().filter(
      (file) => !file.startsWith('views/') && importsFrom(file).some(pagesFile),
    );
    expect(importers).toEqual([]);
  });

  it('a desktop view loads no console interface and no other route view', () => {
    for (const view of desktopViews()) {
      const unwanted = (file: string) =>
        consoleInterface(file) || consolePage(file) || file.startsWith('views/');
      expect({ view, reached: reached(view, unwanted) }).toEqual({ view, reached: [] });
    }
  });

  it('a desktop view loads the pages of one feature only', () => {
    for (const view of desktopViews()) {
      const features = new Set(reached(view, desktopPage).map((page) => page.split('/')[0]));
      expect({ view, features: features.size <= 1 }).toEqual({ view, features: true });
    }
  });

  it('a console view loads no desktop page and no other route view', () => {
    for (const view of consoleViews()) {
      const unwanted = (file: string) => desktopPage(file) || file.startsWith('views/');
      expect({ view, reached: reached(view, unwanted) }).toEqual({ view, reached: [] });
    }
  });
});
