// Shows rewritten by the built ildafix, read back with an independent ILDA
// reader: what that reader gets right and wrong, and that the standard and
// portable forms give it the right light. Shows are made with an independent
// writer, or byte by byte here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { fromByteArray } = require('@laser-dac/ilda-reader');
const { defaultColors } = require('@laser-dac/ilda-reader/dist/color');
const { toByteArray } = require('@laser-dac/ilda-writer');

function ildafix(args, input) {
  const run = spawnSync(process.env.ILDAFIX_BINARY, [...args, '-', '-'], { input });
  assert.equal(run.status, 0, `ildafix ${args.join(' ')}: ${run.stderr}`);
  return { bytes: new Uint8Array(run.stdout), said: run.stderr.toString() };
}

// The sections of a file as its bytes have them, read here: format, the
// header's fields, and each record's status byte.
const recordSize = { 0: 8, 1: 6, 2: 3, 4: 10, 5: 8 };
const statusAt = { 0: 6, 1: 4, 4: 6, 5: 4 };
function sectionsOf(bytes) {
  const word = (at) => (bytes[at] << 8) | bytes[at + 1];
  const sections = [];
  for (let at = 0; at + 32 <= bytes.length; ) {
    const format = bytes[at + 7];
    const records = word(at + 24);
    const section = { format, records, number: word(at + 26), total: word(at + 28), statuses: [] };
    for (let i = 0; i < records && format in statusAt; ++i) {
      section.statuses.push(bytes[at + 32 + i * recordSize[format] + statusAt[format]]);
    }
    sections.push(section);
    if (records === 0) break;
    at += 32 + records * recordSize[format];
  }
  return sections;
}

const blanked = (status) => (status & 0x40) !== 0;

// An indexed show of three frames, with blanked jumps, in both indexed
// formats, as the independent writer makes it.
function indexedShow() {
  const frame = (type, shift) => ({
    type,
    name: 'show',
    company: 'tests',
    points: [
      { x: -1000 + shift, y: 0, z: 0, color: 12, blanking: true },
      { x: 1000, y: 500 + shift, z: 0, color: 12, blanking: false },
      { x: 0, y: -500, z: 0, color: 40, blanking: true },
      { x: 300, y: 300, z: 0, color: 24, blanking: false },
    ],
  });
  return new Uint8Array(toByteArray([frame(0, 0), frame(1, 10), frame(0, 20)]));
}

// Bytes of a header and of true-colour records, built here.
function header(format, records, number, total) {
  const bytes = [...'ILDA'].map((c) => c.charCodeAt(0));
  bytes.push(0, 0, 0, format, ...Array(16).fill(32));
  bytes.push(records >> 8, records & 255, number >> 8, number & 255, total >> 8, total & 255, 0, 0);
  return bytes;
}
function record5(x, y, status, [r, g, b]) {
  return [(x >> 8) & 255, x & 255, (y >> 8) & 255, y & 255, status, b, g, r];
}
function trueColourShow() {
  return new Uint8Array([
    ...header(5, 3, 0, 1),
    ...record5(-200, 0, 0x40, [255, 128, 0]),
    ...record5(200, 0, 0x00, [0, 255, 0]),
    ...record5(0, 200, 0xc0, [0, 0, 255]),
    ...header(5, 0, 0, 1),
  ]);
}

// What the reader makes of a lit colour: formats 4 as 0 to 255, 5 as 0 to 1.
function isDark(point) {
  return point.r === 0 && point.g === 0 && point.b === 0;
}

test('the reader ignores the status byte of formats 4 and 5: a blanked point as written comes back lit', () => {
  const [frame] = fromByteArray(trueColourShow());
  assert.equal(frame.type, 5);
  assert.equal(isDark(frame.points[0]), false, 'blanked in the file, lit as read');
});

test('no blanked point of a rewritten show comes back lit', () => {
  const shows = [
    ['an indexed show to format 4', indexedShow(), ['--format', '4']],
    ['an indexed show to format 5', indexedShow(), ['--format', '5']],
    ['a true-colour show in the standard form', trueColourShow(), []],
    ['a true-colour show to format 4', trueColourShow(), ['--format', '4']],
  ];
  for (const [name, show, args] of shows) {
    const { bytes, said } = ildafix(args, show);
    assert.match(said, /note: wrote 0, 0, 0 as the colour of \d+ blanked points?, /, name);
    const asWritten = sectionsOf(bytes);
    const asRead = fromByteArray(bytes);
    assert.equal(asRead.length, asWritten.length, `${name}: every section read`);
    let blankedPoints = 0;
    let litPoints = 0;
    asRead.forEach((section, s) => {
      assert.ok([4, 5].includes(section.type) || section.points.length === 0, name);
      section.points.forEach((point, i) => {
        if (blanked(asWritten[s].statuses[i])) {
          ++blankedPoints;
          assert.ok(isDark(point), `${name}: frame ${s + 1} point ${i + 1} is dark`);
        } else {
          ++litPoints;
          assert.ok(!isDark(point), `${name}: frame ${s + 1} point ${i + 1} is lit`);
        }
      });
    });
    assert.ok(blankedPoints >= 2 && litPoints >= 1, `${name}: the show has both`);
  }
});

