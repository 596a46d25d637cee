// Opens pages made by the built ilda2html in Debian's Chromium, driven by
// playwright-core, and looks at what they draw and how they play.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(path.join(process.env.NODE_MODULES_AT, 'package.json'));
const { chromium } = require('playwright-core');
const { toByteArray } = require('@laser-dac/ilda-writer');

const binary = process.env.ILDA2HTML_BINARY;
const examples = process.env.POINTS2ILDA_EXAMPLES;
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'ilda2html-player-'));
let browser;

before(async () => {
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM, args: ['--no-sandbox'] });
});
after(async () => {
  await browser.close();
  fs.rmSync(folder, { recursive: true, force: true });
});

function makePage(ildaPath, name, args = []) {
  const out = path.join(folder, `${name}.html`);
  const run = spawnSync(binary, [...args, '-o', out, ildaPath]);
  assert.equal(run.status, 0, `ilda2html: ${run.stderr}`);
  return out;
}

// A show written by an independent ILDA writer: a palette, then frames in
// formats 0, 1, 4 and 5, each a line on one side of a square, reached by a
// blanked move from the middle.
function writeShow() {
  const side = (a, b, extra) => [
    { x: 0, y: 0, z: 0, blanking: true, ...extra },
    { x: a[0], y: a[1], z: 0, blanking: true, ...extra },
    { x: b[0], y: b[1], z: 0, blanking: false, ...extra },
    { x: b[0], y: b[1], z: 0, blanking: true, ...extra },
  ];
  const sections = [
    { type: 2, name: 'colours', company: 'tests', points: [], colors: [{ r: 0, g: 255, b: 0 }] },
    { type: 0, name: 'top', company: 'tests', points: side([-16000, 16000], [16000, 16000], { color: 0 }) },
    { type: 1, name: 'left', company: 'tests', points: side([-16000, -16000], [-16000, 16000], { color: 0 }) },
    { type: 4, name: 'bottom', company: 'tests', points: side([-16000, -16000], [16000, -16000], { r: 0, g: 0, b: 255 }) },
    { type: 5, name: 'right', company: 'tests', points: side([16000, -16000], [16000, 16000], { r: 255, g: 128, b: 0 }) },
  ];
  const file = path.join(folder, 'show.ild');
  fs.writeFileSync(file, Buffer.from(toByteArray(sections)));
  return file;
}

// Opens a page as a user would, and keeps every request and console line.
async function open(pagePath, hash = '') {
  const page = await browser.newPage();
  const requests = [];
  const logs = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push(String(error)));
  const url = `file://${pagePath}${hash}`;
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  return { page, requests, logs, url };
}

// The colour the canvas shows where the frame has (x, y).
async function pixelAt(page, x, y) {
  return page.evaluate(([fx, fy]) => {
    const canvas = document.getElementById('picture');
    const px = Math.round(((fx + 32768) / 65536) * canvas.width);
    const py = Math.round(((32768 - fy) / 65536) * canvas.height);
    // Read through a canvas of the test's own, so that the page's is never
    // read back (Chromium would say so on the console).
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const reader = copy.getContext('2d', { willReadFrequently: true });
    reader.drawImage(canvas, 0, 0);
    const [r, g, b] = reader.getImageData(px, py, 1, 1).data;
    return [r, g, b];
  }, [x, y]);
}

const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) < 48);
const dark = (got) => got.every((v) => v < 40);

test('the examples draw their light, and nothing is fetched or logged', async () => {
  const { page, requests, logs, url } = await open(makePage(path.join(examples, 'square.ild'), 'square'));
  // Colour index 1 of the default palette, on the square's edges.
  for (const [x, y] of [[-16000, 0], [0, 16000], [16000, 0], [0, -16000]]) {
    assert.ok(near(await pixelAt(page, x, y), [255, 16, 0]), `lit at ${x} ${y}: ${await pixelAt(page, x, y)}`);
  }
  for (const [x, y] of [[0, 0], [-30000, 30000], [8000, 8000]]) {
    assert.ok(dark(await pixelAt(page, x, y)), `dark at ${x} ${y}`);
  }
  assert.deepEqual(requests, [url], 'only the page itself is loaded');
  assert.deepEqual(logs, [], 'nothing on the console');
  assert.match(await page.textContent('#findings'), /no closing header/);
  await page.close();
});

