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

// A show named with a right-to-left override, of two squares: one named
// Müller in UTF-8, one with bytes that are not UTF-8 (the writer takes
// names as text, so its bytes are set here).
export function writeNamedShow(folder) {
  const square = [[-16000, -16000], [16000, -16000], [16000, 16000], [-16000, 16000]]
    .map(([x, y]) => ({ x, y, z: 0, blanking: false, r: 255, g: 255, b: 255 }));
  const sections = ['one', 'two'].map((name) => ({ type: 5, name, company: 'tests', points: square }));
  const bytes = ildaBytes(sections);
  const names = [Buffer.from('M\u00fcller', 'utf8'), Buffer.from([0x61, 0x62, 0xff, 0xfe, 0xc2, 0x9b])];
  let at = 0;
  for (const name of names) {
    bytes.fill(0, at + 8, at + 16);
    name.copy(bytes, at + 8);
    at += 32 + square.length * 8;
  }
  const file = path.join(folder, 'evil\u202egpj.ild');
  fs.writeFileSync(file, bytes);
  return file;
}

// Run in the page: what the checks below read of it.
function pageState() {
  const text = (id) => document.getElementById(id).textContent;
  const buttons = ['view-front', 'view-side', 'view-top'].map((id) => document.getElementById(id));
  return {
    title: document.title,
    heading: text('file-name'),
    name: text('name'),
    view: text('view'),
    hash: window.location.hash,
    disabled: buttons.map((button) => button.disabled),
    titles: buttons.map((button) => button.title),
    canvasTitle: document.getElementById('picture').title,
    scannerRate: document.getElementById('scanner-rate').value,
    scannerRange: text('scanner-rate-range'),
    scanRate: document.getElementById('scan-rate').value,
    scanRange: text('scan-rate-range'),
  };
}

function enter([id, value]) {
  const input = document.getElementById(id);
  input.value = value;
  input.dispatchEvent(new Event('change'));
}

const clickOn = (id) => document.getElementById(id).click();