// A palette whose colours stand elsewhere in the default palette: index 0 is
// the default's 40 (blue), index 1 its 24 (green).
function ownPaletteShow() {
  const blue = { r: 0, g: 0, b: 255 };
  const green = { r: 0, g: 255, b: 0 };
  return new Uint8Array(
    toByteArray([
      { type: 2, name: 'colours', colors: [blue, green] },
      {
        type: 0,
        name: 'show',
        points: [
          { x: 0, y: 0, z: 0, color: 0, blanking: false },
          { x: 100, y: 0, z: 0, color: 1, blanking: false },
        ],
      },
    ]),
  );
}

test("the reader ignores a file's palettes: it colours indexes with the default palette", () => {
  const { bytes } = ildafix([], ownPaletteShow());
  const sections = fromByteArray(bytes);
  assert.equal(sections[0].type, 2, 'the palette is kept in the standard form');
  assert.equal(sections[0].colors.length, 2);
  const [first, second] = sections[1].points;
  assert.deepEqual(first, { x: 0, y: 0, z: 0, ...defaultColors[0] }, "the default's red, not blue");
  assert.deepEqual(second, { x: 100, y: 0, z: 0, ...defaultColors[1] });
});

test('the portable form: format 0, no palette, and the colours right for this reader', () => {
  const { bytes, said } = ildafix(['--portable'], ownPaletteShow());
  assert.match(said, /note: dropped 1 palette, which the simplest readers refuse/);
  const sections = fromByteArray(bytes);
  assert.deepEqual(
    sections.map((s) => [s.type, s.points.length, s.total]),
    [
      [0, 2, 1],
      [0, 0, 1],
    ],
    'one frame of format 0 and the closing header, both counting 1 frame',
  );
  assert.equal(sectionsOf(bytes)[0].number, 0, 'frames numbered from 0');
  const [first, second] = sections[0].points;
  assert.deepEqual([first.r, first.g, first.b], [0, 0, 1], 'blue');
  assert.deepEqual([second.r, second.g, second.b], [0, 1, 0], 'green');
  assert.deepEqual(defaultColors[40], { r: 0, g: 0, b: 1 });
});

test('the reader gives colours of format 5 from 0 to 1, those of format 4 from 0 to 255', () => {
  const show = trueColourShow();
  const [five] = fromByteArray(show);
  assert.deepEqual([five.points[1].r, five.points[1].g, five.points[1].b], [0, 1, 0]);
  const [four] = fromByteArray(ildafix(['--format', '4'], show).bytes);
  assert.deepEqual([four.points[1].r, four.points[1].g, four.points[1].b], [0, 255, 0]);
});

test('the writer numbers palettes as frames, counts every section as a frame but one, and writes negative coordinates one too low', () => {
  const show = toByteArray([
    { type: 2, name: 'colours', colors: [{ r: 1, g: 2, b: 3 }] },
    { type: 0, name: 'a', points: [{ x: -1, y: -200, z: 0, color: 1, blanking: false }] },
    { type: 0, name: 'b', points: [{ x: 5, y: 5, z: 0, color: 1, blanking: false }] },
  ]);
  const sections = sectionsOf(new Uint8Array(show));
  assert.deepEqual(
    sections.map((s) => [s.format, s.number, s.total]),
    [
      [2, 0, 0],
      [0, 1, 2],
      [0, 2, 2],
    ],
    'the frames are numbered 1 and 2, not 0 and 1',
  );
  assert.equal(sections.length, 3, 'no closing header');
  // -1 and -200 stand in the file as -2 and -201.
  assert.deepEqual([...show.slice(67, 71)], [0xff, 0xfe, 0xff, 0x37]);
  const { said } = ildafix([], new Uint8Array(show));
  assert.match(said, /note: numbered 2 frames from 0/);
  assert.match(said, /note: added the closing header/);
});
