// Draws the controller glyphs of the console hints into common/gamepad_icons/: one SVG per
// glyph, rasterised at 50, 96, 150 and 300 dpi (a 64 px square at 96 dpi), each PNG marked
// with its density. Run: npm ci && npm run generate (the PNGs are committed).
import { mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { crc32 } from 'node:zlib';
import { Resvg } from '@resvg/resvg-js';

const here = dirname(fileURLToPath(import.meta.url));
const outDir = join(here, '..', '..', 'common', 'gamepad_icons');
const fontFile = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';
const densities = [50, 96, 150, 300];
const basePixels = 64;

const ink = '#f1f5f9';
const body = '#1e293b';
const rim = '#94a3b8';
const lit = '#38bdf8';
const dim = '#475569';

function svg(content) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">${content}</svg>`;
}

function text(value, size, y = 32) {
  return `<text x="32" y="${y}" font-family="DejaVu Sans" font-weight="bold" font-size="${size}" fill="${ink}" text-anchor="middle" dominant-baseline="central">${value}</text>`;
}

function faceRing(inner) {
  return svg(
    `<circle cx="32" cy="32" r="28" fill="${body}" stroke="${rim}" stroke-width="3"/>${inner}`,
  );
}

const letterButton = (letter) => faceRing(text(letter, 30, 33));

const symbols = {
  cross: `<path d="M21 21 L43 43 M43 21 L21 43" stroke="${ink}" stroke-width="5" stroke-linecap="round"/>`,
  circle: `<circle cx="32" cy="32" r="12" fill="none" stroke="${ink}" stroke-width="5"/>`,
  triangle: `<path d="M32 18 L45 41 L19 41 Z" fill="none" stroke="${ink}" stroke-width="5" stroke-linejoin="round"/>`,
  square: `<rect x="20" y="20" width="24" height="24" rx="2" fill="none" stroke="${ink}" stroke-width="5"/>`,
};

function shoulder(label) {
  const size = label.length > 2 ? 17 : 22;
  return svg(
    `<rect x="4" y="16" width="56" height="32" rx="12" fill="${body}" stroke="${rim}" stroke-width="3"/>${text(label, size)}`,
  );
}

function trigger(label) {
  const size = label.length > 2 ? 17 : 21;
  return svg(
    `<path d="M12 58 L12 22 Q12 6 32 6 Q52 6 52 22 L52 58 Z" fill="${body}" stroke="${rim}" stroke-width="3" stroke-linejoin="round"/>${text(label, size, 36)}`,
  );
}

function pill(inner) {
  return svg(
    `<rect x="6" y="18" width="52" height="28" rx="14" fill="${body}" stroke="${rim}" stroke-width="3"/>${inner}`,
  );
}

const pictograms = {
  select: `<rect x="22" y="25" width="14" height="10" rx="2" fill="none" stroke="${ink}" stroke-width="3"/><rect x="28" y="30" width="14" height="10" rx="2" fill="${body}" stroke="${ink}" stroke-width="3"/>`,
  start: `<path d="M22 26 H42 M22 32 H42 M22 38 H42" stroke="${ink}" stroke-width="3.5" stroke-linecap="round"/>`,
};

function roundSign(inner) {
  return faceRing(inner);
}

const minus = `<path d="M20 32 H44" stroke="${ink}" stroke-width="6" stroke-linecap="round"/>`;
const plus = `<path d="M20 32 H44 M32 20 V44" stroke="${ink}" stroke-width="6" stroke-linecap="round"/>`;

// A neutral home-button mark: a house, drawn differently per family only by its frame.
function superButton(frame) {
  const house = `<path d="M20 33 L32 21 L44 33 M24 30 V44 H40 V30" fill="none" stroke="${ink}" stroke-width="4" stroke-linejoin="round" stroke-linecap="round"/>`;
  if (frame === 'square') {
    return svg(
      `<rect x="5" y="5" width="54" height="54" rx="14" fill="${body}" stroke="${rim}" stroke-width="3"/>${house}`,
    );
  }
  if (frame === 'double') {
    return svg(
      `<circle cx="32" cy="32" r="28" fill="${body}" stroke="${rim}" stroke-width="3"/><circle cx="32" cy="32" r="22" fill="none" stroke="${dim}" stroke-width="2"/>${house}`,
    );
  }
  return faceRing(house);
}

const arms = {
  up: 'M24 4 H40 V24 H24 Z',
  down: 'M24 40 H40 V60 H24 Z',
  left: 'M4 24 H24 V40 H4 Z',
  right: 'M40 24 H60 V40 H40 Z',
};

function dpad(active) {
  const cross = `<path d="M24 4 H40 V24 H60 V40 H40 V60 H24 V40 H4 V24 H24 Z" fill="${body}" stroke="${rim}" stroke-width="3" stroke-linejoin="round"/>`;
  return svg(`${cross}<path d="${arms[active]}" fill="${lit}"/>`);
}