// The same in either browser: the names as written, and the page in the
// scanner's view opened at a frame: no turning, with the reason; a number
// out of range keeps its text and says the range; the label names the
// view and the way it is drawn.
export async function checkNamesAndScannerView(page, pagePath) {
  await page.goto(`file://${pagePath}#frame=2`);
  await page.waitForSelector('body[data-ready="true"]');
  const state = () => page.evaluate(pageState);
  let seen = await state();
  const shownName = 'evil\\u202egpj.ild';
  for (const shown of [seen.title, seen.heading]) {
    assert.ok(shown.endsWith(`${path.sep}${shownName}`), `the override is written out: ${shown}`);
    assert.ok(!shown.includes('\u202e'), 'and never reverses the name');
  }
  assert.equal(seen.name, 'ab\\xff\\xfe\\u009b', 'bytes outside UTF-8 and C1 as the terminal shows them');
  assert.equal(seen.view, 'the front, as the scanner draws it', 'opened at a frame');
  assert.deepEqual(seen.disabled, [true, true, true]);
  for (const why of [...seen.titles, seen.canvasTitle]) assert.match(why, /mirrors move in X and Y/);
  await page.evaluate(clickOn, 'previous');
  assert.equal((await state()).name, 'M\u00fcller');
  // Dragging does not turn the scanner's view.
  const box = await page.evaluate(() => {
    const r = document.getElementById('picture').getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await page.mouse.move(box.x, box.y);
  await page.mouse.down();
  await page.mouse.move(box.x + 120, box.y - 60);
  await page.mouse.up();
  seen = await state();
  assert.equal(seen.hash, '#frame=1', 'no view in the address');
  assert.equal(seen.view, 'the front, as the scanner draws it');
  await page.evaluate(enter, ['scanner-rate', '500']);
  await page.evaluate(enter, ['scan-rate', '250000']);
  seen = await state();
  assert.equal(seen.scannerRate, '500', 'the text stays');
  assert.equal(seen.scannerRange, 'from 1000 to 200000');
  assert.equal(seen.scanRate, '250000');
  assert.equal(seen.scanRange, 'from 1000 to 200000');
  await page.evaluate(enter, ['scanner-rate', '12000']);
  assert.equal((await state()).scannerRange, '', 'a number in range clears the note');
  // The ideal view turns, and says so.
  await page.evaluate(clickOn, 'view-ideal');
  seen = await state();
  assert.deepEqual(seen.disabled, [false, false, false]);
  assert.equal(seen.view, 'the front, ideal');
  await page.evaluate(clickOn, 'view-side');
  assert.match((await state()).view, /^turned 90,0 \(yaw 90°, pitch 0°\), ideal;/);
  await page.evaluate(clickOn, 'view-scanner');
  seen = await state();
  assert.equal(seen.view, 'the front, as the scanner draws it');
  assert.deepEqual(seen.disabled, [true, true, true]);
}

// A show of a dot, then a square of four points whose corners a 30K
// scanner cuts.
export function writeCornerShow(folder) {
  const white = { z: 0, blanking: false, r: 255, g: 255, b: 255 };
  const square = [[-16000, -16000], [16000, -16000], [16000, 16000], [-16000, 16000]].map(([x, y]) => ({ x, y, ...white }));
  const file = path.join(folder, 'corners.ild');
  fs.writeFileSync(file, ildaBytes([
    { type: 5, name: 'dot', company: 'tests', points: [{ x: -20000, y: 20000, ...white }] },
    { type: 5, name: 'square', company: 'tests', points: square },
  ]));
  return file;
}

// The same in either browser: the scanner's finding links to its frame,
// and following it shows that frame with the worst place ringed.
export async function checkFindingLinks(page, pagePath) {
  await page.goto(`file://${pagePath}#frame=1`);
  await page.waitForSelector('body[data-ready="true"]');
  const links = await page.evaluate(() => [...document.querySelectorAll('#findings a')]
    .map((link) => [link.getAttribute('href'), link.textContent]));
  const corners = links.find(([, text]) => /cuts 4 corners/.test(text));
  assert.ok(corners, `a link for the corners: ${JSON.stringify(links)}`);
  assert.equal(corners[0], '#frame=2');
  const place = /at \((-?\d+), (-?\d+)\)/.exec(corners[1]).slice(1).map(Number);
  const radius = await page.evaluate(() => JSON.parse(document.getElementById('show').textContent).stillBeam.ring.radius * 1.5);
  const ringAt = [place[0] - radius, place[1]];
  const orange = (got) => got[0] > 200 && got[1] > 100 && got[1] < 180 && got[2] < 110;
  assert.ok(!orange(await page.evaluate(canvasColourNear, [...ringAt, 2])), 'no ring before');
  await page.evaluate((href) => document.querySelector(`#findings a[href="${href}"]`).click(), corners[0]);
  const state = await page.evaluate(() => [document.getElementById('counter').textContent, window.location.hash]);
  assert.deepEqual(state, ['frame 2 of 2', '#frame=2']);
  const ring = await page.evaluate(canvasColourNear, [...ringAt, 2]);
  assert.ok(orange(ring), `the place is ringed: ${ring}`);
  await page.evaluate(() => document.getElementById('first').click());
  assert.ok(!orange(await page.evaluate(canvasColourNear, [...ringAt, 2])), 'only on its frame');
}

// A show of three frames, each with its kinds of the scanner's findings: a
// square whose corners are cut (and its light thrown off the lines), two
// lines reached by blanked jumps lit before the beam arrives, and a line
// of points close together, then far apart, whose far part is faint.
export function writeFindingsShow(folder) {
  const frame = (name, points) => ({
    type: 5, name, company: 'tests',
    points: points.map(([x, y, lit = true]) => ({ x, y, z: 0, blanking: !lit, r: 255, g: 255, b: 255 })),
  });
  const uneven = [];
  for (let x = -20000; x < 0; x += 200) uneven.push([x, 0]);
  for (let x = 0; x <= 20000; x += 4000) uneven.push([x, 0]);
  for (let x = 20000; x > -20000; x -= 4000) uneven.push([x, 0, false]);
  // Lines of 1,414 units and two long ones, each drawn in one move, so
  // each a straight hold: the long ones, and the short one after them, are
  // drawn faint.
  const oneMoveLines = [];
  for (let k = 0; k < 6; k += 1) oneMoveLines.push([-15000 + 1000 * k, 1000 * (k % 2)]);
  oneMoveLines.push([15000, 0]);
  // A square of long moves, each drawn in one move, and a zigzag of moves
  // of 85 units, longer than the tolerance but not than twice it: no
  // straight hold of the zigzag, so none fainter than the median.
  const zigzag = [[-20000, -20000], [20000, -20000], [20000, 20000], [-20000, 20000]];
  for (let k = 1; k <= 12; k += 1) zigzag.push([-20000 + (k % 2) * 60, 20000 - 60 * k]);
  const file = path.join(folder, 'findings.ild');
  fs.writeFileSync(file, ildaBytes([
    frame('corners', [[-16000, -16000], [16000, -16000], [16000, 16000], [-16000, 16000]]),
    frame('jumps', [[-20000, -20000, false], [-20000, 0], [-20000, 20000], [20000, 20000, false], [20000, 0], [20000, -20000]]),
    frame('uneven', uneven),
    frame('one move', oneMoveLines),
    frame('zigzag', zigzag),
  ]));
  return file;
}

// The scanner's warnings a program says on standard error.
function scannerWarnings(stderr) {
  return [...stderr.toString().matchAll(/warning: ((?:at \d+ points a second a |light is drawn |lit holds ).*)/g)].map((m) => m[1]);
}

// Sets a number field on the page as a user would, and waits for the
// show's findings to be worked out again.
async function setField(page, id, value) {
  await page.evaluate(([field, text]) => {
    const input = document.getElementById(field);
    input.value = text;
    input.dispatchEvent(new Event('change'));
  }, [id, String(value)]);
  await page.waitForSelector('body[data-findings="done"]');
}

// The same in either browser: for other K and R set on the page, the
// page's own model gives each frame the findings ilda2svg gives it, and the
// show the scanner findings ilda2html gives it at those K and R, worked out
// in a worker; the frame shown gets its figures.
export async function checkRecomputedFindings(page, folder, files) {
  const settings = [[20000, 12000], [60000, 90000], [30000, 30000]];
  for (const file of files) {
    const pagePath = makePage(folder, file, `again-${path.basename(file)}`, ['--scanner', '30000']);
    await page.goto(`file://${pagePath}#frame=1`);
    await page.waitForSelector('body[data-ready="true"]');
    const frames = await page.evaluate(() => JSON.parse(document.getElementById('show').textContent).frames);
    for (const [rate, rating] of settings) {
      await setField(page, 'scanner-rate', rating);
      await setField(page, 'scan-rate', rate);
      const where = `${path.basename(file)} at R ${rate} K ${rating}`;
      for (let frame = 1; frame <= frames; frame += 1) {
        const drawn = spawnSync(process.env.ILDA2SVG_BINARY, ['--scanner', String(rating), '--scan-rate', String(rate), '--frame', String(frame), file]);
        const got = await page.evaluate((index) => window.scannerFrameFindings(index), frame - 1);
        assert.deepEqual(got, scannerWarnings(drawn.stderr), `${where}, frame ${frame}`);
      }
      const made = spawnSync(process.env.ILDA2HTML_BINARY, ['--scanner', String(rating), '--scan-rate', String(rate), '-o', path.join(folder, 'again.html'), file]);
      const listed = await page.evaluate(() => [...document.querySelectorAll('#findings li[data-scanner]')].map((item) => item.textContent.replace(/^warning: /, '')));
      assert.deepEqual(listed, scannerWarnings(made.stderr), `${where}: the show's findings`);
      const state = await page.evaluate(() => [document.body.dataset.findingsWorker, document.getElementById('findings-progress').hidden, document.getElementById('corner-cut').textContent]);
      assert.deepEqual(state.slice(0, 2), ['true', true], `${where}: worked out in a worker`);
      assert.ok(state[2] !== '', `${where}: the frame's corner figure`);
    }
  }
}

// The figures of the frame shown in the scanner view: its own corner cut,
// streak, far light and brightness, each with its place, at once for the
// K and R set.
export async function checkFrameFigures(page, folder) {
  const pagePath = makePage(folder, writeFindingsShow(folder), 'figures', ['--scanner', '30000']);
  await page.goto(`file://${pagePath}#frame=1`);
  await page.waitForSelector('body[data-ready="true"]');
  const figures = () => page.evaluate(() => ['corner-cut', 'streak', 'far-light', 'brightness'].map((id) => document.getElementById(id).textContent));
  const corners = await figures();
  assert.match(corners[0], /^up to \d+ units at \(-?\d+, -?\d+\); 4 of 4 beyond 64$/);
  assert.equal(corners[1], 'no blanked jumps');
  assert.match(corners[2], /^up to \d+ units at \(-?\d+, -?\d+\), in 4 holds$/);
  assert.match(corners[3], /^the faintest straight hold 1\.0 times fainter than the median at \(-?\d+, -?\d+\)$/);
  await page.evaluate(() => document.getElementById('next').click());
  const jumps = await figures();
  assert.match(jumps[1], /^up to \d+ units at \(-?\d+, 0\); 2 of 2 beyond 64$/);
  await page.evaluate(() => document.getElementById('next').click());
  const uneven = await figures();
  assert.match(uneven[3], /^the faintest straight hold \d+\.\d times fainter than the median at \(-?\d+, 0\); \d+ more than 2 times$/);
  await page.evaluate(() => document.getElementById('next').click());
  const oneMove = await figures();
  assert.match(oneMove[3], /^the faintest straight hold \d+\.\d times fainter than the median at \(15000, 0\); \d+ more than 2 times$/);
  await page.evaluate(() => document.getElementById('next').click());
  const zigzag = await figures();
  assert.match(zigzag[3], /^the faintest straight hold 1\.\d times fainter than the median at \(-?\d+, -?\d+\)$/);
  // While the show plays, the frames that follow wait for it to pause.
  await page.evaluate(() => new Promise((played) => {
    const counter = () => document.getElementById('counter').textContent;
    const shown = counter();
    document.getElementById('play').click();
    const look = () => (counter() !== shown ? played() : requestAnimationFrame(look));
    look();
  }));
  assert.deepEqual(await figures(), Array(4).fill('when the show pauses'));
  await page.evaluate(() => document.getElementById('play').click());
  assert.match((await figures())[0], /^(?:up to \d+ units|no corners)/);
  // A faster scanner cuts less, at once.
  await page.evaluate(() => document.getElementById('first').click());
  const cut = (text) => Number(/^up to (\d+)/.exec(text)[1]);
  await setField(page, 'scanner-rate', 90000);
  assert.ok(cut((await figures())[0]) < cut(corners[0]), 'a faster scanner cuts less');
  // The ideal view has no scanner figures.
  await page.evaluate(() => { document.getElementById('view-ideal').click(); });
  assert.equal(await page.evaluate(() => document.getElementById('corner-cut').hidden), true);
}

// The flag example's worst corner, magnified in the picture's top right
// corner as ilda2svg draws it at the program's K and R: its lower edge from
// the corner on, 8 times as far out from the inset's middle, and dark
// beneath it; another at another K, framed where the page says; none in
// the ideal view.
export async function checkInset(page, pagePath) {
  await page.goto(`file://${pagePath}#frame=1`);
  await page.waitForSelector('body[data-ready="true"]');
  const edge = () => page.evaluate(canvasColourNear, [30000, 22937, 3]);
  const red = [255, 16, 0];
  assert.ok(near(await edge(), red), `the magnified edge: ${await edge()}`);
  assert.ok(dark(await page.evaluate(canvasColourNear, [30000, 18000, 2])), 'dark beneath it');
  assert.ok(!dark(await page.evaluate(canvasColourNear, [13106, 20000, 1])), 'the inset framed');
  await setField(page, 'scanner-rate', 12000);
  const inset = await page.evaluate(() => window.scannerInsetOf(0));
  assert.ok(inset !== null, 'an inset at another K');
  const [left, bottom, , top] = inset.box;
  assert.ok(!dark(await page.evaluate(canvasColourNear, [left, (bottom + top) / 2, 1])), `framed at another K: ${JSON.stringify(inset)}`);
  await setField(page, 'scanner-rate', 30000);
  assert.ok(near(await edge(), red), 'back at the program\'s');
  await page.evaluate(() => document.getElementById('view-ideal').click());
  assert.ok(dark(await edge()), 'none in the ideal view');
}

// A frame lit in three corners of the picture, by three small squares
// whose corners a scanner cuts, the bottom left corner left empty; and one
// of two such squares at the top, a line 3,500 units long in the bottom
// right corner and a long dwell in the bottom left, whose dot, 4,800 units
// across, is more light than the line.
export function writeThreeCornersShow(folder) {
  const lit = (x, y) => ({ x, y, z: 0, blanking: false, r: 255, g: 255, b: 255 });
  const squareAt = ([cx, cy]) => [[-2000, -2000], [2000, -2000], [2000, 2000], [-2000, 2000]].map(([x, y]) => lit(cx + x, cy + y));
  const squares = (middles) => middles.flatMap((middle) => {
    const square = squareAt(middle);
    return [{ ...square[0], blanking: true }, ...square, square[0]];
  });
  const dot = [
    ...squares([[26000, 26000], [-26000, 26000]]),
    { ...lit(20000, -26000), blanking: true }, lit(23500, -26000),
    { ...lit(-26000, -26000), blanking: true }, ...Array.from({ length: 220 }, () => lit(-26000, -26000)),
  ];
  const file = path.join(folder, 'three-corners.ild');
  fs.writeFileSync(file, ildaBytes([
    { type: 5, name: 'corners', company: 'tests', points: squares([[26000, 26000], [-26000, 26000], [26000, -26000]]) },
    { type: 5, name: 'dot', company: 'tests', points: dot },
  ]));
  return file;
}

// The inset of an ilda2svg scanner picture: the corner it stands in, the
// place it shows, its box and its label; null for a picture with none.
function svgInset(svg) {
  const group = svg.indexOf('<g class="inset">');
  if (group === -1) return null;
  const [, x, y, width, height] = /<rect x="(-?\d+)" y="(-?\d+)" width="(\d+)" height="(\d+)"/.exec(svg.slice(group)).map(Number);
  const place = /scale\(8 -8\) translate\((-?\d+) (-?\d+)\)/.exec(svg).slice(1).map((v) => 0 - Number(v));
  return {
    corner: /The inset in the ([a-z]+ [a-z]+) corner/.exec(svg)[1],
    place,
    box: [x, -y - height, x + width, -y],
    label: /<text class="inset-label"[^>]*>([^<]*)/.exec(svg)[1].replace('&#215;', '\u00D7'),
  };
}

// The same in either browser: for other K and R set on the page, each
// frame's inset, its corner, place and label, is the one ilda2svg draws at
// those K and R: while the show's findings are worked out (from the frame
// shown alone) and once they are (from the show's).
export async function checkInsetsElsewhere(page, folder, files) {
  const settings = [[20000, 12000], [60000, 90000], [12000, 30000], [5000, 200000]];
  for (const file of files) {
    const pagePath = makePage(folder, file, `inset-${path.basename(file)}`, ['--scanner', '30000']);
    await page.goto(`file://${pagePath}#frame=1`);
    await page.waitForSelector('body[data-ready="true"]');
    const { frames, scanner: { inset: { corners } } } = await page.evaluate(() => JSON.parse(document.getElementById('show').textContent));
    let drawn = 0;
    for (const [rate, rating] of settings) {
      const where = `${path.basename(file)} at R ${rate} K ${rating}`;
      const wanted = [];
      for (let frame = 1; frame <= frames; frame += 1) {
        const run = spawnSync(process.env.ILDA2SVG_BINARY, ['--scanner', String(rating), '--scan-rate', String(rate), '--frame', String(frame), file]);
        assert.equal(run.status, 0, `ilda2svg: ${run.stderr}`);
        wanted.push(svgInset(run.stdout.toString()));
      }
      await setField(page, 'scanner-rate', rating);
      // Set, and asked at once: before any of the show's findings are back.
      const first = await page.evaluate((text) => {
        const input = document.getElementById('scan-rate');
        input.value = text;
        input.dispatchEvent(new Event('change'));
        return [window.scannerInsetOf(0), document.body.dataset.findings];
      }, String(rate));
      assert.equal(first[1], 'working', `${where}: asked while the show's findings are worked out`);
      const corner = (inset) => inset && { corner: inset.corner, place: inset.place, box: inset.box, label: inset.label };
      assert.deepEqual(corner(first[0]), wanted[0], `${where}: the frame shown`);
      await page.waitForSelector('body[data-findings="done"]');
      for (let frame = 1; frame <= frames; frame += 1) {
        const got = await page.evaluate((index) => window.scannerInsetOf(index), frame - 1);
        assert.deepEqual(corner(got), wanted[frame - 1], `${where}, frame ${frame}`);
        if (got !== null) drawn += 1;
        // A frame lit in three corners has its inset in the fourth; a dot
        // is as much light as it is wide, and the place is not covered.
        if (got !== null && path.basename(file) === 'three-corners.ild') {
          const [left, bottom, right, top] = corners.find(({ name }) => name === 'bottom right').box;
          const [x, y] = got.place;
          const covered = x >= left && x <= right && y >= bottom && y <= top;
          assert.equal(got.corner, frame === 1 || covered ? 'bottom left' : 'bottom right', `${where}, frame ${frame}`);
        }
      }
    }
    assert.ok(drawn > 0, `${path.basename(file)}: some frame has an inset`);
  }
}

// A show for the findings of the scan rate: a frame held still over its
// loop-back, its last 20 points and its first 10 on one spot, one that
// holds the beam still for 40 points, and one of 2,500 points.
export function writeScanRateShow(folder) {
  const lit = (x, y) => ({ x, y, z: 0, blanking: false, r: 255, g: 255, b: 255 });
  const long = Array.from({ length: 2500 }, (_, i) => lit(-20000 + 16 * i, (i % 2) * 3000));
  const spot = (count) => Array.from({ length: count }, () => lit(-7000, 9000));
  const file = path.join(folder, 'rate.ild');
  fs.writeFileSync(file, ildaBytes([
    { type: 5, name: 'loop', company: 'tests', points: [...spot(10), lit(16000, 16000), lit(16000, -16000), ...spot(20)] },
    { type: 5, name: 'held', company: 'tests', points: [...Array.from({ length: 40 }, () => lit(5000, 5000)), lit(-16000, -16000), lit(16000, -16000)] },
    { type: 5, name: 'long', company: 'tests', points: long },
  ]));
  return file;
}

// The same in either browser: at each scan rate set on the page, the
// frames that flicker and those held still are said as ilda2html says them
// at that rate, and the first held links to its frame and rings the spot.
export async function checkScanRateFindings(page, folder) {
  const file = writeScanRateShow(folder);
  const pagePath = makePage(folder, file, 'rate');
  await page.goto(`file://${pagePath}#frame=2`);
  await page.waitForSelector('body[data-ready="true"]');
  const listed = () => page.evaluate(() => [...document.querySelectorAll('#findings li')].map((item) => item.textContent));
  const said = (rate) => {
    const run = spawnSync(process.env.ILDA2HTML_BINARY, ['--scan-rate', String(rate), '-o', path.join(folder, 'rate-again.html'), file]);
    assert.equal(run.status, 0, `ilda2html: ${run.stderr}`);
    return run.stderr.toString().split('\n').filter((line) => line !== '').map((line) => line.slice(`ilda2html: ${file}: `.length));
  };
  const before = await listed();
  assert.deepEqual(before, said(30000), 'the program\'s, as it says them');
  for (const rate of [1000, 29999, 30001, 37500, 37501, 40000, 40001, 200000, 30000]) {
    await setField(page, 'scan-rate', rate);
    assert.deepEqual(await listed(), said(rate), `at ${rate} points a second`);
  }
  await setField(page, 'scan-rate', 1000);
  assert.ok((await listed()).some((text) => /^warning: 3 frames hold the beam still/.test(text)), 'more frames held at a slower rate');
  const link = await page.evaluate(() => {
    const found = [...document.querySelectorAll('#findings a')].find((a) => /hold the beam still/.test(a.textContent));
    found.click();
    return [found.getAttribute('href'), document.getElementById('counter').textContent];
  });
  assert.deepEqual(link, ['#frame=1', 'frame 1 of 3'], 'the held frame, shown');
  const orange = (got) => got[0] > 200 && got[1] > 100 && got[1] < 180 && got[2] < 110;
  const radius = await page.evaluate(() => JSON.parse(document.getElementById('show').textContent).stillBeam.ring.radius * 1.5);
  const ring = await page.evaluate(canvasColourNear, [-7000 - radius, 9000, 2]);
  assert.ok(orange(ring), `its spot ringed: ${ring}`);
  // The frames that flicker link to the first of them.
  await setField(page, 'scan-rate', 30000);
  const flicker = await page.evaluate(() => {
    const found = [...document.querySelectorAll('#findings a')].find((a) => /redrawn fewer than/.test(a.textContent));
    found.click();
    return [found.getAttribute('href'), document.getElementById('counter').textContent];
  });
  assert.deepEqual(flicker, ['#frame=3', 'frame 3 of 3'], 'the frame that flickers, shown');
}