test('every format draws, with its palette and true colours', async () => {
  const show = makePage(writeShow(), 'show');
  const { page, logs } = await open(show, '#frame=1');
  const sides = [
    { at: [0, 16000], colour: [0, 255, 0] },
    { at: [-16000, 0], colour: [0, 255, 0] },
    { at: [0, -16000], colour: [0, 0, 255] },
    { at: [16000, 0], colour: [255, 128, 0] },
  ];
  for (let k = 0; k < sides.length; k += 1) {
    if (k > 0) await page.keyboard.press('ArrowRight');
    assert.equal(await page.textContent('#counter'), `frame ${k + 1} of 4`);
    const lit = await pixelAt(page, ...sides[k].at);
    assert.ok(near(lit, sides[k].colour), `frame ${k + 1} lit: ${lit}`);
    // The blanked move from the middle is faint, never lit.
    const blanked = await pixelAt(page, ...sides[k].at.map((v) => v / 2));
    assert.ok(blanked.every((v) => v < 130), `frame ${k + 1} blanked: ${blanked}`);
    for (const other of sides.filter((_, i) => i !== k)) {
      assert.ok(dark(await pixelAt(page, ...other.at)), `frame ${k + 1} is the only one drawn`);
    }
  }
  assert.deepEqual(logs, []);
  await page.close();
});

test('keys, buttons and the slider change the frame and the address', async () => {
  const { page } = await open(makePage(writeShow(), 'keys'), '#frame=2');
  const where = async () => [await page.textContent('#counter'), new URL(page.url()).hash];
  assert.deepEqual(await where(), ['frame 2 of 4', '#frame=2'], 'opened paused at frame 2');
  await page.keyboard.press('End');
  assert.deepEqual(await where(), ['frame 4 of 4', '#frame=4']);
  await page.keyboard.press('Home');
  assert.deepEqual(await where(), ['frame 1 of 4', '#frame=1']);
  await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await where(), ['frame 4 of 4', '#frame=4'], 'stepping back from the first wraps');
  await page.locator('#slider').fill('3');
  assert.deepEqual(await where(), ['frame 3 of 4', '#frame=3']);
  await page.click('#previous');
  assert.deepEqual(await where(), ['frame 2 of 4', '#frame=2']);
  assert.equal(await page.textContent('#name'), 'left');
  await page.close();
});