const arrowRotation = { up: 0, right: 90, down: 180, left: 270 };

function stick(side, direction) {
  const letter = side === 'left' ? 'L' : 'R';
  const cap = `<circle cx="32" cy="32" r="28" fill="${body}" stroke="${rim}" stroke-width="3"/><circle cx="32" cy="32" r="16" fill="${dim}"/>`;
  if (direction === null) return svg(`${cap}${text(letter, 20)}`);
  const arrow = `<path d="M32 7 L40 17 H24 Z" fill="${lit}" transform="rotate(${arrowRotation[direction]} 32 32)"/>`;
  return svg(`${cap}${arrow}${text(letter, 18)}`);
}

function thumbClick(label) {
  return svg(
    `<circle cx="32" cy="32" r="28" fill="${body}" stroke="${rim}" stroke-width="3"/><circle cx="32" cy="32" r="21" fill="none" stroke="${dim}" stroke-width="3" stroke-dasharray="4 3"/>${text(label, 19)}`,
  );
}

const glyphs = {
  ps_x: faceRing(symbols.cross),
  ps_circle: faceRing(symbols.circle),
  ps_triangle: faceRing(symbols.triangle),
  ps_square: faceRing(symbols.square),
  ps_l1: shoulder('L1'),
  ps_r1: shoulder('R1'),
  ps_l2: trigger('L2'),
  ps_r2: trigger('R2'),
  ps_super: superButton('double'),
  xb_a: letterButton('A'),
  xb_b: letterButton('B'),
  xb_y: letterButton('Y'),
  xb_x: letterButton('X'),
  xb_lb: shoulder('LB'),
  xb_rb: shoulder('RB'),
  xb_lt: trigger('LT'),
  xb_rt: trigger('RT'),
  xb_select: pill(pictograms.select),
  xb_start: pill(pictograms.start),
  xb_super: superButton('round'),
  switch_b: letterButton('B'),
  switch_a: letterButton('A'),
  switch_x: letterButton('X'),
  switch_y: letterButton('Y'),
  switch_l: shoulder('L'),
  switch_r: shoulder('R'),
  switch_zl: trigger('ZL'),
  switch_zr: trigger('ZR'),
  switch_minus: roundSign(minus),
  switch_plus: roundSign(plus),
  switch_super: superButton('square'),
  generic_select: pill(pictograms.select),
  generic_start: pill(pictograms.start),
  generic_l3: thumbClick('L3'),
  generic_r3: thumbClick('R3'),
  generic_dpad_up: dpad('up'),
  generic_dpad_down: dpad('down'),
  generic_dpad_left: dpad('left'),
  generic_dpad_right: dpad('right'),
  generic_left_stick: stick('left', null),
  generic_left_stick_up: stick('left', 'up'),
  generic_left_stick_down: stick('left', 'down'),
  generic_left_stick_left: stick('left', 'left'),
  generic_left_stick_right: stick('left', 'right'),
  generic_right_stick: stick('right', null),
  generic_right_stick_up: stick('right', 'up'),
  generic_right_stick_down: stick('right', 'down'),
  generic_right_stick_left: stick('right', 'left'),
  generic_right_stick_right: stick('right', 'right'),
};

// A pHYs chunk after IHDR, so that each file says its density (pixels per metre).
function withDensity(png, dpi) {
  const perMetre = Math.round(dpi / 0.0254);
  const data = Buffer.alloc(9);
  data.writeUInt32BE(perMetre, 0);
  data.writeUInt32BE(perMetre, 4);
  data.writeUInt8(1, 8);
  const type = Buffer.from('pHYs', 'ascii');
  const chunk = Buffer.alloc(12 + data.length);
  chunk.writeUInt32BE(data.length, 0);
  type.copy(chunk, 4);
  data.copy(chunk, 8);
  chunk.writeUInt32BE(crc32(Buffer.concat([type, data])) >>> 0, 8 + data.length);
  const ihdrEnd = 8 + 8 + 13 + 4;
  return Buffer.concat([png.subarray(0, ihdrEnd), chunk, png.subarray(ihdrEnd)]);
}

mkdirSync(outDir, { recursive: true });
for (const name of readdirSync(outDir)) {
  if (name.endsWith('.png')) rmSync(join(outDir, name));
}
for (const [name, source] of Object.entries(glyphs)) {
  for (const dpi of densities) {
    const width = Math.round((basePixels * dpi) / 96);
    const rendered = new Resvg(source, {
      fitTo: { mode: 'width', value: width },
      font: { fontFiles: [fontFile], loadSystemFonts: false, defaultFontFamily: 'DejaVu Sans' },
      shapeRendering: 2,
      textRendering: 1,
    }).render();
    writeFileSync(join(outDir, `${name}.${dpi}dpi.png`), withDensity(rendered.asPng(), dpi));
  }
}
console.log(`${Object.keys(glyphs).length} glyphs written to ${outDir}`);
