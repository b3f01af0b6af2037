// Writes the page's face of the command manifest (../commands.json): src/native/command-contract.ts,
// each command's argument record and result as TypeScript types. The file is rewritten only when
// its text changes. A manifest it cannot read fails with the command and the field at fault, and
// the file stays as it was.
//
//   node scripts/generate-commands.mjs [manifest] [output]
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const modes = ['light', 'task', 'blocking'];
const basicTypes = {
  text: 'string',
  boolean: 'boolean',
  index: 'number',
  null: 'null',
  progress: 'Channel<number>',
};
const recordType = /^[A-Z][A-Za-z0-9]*$/;
const commandName = /^[a-z][a-z0-9_]*$/;
const fieldName = /^[a-z][A-Za-z0-9]*$/;

const isObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);

// The TypeScript text of a manifest type, or { error }; the record names it uses go to records.
function typeText(type, records) {
  if (typeof type !== 'string') return { error: 'a type must be a text' };
  if (type.endsWith('?')) {
    const inner = typeText(type.slice(0, -1), records);
    return typeof inner === 'string' ? `${inner} | null` : inner;
  }
  if (type.endsWith('[]')) {
    const item = typeText(type.slice(0, -2), records);
    if (typeof item !== 'string') return item;
    return item.includes(' ') ? `(${item})[]` : `${item}[]`;
  }
  if (Object.hasOwn(basicTypes, type)) return basicTypes[type];
  if (recordType.test(type)) {
    records.add(type);
    return type;
  }
  return { error: `unknown type "${type}"` };
}

// One command's line of the contract, or { error }.
function commandEntry(name, command, records) {
  if (!commandName.test(name)) return { error: 'the name is not snake_case' };
  if (!isObject(command)) return { error: 'not a record' };
  if (!modes.includes(command.mode)) return { error: `mode must be one of ${modes.join(', ')}` };
  if (!isObject(command.args)) return { error: '"args" must be a record of field names and types' };
  const fields = [];
  for (const [field, type] of Object.entries(command.args)) {
    if (!fieldName.test(field)) return { error: `argument "${field}" is not camelCase` };
    const text = typeText(type, records);
    if (typeof text !== 'string') return { error: `argument "${field}": ${text.error}` };
    fields.push(`${field}: ${text}`);
  }
  const result = typeText(command.result, records);
  if (typeof result !== 'string') return { error: `result: ${result.error}` };
  const args = fields.length === 0 ? 'Record<string, never>' : `{ ${fields.join('; ')} }`;
  return `  // ${command.mode}\n  ${name}: { args: ${args}; result: ${result} };`;
}

export function contractText(manifest) {
  if (!isObject(manifest) || !isObject(manifest.commands)) {
    return { error: 'the manifest must hold a record "commands"' };
  }
  const records = new Set();
  const entries = [];
  for (const [name, command] of Object.entries(manifest.commands)) {
    const entry = commandEntry(name, command, records);
    if (typeof entry !== 'string') return { error: `command "${name}": ${entry.error}` };
    entries.push(entry);
  }
  const imports = [];
  if (entries.some((entry) => entry.includes('Channel<'))) {
    imports.push("import type { Channel } from './bridge';");
  }
  if (records.size > 0) {
    imports.push(
      `import type {\n${[...records]
        .sort()
        .map((r) => `  ${r},\n`)
        .join('')}} from './types';`,
    );
  }
  return [
    '// Generated from ../commands.json by scripts/generate-commands.mjs: change the manifest, not this file.',
    ...imports,
    '',
    '// Each command with its argument record, in decoding order, and its result; its mode above it.',
    'export interface CommandContract {',
    ...entries,
    '}',
    '',
  ].join('\n');
}

// The contract's text, or { error } when the manifest cannot be read or parsed.
function generated(path) {
  let manifest;
  try {
    manifest = JSON.parse(readFileSync(path, 'utf8'));
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
  return contractText(manifest);
}

// True when the output holds the contract of the manifest, written or already there.
function write(manifestPath, outputPath) {
  const text = generated(manifestPath);
  if (typeof text !== 'string') {
    console.error(`${manifestPath}: ${text.error}`);
    return false;
  }
  if (!existsSync(outputPath) || readFileSync(outputPath, 'utf8') !== text) {
    writeFileSync(outputPath, text);
  }
  return true;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const here = (path) => fileURLToPath(new URL(path, import.meta.url));
  const manifestPath = process.argv[2] ?? here('../../commands.json');
  const outputPath = process.argv[3] ?? here('../src/native/command-contract.ts');
  process.exitCode = write(manifestPath, outputPath) ? 0 : 1;
}