test('playing advances the frames, and Space pauses', async () => {
  const { page } = await open(makePage(writeShow(), 'play'));
  assert.equal(await page.textContent('#play'), 'Pause', 'a show plays when opened');
  const seen = new Set();
  for (let i = 0; i < 20 && seen.size < 3; i += 1) {
    seen.add(await page.textContent('#counter'));
    await page.waitForTimeout(25);
  }
  assert.ok(seen.size >= 3, `frames shown: ${[...seen]}`);
  await page.keyboard.press(' ');
  const paused = await page.textContent('#counter');
  await page.waitForTimeout(200);
  assert.equal(await page.textContent('#counter'), paused);
  assert.match(new URL(page.url()).hash, /^#frame=\d$/);
  await page.close();
});

test('a frame too long to scan is marked as flickering', async () => {
  const points = Array.from({ length: 100 }, (_, i) => ({ x: i * 100, y: 0, z: 0, blanking: false, color: 1 }));
  const file = path.join(folder, 'long.ild');
  fs.writeFileSync(file, Buffer.from(toByteArray([{ type: 0, name: 'long', company: 'tests', points }])));
  const { page } = await open(makePage(file, 'long', ['--scan-rate', '1000']));
  assert.equal(await page.textContent('#redraws'), '10.0 times a second: it flickers');
  assert.equal(await page.getAttribute('#redraws', 'class'), 'flickers');
  await page.fill('#scan-rate', '30000');
  await page.press('#scan-rate', 'Enter');
  assert.equal(await page.textContent('#redraws'), '300 times a second');
  await page.close();
});

// The pictures of ilda2svg add light in a browser as they do in librsvg:
// red over green is yellow where two lit moves cross.
test('an ilda2svg picture adds light in the browser too', async () => {
  const crossing = path.join(folder, 'crossing.ild');
  fs.writeFileSync(crossing, Buffer.from(toByteArray([{
    type: 4,
    name: 'cross',
    company: 'tests',
    points: [
      { x: -20000, y: 0, z: 0, blanking: true, r: 0, g: 0, b: 0 },
      { x: 20000, y: 0, z: 0, blanking: false, r: 255, g: 0, b: 0 },
      { x: 0, y: -20000, z: 0, blanking: true, r: 0, g: 0, b: 0 },
      { x: 0, y: 20000, z: 0, blanking: false, r: 0, g: 255, b: 0 },
    ],
  }])));
  const drawn = spawnSync(process.env.ILDA2SVG_BINARY, [crossing]);
  assert.equal(drawn.status, 0, `ilda2svg: ${drawn.stderr}`);
  const svg = path.join(folder, 'crossing.svg');
  fs.writeFileSync(svg, drawn.stdout);
  const page = await browser.newPage({ viewport: { width: 512, height: 512 } });
  await page.goto(`file://${svg}`);
  const shot = await page.screenshot({ clip: { x: 0, y: 0, width: 512, height: 512 } });
  const pixels = await page.evaluate(async (base64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    // The document is the SVG picture itself: a canvas of no document's.
    const context = new OffscreenCanvas(512, 512).getContext('2d', { willReadFrequently: true });
    context.drawImage(image, 0, 0);
    const at = (x, y) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)];
    return { crossing: at(256, 256), red: at(360, 256), green: at(256, 150) };
  }, shot.toString('base64'));
  assert.ok(near(pixels.crossing, [255, 255, 0]), `where they cross: ${pixels.crossing}`);
  assert.ok(near(pixels.red, [255, 0, 0]), `red: ${pixels.red}`);
  assert.ok(near(pixels.green, [0, 255, 0]), `green: ${pixels.green}`);
  await page.close();
});

// Frames for the scanner model, written by the independent writer.
function writeFrame(name, points) {
  const file = path.join(folder, `${name}.ild`);
  fs.writeFileSync(file, Buffer.from(toByteArray([{ type: 5, name, company: 'tests', points: points.map(([x, y, lit = true]) => ({ x, y, z: 0, blanking: !lit, r: 255, g: 255, b: 255 })) }])));
  return file;
}

const square = [[-16000, -16000], [16000, -16000], [16000, 16000], [-16000, 16000]];
const jump = [[-20000, -20000, false], [-20000, 0], [-20000, 20000], [20000, 20000, false], [20000, 0], [20000, -20000]];

// Where each hold begins, as ilda2svg --scanner --points marks it.
function programHoldStarts(file, rate, rating) {
  const drawn = spawnSync(process.env.ILDA2SVG_BINARY, ['--scanner', String(rating), '--scan-rate', String(rate), '--points', file]);
  assert.equal(drawn.status, 0, `ilda2svg: ${drawn.stderr}`);
  const d = /class="hold-starts"[^>]* d="([^"]*)"/.exec(drawn.stdout.toString())[1];
  return [...d.matchAll(/M(-?\d+)[ ]?(-?\d+)h0/g)].map((m) => [Number(m[1]), Number(m[2])]);
}

// The page's script works the model out itself, so that K and R can be
// changed there: its paths are the program's, on a table of frames, K and R.
test('the page works out the scanner paths that the program does', async () => {
  const frames = {
    square: writeFrame('model-square', square),
    jump: writeFrame('model-jump', jump),
    star: path.join(examples, 'star.ild'),
    circle: path.join(examples, 'circle.ild'),
    cube: path.join(examples, 'cube.ild'),
  };
  const rates = [[30000, 30000], [30000, 12000], [12000, 60000], [200000, 1000], [1000, 200000]];
  for (const [name, file] of Object.entries(frames)) {
    const { page, logs } = await open(makePage(file, `model-${name}`, ['--scanner', '30000']), '#frame=1');
    for (const [rate, rating] of rates) {
      const want = programHoldStarts(file, rate, rating);
      const got = await page.evaluate(([r, k]) => window.scannerHoldStarts(0, r, k), [rate, rating]);
      assert.equal(got.length, 4 * want.length, `${name} at ${rate} ${rating}`);
      want.forEach(([x, y], i) => {
        assert.ok(Math.abs(got[4 * i] - x) <= 0.5 + 1e-6 && Math.abs(got[4 * i + 1] - y) <= 0.5 + 1e-6,
          `${name} at R ${rate} K ${rating}, hold ${i}: page ${got[4 * i]} ${got[4 * i + 1]}, program ${x} ${y}`);
      });
    }
    assert.deepEqual(logs, []);
    await page.close();
  }
});

