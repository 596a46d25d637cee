// What the browser tests of the player page share: pages made by the built
// ilda2html from shows written by an independent ILDA writer, and where on
// the canvas a point of the frame is.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';

const require = createRequire(path.join(process.env.NODE_MODULES_AT, 'package.json'));
const { toByteArray } = require('@laser-dac/ilda-writer');

export function makePage(folder, ildaPath, name, args = []) {
  const out = path.join(folder, `${name}.html`);
  const run = spawnSync(process.env.ILDA2HTML_BINARY, [...args, '-o', out, ildaPath]);
  assert.equal(run.status, 0, `ilda2html: ${run.error ?? run.stderr}`);
  return out;
}

// The npm writer puts the blanking and last-point bits of a true-colour
// record above its status byte, which it then writes alone: every such
// record comes out lit. The bits are set here in the bytes it wrote.
export function ildaBytes(sections) {
  const bytes = Buffer.from(toByteArray(sections));
  const recordBytes = { 0: 8, 1: 6, 2: 3, 4: 10, 5: 8 };
  let at = 0;
  for (const section of sections) {
    const size = recordBytes[section.type];
    if (section.type === 4 || section.type === 5) {
      section.points.forEach((point, i) => {
        const status = at + 32 + i * size + (section.type === 4 ? 6 : 4);
        bytes[status] = (point.blanking ? 0x40 : 0) | (i === section.points.length - 1 ? 0x80 : 0);
      });
    }
    at += 32 + (section.type === 2 ? section.colors.length : section.points.length) * size;
  }
  return bytes;
}

// A show of a palette, then frames in formats 0, 1, 4 and 5, each a line on
// one side of a square, reached by a blanked move from the middle; the last
// frame stays lit a moment at the end of its line.
export const sides = [
  { name: 'top', from: [-16000, 16000], to: [16000, 16000], colour: [0, 255, 0], lit: 1 },
  { name: 'left', from: [-16000, -16000], to: [-16000, 16000], colour: [0, 255, 0], lit: 1 },
  { name: 'bottom', from: [-16000, -16000], to: [16000, -16000], colour: [0, 0, 255], lit: 1 },
  { name: 'right', from: [16000, -16000], to: [16000, 16000], colour: [255, 128, 0], lit: 2 },
];

export function writeShow(folder) {
  const side = ({ from, to, lit }, extra) => [
    { x: 0, y: 0, z: 0, blanking: true, ...extra },
    { x: from[0], y: from[1], z: 0, blanking: true, ...extra },
    ...Array.from({ length: lit }, () => ({ x: to[0], y: to[1], z: 0, blanking: false, ...extra })),
    { x: to[0], y: to[1], z: 0, blanking: true, ...extra },
  ];
  const sections = [
    { type: 2, name: 'colours', company: 'tests', points: [], colors: [{ r: 0, g: 255, b: 0 }] },
    { type: 0, name: 'top', company: 'tests', points: side(sides[0], { color: 0 }) },
    { type: 1, name: 'left', company: 'tests', points: side(sides[1], { color: 0 }) },
    { type: 4, name: 'bottom', company: 'tests', points: side(sides[2], { r: 0, g: 0, b: 255 }) },
    { type: 5, name: 'right', company: 'tests', points: side(sides[3], { r: 255, g: 128, b: 0 }) },
  ];
  const file = path.join(folder, 'show.ild');
  fs.writeFileSync(file, ildaBytes(sections));
  return file;
}

// The middle of the side's lit line, and a point in the thirteenth dash of
// its blanked move from the middle (dashes of 512, gaps of 384).
export const middleOf = ({ from, to }) => [(from[0] + to[0]) / 2, (from[1] + to[1]) / 2];
export function onBlankedMove({ from }) {
  const along = (896 * 12 + 256) / Math.hypot(...from);
  return from.map((v) => Math.round(v * along));
}

// Run in the page: the brightest colour the canvas shows within reach
// pixels of the frame's (x, y) (a thin line may fall between two), read
// through a canvas of the caller's own, so that the page's is never read
// back (Chromium would say so on the console).
export function canvasColourNear([fx, fy, reach]) {
  const canvas = document.getElementById('picture');
  const px = Math.round(((fx + 32768) / 65536) * canvas.width);
  const py = Math.round(((32768 - fy) / 65536) * canvas.height);
  const copy = document.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  const reader = copy.getContext('2d', { willReadFrequently: true });
  reader.drawImage(canvas, 0, 0);
  const data = reader.getImageData(px - reach, py - reach, 2 * reach + 1, 2 * reach + 1).data;
  let best = [-1, -1, -1];
  for (let i = 0; i < data.length; i += 4) {
    if (data[i] + data[i + 1] + data[i + 2] > best[0] + best[1] + best[2]) best = [data[i], data[i + 1], data[i + 2]];
  }
  return best;
}

export const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) < 48);
export const dark = (got) => got.every((v) => v < 40);
// The blanked moves' grey: seen, and never as bright as light.
export const faint = (got) => got.some((v) => v >= 40) && got.every((v) => v < 130);
