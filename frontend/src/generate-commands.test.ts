// The page's face of the command manifest: the types written from it, and a clear error for a
// manifest that cannot be read, with the file it would have written left as it was.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { contractText } from '../scripts/generate-commands.mjs';

const generator = join(
  dirname(fileURLToPath(import.meta.url)),
  '..',
  'scripts',
  'generate-commands.mjs',
);

describe('the command contract written from the manifest', () => {
  it('types each argument record in its order, with its result and mode', () => {
    const text = contractText({
      commands: {
        install_it: {
          mode: 'blocking',
          args: {
            onProgress: 'progress',
            names: 'text?[]',
            where: 'AnchorPosition?',
            index: 'index',
          },
          result: 'PackageManifest',
        },
        ping: { mode: 'light', args: {}, result: 'boolean' },
      },
    });
    expect(text).toBe(
      [
        '// Generated from ../commands.json by scripts/generate-commands.mjs: change the manifest, not this file.',
        "import type { Channel } from './bridge';",
        'import type {',
        '  AnchorPosition,',
        '  PackageManifest,',
        "} from './types';",
        '',
        '// Each command with its argument record, in decoding order, and its result; its mode above it.',
        'export interface CommandContract {',
        '  // blocking',
        '  install_it: { args: { onProgress: Channel<number>; names: (string | null)[]; where: AnchorPosition | null; index: number }; result: PackageManifest };',
        '  // light',
        '  ping: { args: Record<string, never>; result: boolean };',
        '}',
        '',
      ].join('\n'),
    );
  });

  const command = (fields: Record<string, unknown>) => ({
    commands: { ping: { mode: 'task', args: {}, result: 'null', ...fields } },
  });
  it.each([
    ['no commands record', { commands: [] }, 'the manifest must hold a record "commands"'],
    [
      'a name not in snake_case',
      { commands: { Ping: { mode: 'task', args: {}, result: 'null' } } },
      'command "Ping": the name is not snake_case',
    ],
    [
      'an unknown mode',
      command({ mode: 'async' }),
      'command "ping": mode must be one of light, task, blocking',
    ],
    [
      'arguments as a list',
      command({ args: ['path'] }),
      'command "ping": "args" must be a record of field names and types',
    ],
    [
      'an unknown argument type',
      command({ args: { path: 'string' } }),
      'command "ping": argument "path": unknown type "string"',
    ],
    [
      'an argument name not in camelCase',
      command({ args: { vpx_dir: 'text' } }),
      'command "ping": argument "vpx_dir" is not camelCase',
    ],
    ['no result', command({ result: undefined }), 'command "ping": result: a type must be a text'],
  ])('refuses %s', (_case, manifest, error) => {
    expect(contractText(manifest)).toEqual({ error });
  });
});

describe('the command contract generator', () => {
  let dir = '';
  afterEach(() => {
    rmSync(dir, { recursive: true, force: true });
  });

  function run(manifestText: string, output: string): { status: number; stderr: string } {
    const manifest = join(dir, 'commands.json');
    writeFileSync(manifest, manifestText);
    try {
      execFileSync(process.execPath, [generator, manifest, output], { stdio: 'pipe' });
      return { status: 0, stderr: '' };
    } catch (error) {
      const failed = error as { status: number; stderr: Buffer };
      return { status: failed.status, stderr: failed.stderr.toString() };
    }
  }

  it('writes the contract, and on a broken manifest names it, fails and keeps the file', () => {
    dir = mkdtempSync(join(tmpdir(), 'commands-'));
    const output = join(dir, 'command-contract.ts');
    const good = JSON.stringify({
      commands: { ping: { mode: 'light', args: {}, result: 'null' } },
    });
    expect(run(good, output)).toEqual({ status: 0, stderr: '' });
    const written = readFileSync(output, 'utf8');
    expect(written).toContain('  ping: { args: Record<string, never>; result: null };');

    const broken = run('{ "commands": ', output);
    expect(broken.status).toBe(1);
    expect(broken.stderr).toMatch(/^.*commands\.json: .*JSON/);
    expect(readFileSync(output, 'utf8')).toBe(written);
  });
});