test('a page for a scanner opens in its view, switches to the ideal one, and redraws for another K', async () => {
  const file = writeFrame('view-square', square);
  const { page, logs } = await open(makePage(file, 'view-square', ['--scanner', '30000']));
  assert.equal(await page.isVisible('#scanner-controls'), true);
  assert.equal(await page.isChecked('#view-scanner'), true, 'the scanner view first');
  const corner = async () => pixelAt(page, 16000, 16000);
  assert.ok(dark(await corner()), `the scanner cuts the corner: ${await corner()}`);
  await page.check('#view-ideal');
  assert.ok(near(await corner(), [255, 255, 255]), `the ideal corner: ${await corner()}`);
  await page.keyboard.press('s');
  assert.equal(await page.isChecked('#view-scanner'), true, 'S switches back');
  assert.ok(dark(await corner()));
  await page.fill('#scanner-rate', '200000');
  await page.press('#scanner-rate', 'Enter');
  assert.ok(near(await corner(), [255, 255, 255]), `a fast scanner reaches it: ${await corner()}`);
  await page.fill('#scanner-rate', '30000');
  await page.press('#scanner-rate', 'Enter');
  await page.fill('#scan-rate', '3000');
  await page.press('#scan-rate', 'Enter');
  assert.ok(near(await corner(), [255, 255, 255]), `so does a slow scan: ${await corner()}`);
  assert.match(await page.textContent('#findings'), /a 30K scanner cuts 4 corners/);
  assert.deepEqual(logs, []);
  await page.close();
  const ideal = await open(makePage(file, 'view-ideal'));
  assert.equal(await ideal.page.isVisible('#scanner-controls'), false, 'no scanner, no switch');
  assert.ok(near(await pixelAt(ideal.page, 16000, 16000), [255, 255, 255]));
  await ideal.page.close();
});

// The scanner picture of ilda2svg in the browser, as in librsvg: no light at
// a four-point square's corners, light inside them.
test('an ilda2svg scanner picture cuts the corners in the browser too', async () => {
  const file = writeFrame('svg-square', square);
  const drawn = spawnSync(process.env.ILDA2SVG_BINARY, ['--scanner', '30000', file]);
  assert.equal(drawn.status, 0, `ilda2svg: ${drawn.stderr}`);
  const svg = path.join(folder, 'svg-square.svg');
  fs.writeFileSync(svg, drawn.stdout);
  const page = await browser.newPage({ viewport: { width: 512, height: 512 } });
  await page.goto(`file://${svg}`);
  const shot = await page.screenshot({ clip: { x: 0, y: 0, width: 512, height: 512 } });
  const pixels = await page.evaluate(async (base64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    const context = new OffscreenCanvas(512, 512).getContext('2d', { willReadFrequently: true });
    context.drawImage(image, 0, 0);
    const at = (x, y) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)];
    // The corner at (16000, 16000), and the diagonal from it to the middle.
    const column = (x) => Math.floor((x + 32768) / 128);
    const row = (y) => Math.floor((32767 - y) / 128);
    const inside = [];
    for (let k = 1; k < 32; k += 1) {
      for (const dx of [-1, 0, 1]) {
        for (const dy of [-1, 0, 1]) inside.push(Math.max(...at(column(16000 * (32 - k) / 32) + dx, row(16000 * (32 - k) / 32) + dy)));
      }
    }
    return { corner: at(column(16000), row(16000)), inside: Math.max(...inside) };
  }, shot.toString('base64'));
  assert.ok(dark(pixels.corner), `the corner: ${pixels.corner}`);
  assert.ok(pixels.inside > 200, `inside it: ${pixels.inside}`);
  await page.close();
});
