// Converts point lists with the built program, through its real dialogue,
// and reads every frame back with an independent ILDA reader.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const { fromByteArray } = require('@laser-dac/ilda-reader');
const { defaultColors } = require('@laser-dac/ilda-reader/dist/color');

const binary = process.env.POINTS2ILDA_BINARY;
const examples = process.env.POINTS2ILDA_EXAMPLES;

function convert(listText) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'points2ilda-interop-'));
  try {
    fs.writeFileSync(path.join(folder, 'list.txt'), listText);
    const run = spawnSync(binary, [], { cwd: folder, input: 'list.txt frame.ild\n' });
    assert.equal(run.status, 0, `exit status; said: ${run.stdout}`);
    return fs.readFileSync(path.join(folder, 'frame.ild'));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// This reader turns a 16-bit pattern u above 32768 into u - 65535, not
// u - 65536, and leaves 32768 itself positive: every negative coordinate
// shows one higher than the file holds (-200 as -199, -1 as JavaScript's
// negative zero), and -32768 shows as 32768. That is how it reads, not what
// the file says: the bytes themselves are checked in the program's own tests.
function asThisReaderShows(v) {
  if (v === -32768) return 32768;
  if (v === -1) return -0;
  return v < 0 ? v + 1 : v;
}

function expectFrame(frame, triples) {
  const sections = fromByteArray(new Uint8Array(frame));
  assert.equal(sections.length, 1, 'one frame section');
  const [section] = sections;
  assert.equal(section.type, 0, 'format 0');
  assert.equal(section.name, '', 'frame name: blanks');
  assert.equal(section.company, 'Quorvex');
  assert.equal(section.head, 1, 'scanner head');
  assert.equal(section.total, 1, 'total frames');
  assert.equal(section.points.length, triples.length, 'number of points');
  triples.forEach(([x, y, z], i) => {
    const p = section.points[i];
    assert.deepEqual([p.x, p.y, p.z], [x, y, z].map(asThisReaderShows), `point ${i + 1}`);
    // Colour index 1, not blanked.
    assert.deepEqual([p.r, p.g, p.b], [defaultColors[1].r, defaultColors[1].g, defaultColors[1].b]);
  });
}

// The shipped examples are plain lists: whole numbers in range, whitespace
// between, so splitting them gives exactly what the program reads.
function plainTriples(text) {
  const values = text.trim().split(/\s+/).map(Number);
  const count = values[0];
  return Array.from({ length: count }, (_, i) => values.slice(1 + 3 * i, 4 + 3 * i));
}

for (const name of fs.readdirSync(examples).filter((f) => f.endsWith('.txt')).sort()) {
  test(`example ${name}`, () => {
    const text = fs.readFileSync(path.join(examples, name), 'utf8');
    assert.match(text, /^[-\d\s]+$/, 'a plain list');
    expectFrame(convert(text), plainTriples(text));
  });
}

test('count 0 gives a frame with no points', () => {
  expectFrame(convert('0\n'), []);
});

test('one point', () => {
  expectFrame(convert('1\n7 -8 9\n'), [[7, -8, 9]]);
});

test('both ends of the 16-bit range', () => {
  const triples = [[-32768, 32767, 0], [32767, -32768, -1], [-1, 1, -200]];
  const text = `${triples.length}\n${triples.map((t) => t.join(' ')).join('\n')}\n`;
  expectFrame(convert(text), triples);
});

test('65,535 points', () => {
  const triples = Array.from({ length: 65535 }, (_, i) => [i - 32768, 32767 - i, (i % 201) - 100]);
  const text = `65535\n${triples.map((t) => t.join(' ')).join('\n')}\n`;
  const frame = convert(text);
  assert.equal(frame.length, 524312);
  expectFrame(frame, triples);
});

// The converter's frames in the standard form: what ildafix writes is read
// with the right values, the closing header behind the frame.
function fixed(frame) {
  const run = spawnSync(process.env.ILDAFIX_BINARY, ['-', '-'], { input: frame });
  assert.equal(run.status, 0, `ildafix: ${run.stderr}`);
  return run.stdout;
}

for (const [name, triples] of [
  ['one point', [[7, -8, 9]]],
  ['both ends of the 16-bit range', [[-32768, 32767, 0], [32767, -32768, -1], [-1, 1, -200]]],
]) {
  test(`fixed by ildafix: ${name}`, () => {
    const text = `${triples.length}\n${triples.map((t) => t.join(' ')).join('\n')}\n`;
    const sections = fromByteArray(new Uint8Array(fixed(convert(text))));
    assert.equal(sections.length, 2, 'the frame, then the closing header');
    const [frame, closing] = sections;
    assert.equal(frame.type, 0, 'format 0');
    assert.equal(frame.company, 'Quorvex');
    assert.equal(frame.head, 0, 'projector 0');
    assert.equal(frame.total, 1, 'total frames');
    assert.equal(frame.points.length, triples.length);
    triples.forEach(([x, y, z], i) => {
      const p = frame.points[i];
      assert.deepEqual([p.x, p.y, p.z], [x, y, z].map(asThisReaderShows), `point ${i + 1}`);
    });
    assert.equal(closing.points.length, 0, 'a closing header of no records');
    assert.equal(closing.total, 1, 'total frames in the closing header too, as strict readers ask');
  });
}
