// Opens pages made by the built ilda2html in Debian's Chromium, driven by
// playwright-core, and looks at what they draw and how they play.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  makePage as makePageIn, ildaBytes, sides, writeShow as writeShowIn, middleOf, onBlankedMove,
  canvasColourNear, near, dark, faint, writeNamedShow, checkNamesAndScannerView, writeCornerShow, checkFindingLinks,
  writeFindingsShow, checkRecomputedFindings, checkFrameFigures, checkInset, writeThreeCornersShow,
  checkInsetsElsewhere, checkScanRateFindings,
} from './pageFixtures.mjs';

const require = createRequire(path.join(process.env.NODE_MODULES_AT, 'package.json'));
const { chromium } = require('playwright-core');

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

const makePage = (ildaPath, name, args) => makePageIn(folder, ildaPath, name, args);
const writeShow = () => writeShowIn(folder);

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

// The colour the canvas shows where the frame has (x, y), or the brightest
// within reach pixels.
const pixelAt = (page, x, y, reach = 0) => page.evaluate(canvasColourNear, [x, y, reach]);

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
  for (let k = 0; k < sides.length; k += 1) {
    if (k > 0) await page.keyboard.press('ArrowRight');
    assert.equal(await page.textContent('#counter'), `frame ${k + 1} of 4`);
    const lit = await pixelAt(page, ...middleOf(sides[k]));
    assert.ok(near(lit, sides[k].colour), `frame ${k + 1} lit: ${lit}`);
    // The blanked move from the middle is shown, faint, never lit.
    const blanked = await pixelAt(page, ...onBlankedMove(sides[k]), 2);
    assert.ok(faint(blanked), `frame ${k + 1} blanked: ${blanked}`);
    for (const other of sides.filter((_, i) => i !== k)) {
      assert.ok(dark(await pixelAt(page, ...middleOf(other))), `frame ${k + 1} is the only one drawn`);
    }
  }
  await page.keyboard.press('b');
  assert.ok(dark(await pixelAt(page, ...onBlankedMove(sides[3]), 2)), 'B hides the blanked moves');
  assert.deepEqual(logs, []);
  await page.close();
});

test('keys, buttons and the slider change the frame and the address', async () => {
  const pagePath = makePage(writeShow(), 'keys');
  const { page } = await open(pagePath, '#frame=2');
  const where = async () => [await page.textContent('#counter'), new URL(page.url()).hash, await page.textContent('#lit')];
  assert.deepEqual(await where(), ['frame 2 of 4', '#frame=2', '1'], 'opened paused at frame 2');
  await page.keyboard.press('End');
  assert.deepEqual(await where(), ['frame 4 of 4', '#frame=4', '2']);
  await page.keyboard.press('Home');
  assert.deepEqual(await where(), ['frame 1 of 4', '#frame=1', '1'], 'of 4 points, 1 is lit');
  await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await where(), ['frame 4 of 4', '#frame=4', '2'], 'stepping back from the first wraps');
  await page.locator('#slider').fill('3');
  assert.deepEqual(await where(), ['frame 3 of 4', '#frame=3', '1']);
  await page.click('#previous');
  assert.deepEqual(await where(), ['frame 2 of 4', '#frame=2', '1']);
  assert.equal(await page.textContent('#name'), 'left');
  await page.close();
  const past = await open(pagePath, '#frame=9');
  assert.equal(await past.page.textContent('#counter'), 'frame 4 of 4', 'past the last frame is the last');
  await past.page.close();
});

// On the page's clock, stopped and moved on by the test: at 2 frames a
// second a frame stays half a second, at 1 a whole second.
test('the frames a second set how long a frame is shown', async () => {
  const page = await browser.newPage();
  const start = new Date('2030-01-01T00:00:00Z').getTime();
  await page.clock.install({ time: start });
  await page.goto(`file://${makePage(writeShow(), 'fps', ['--fps', '2'])}#frame=1`);
  await page.waitForSelector('body[data-ready="true"]');
  await page.clock.pauseAt(start + 60000);
  const counter = () => page.textContent('#counter');
  await page.keyboard.press(' ');
  assert.equal(await counter(), 'frame 1 of 4');
  await page.clock.runFor(400);
  assert.equal(await counter(), 'frame 1 of 4');
  await page.clock.runFor(200);
  assert.equal(await counter(), 'frame 2 of 4');
  await page.fill('#fps', '1');
  await page.press('#fps', 'Enter');
  await page.clock.runFor(800);
  assert.equal(await counter(), 'frame 2 of 4');
  await page.clock.runFor(300);
  assert.equal(await counter(), 'frame 3 of 4');
  await page.close();
});

// The loop-back follows the rule of every move: back to a blanked black
// first point it is a blanked move; lit, its red adds to the green line it
// retraces, yellow in its dashes (2,048 long, gaps of 768, from the last
// point) and green between them.
test('the loop-back is shown by the rule of every move', async () => {
  const file = path.join(folder, 'loop-backs.ild');
  fs.writeFileSync(file, ildaBytes([
    {
      type: 5,
      name: 'blanked',
      company: 'tests',
      points: [
        { x: -20000, y: -20000, z: 0, blanking: true, r: 0, g: 0, b: 0 },
        { x: 20000, y: -20000, z: 0, blanking: false, r: 255, g: 0, b: 0 },
        { x: 20000, y: 20000, z: 0, blanking: true, r: 255, g: 0, b: 0 },
      ],
    },
    {
      type: 5,
      name: 'lit',
      company: 'tests',
      points: [
        { x: -20000, y: 0, z: 0, blanking: false, r: 255, g: 0, b: 0 },
        { x: 20000, y: 0, z: 0, blanking: false, r: 0, g: 255, b: 0 },
      ],
    },
  ]));
  const { page, logs } = await open(makePage(file, 'loop-backs'), '#frame=1');
  const inThirdDash = 20000 - Math.round((2816 * 3 + 1024) / Math.SQRT2);
  const back = await pixelAt(page, inThirdDash, inThirdDash, 2);
  assert.ok(faint(back), `the blanked loop-back: ${back}`);
  assert.equal(await page.textContent('#lit'), '1');
  await page.keyboard.press('ArrowRight');
  const dash = await pixelAt(page, 20000 - 1024, 0);
  const gap = await pixelAt(page, 20000 - 2048 - 384, 0);
  assert.ok(near(dash, [255, 255, 0]), `in a dash: ${dash}`);
  assert.ok(near(gap, [0, 255, 0]), `between dashes: ${gap}`);
  assert.deepEqual(logs, []);
  await page.close();
});

// Blocks of frame data decoded as their frames are shown: three frames of
// 65,535 points fill more than one, and 4,100 frames more than one block
// of the index.
test('a page of large frames and one of many frames play', async () => {
  const line = (y, colour) => Array.from({ length: 65535 }, (_, i) => ({ x: i - 32768, y, z: 0, blanking: false, ...colour }));
  const large = path.join(folder, 'large.ild');
  fs.writeFileSync(large, ildaBytes([
    { type: 5, name: 'one', company: 'tests', points: line(-10000, { r: 255, g: 0, b: 0 }) },
    { type: 5, name: 'two', company: 'tests', points: line(0, { r: 0, g: 255, b: 0 }) },
    { type: 5, name: 'three', company: 'tests', points: line(10000, { r: 0, g: 0, b: 255 }) },
  ]));
  const { page, logs } = await open(makePage(large, 'large'), '#frame=3');
  assert.ok(near(await pixelAt(page, 0, 10000), [0, 0, 255]), 'the third frame, in the second block');
  await page.keyboard.press('Home');
  assert.ok(near(await pixelAt(page, 0, -10000), [255, 0, 0]), 'the first frame, in the first block');
  assert.ok(dark(await pixelAt(page, 0, 10000)));
  assert.deepEqual(logs, []);
  await page.close();
  const many = path.join(folder, 'many.ild');
  fs.writeFileSync(many, ildaBytes(Array.from({ length: 4100 }, (_, f) => ({
    type: 1, name: `f${f}`, company: 'tests', points: [{ x: -30000 + f * 14, y: 0, blanking: false, color: 1 }],
  }))));
  const opened = await open(makePage(many, 'many'), '#frame=4099');
  assert.equal(await opened.page.textContent('#counter'), 'frame 4099 of 4100');
  assert.equal(await opened.page.textContent('#name'), 'f4098');
  assert.ok(near(await pixelAt(opened.page, -30000 + 4098 * 14, 0), [255, 16, 0]), 'its dot');
  assert.deepEqual(opened.logs, []);
  await opened.page.close();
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
  fs.writeFileSync(file, ildaBytes([{ type: 0, name: 'long', company: 'tests', points }]));
  const { page } = await open(makePage(file, 'long', ['--scan-rate', '1000']));
  assert.equal(await page.textContent('#redraws'), '10.0 times a second: it flickers');
  assert.equal(await page.getAttribute('#redraws', 'class'), 'flickers');
  const flickering = /1 frame is redrawn fewer than 15 times a second at 1000 points a second/;
  assert.match(await page.textContent('#findings'), flickering);
  assert.doesNotMatch(await page.textContent('#findings'), /\(at 1000 points a second\)/);
  await page.fill('#scan-rate', '30000');
  await page.press('#scan-rate', 'Enter');
  assert.equal(await page.textContent('#redraws'), '300 times a second');
  // The show's finding follows the scan rate set.
  assert.doesNotMatch(await page.textContent('#findings'), /redrawn fewer than/);
  await page.fill('#scan-rate', '1400');
  await page.press('#scan-rate', 'Enter');
  assert.match(await page.textContent('#findings'), /1 frame is redrawn fewer than 15 times a second at 1400 points a second, so it flickers; keep a frame under 93 points/);
  await page.close();
});

// The pictures of ilda2svg add light in a browser as they do in librsvg:
// red over green is yellow where two lit moves cross.
test('an ilda2svg picture adds light in the browser too', async () => {
  const crossing = path.join(folder, 'crossing.ild');
  fs.writeFileSync(crossing, ildaBytes([{
    type: 4,
    name: 'cross',
    company: 'tests',
    points: [
      { x: -20000, y: 0, z: 0, blanking: true, r: 0, g: 0, b: 0 },
      { x: 20000, y: 0, z: 0, blanking: false, r: 255, g: 0, b: 0 },
      { x: 0, y: -20000, z: 0, blanking: true, r: 0, g: 0, b: 0 },
      { x: 0, y: 20000, z: 0, blanking: false, r: 0, g: 255, b: 0 },
    ],
  }]));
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

// Where the beam is held still: the runs come from ilda2html, and the page
// applies the 1 ms limit at the scan rate set on it, in the frame's details
// and as a ring of white dashes around the spot.
test('a spot where the beam is held still is marked, at the scan rate of the page', async () => {
  const lit = (x, y) => ({ x, y, z: 0, blanking: false, color: 1 });
  const dark = (x, y) => ({ x, y, z: 0, blanking: true, color: 1 });
  const file = path.join(folder, 'held.ild');
  fs.writeFileSync(file, ildaBytes([
    { type: 0, name: 'held', company: 'tests', points: [...Array.from({ length: 40 }, () => lit(5000, 5000)), lit(-16000, -16000), lit(16000, -16000)] },
    { type: 0, name: 'dot', company: 'tests', points: [dark(-9000, 0), lit(7000, 9000), dark(9000, 0)] },
  ]));
  const { page, logs } = await open(makePage(file, 'held'), '#frame=1');
  const ringed = async (x, y) => {
    let white = 0;
    for (let step = 0; step < 32; step += 1) {
      const angle = (step * Math.PI) / 16;
      const [r, g, b] = await pixelAt(page, Math.round(x + 3200 * Math.cos(angle)), Math.round(y + 3200 * Math.sin(angle)));
      if (r > 100 && g > 100 && b > 100) white += 1;
    }
    return white;
  };
  const setRate = async (rate) => {
    await page.fill('#scan-rate', String(rate));
    await page.press('#scan-rate', 'Enter');
  };
  assert.equal(await page.textContent('#still'), 'held still: 1.33 ms a scan at (5000, 5000)');
  assert.equal(await page.getAttribute('#still', 'class'), 'held');
  assert.ok((await ringed(5000, 5000)) >= 8, 'ringed at 30000 points a second');
  assert.ok(near(await pixelAt(page, 5000, 5000), [255, 16, 0]), 'the spot itself stays the light');
  await setRate(40000);
  assert.equal(await page.textContent('#still'), 'held still: 1.00 ms a scan at (5000, 5000)');
  await setRate(40001);
  assert.equal(await page.textContent('#still'), 'none held 1 ms or more');
  assert.equal(await page.getAttribute('#still', 'class'), '');
  assert.equal(await ringed(5000, 5000), 0, 'no ring once 40 points last under 1 ms');
  await page.click('#next');
  assert.equal(await page.textContent('#still'), 'all its light on one spot at (7000, 9000)');
  assert.ok((await ringed(7000, 9000)) >= 8, 'one lit point is ringed whatever the rate');
  await setRate(1000);
  assert.equal(await page.textContent('#still'), 'held still: 1.00 ms a scan at (7000, 9000); all its light on one spot at (7000, 9000)');
  const findings = await page.textContent('#findings');
  // The show's findings follow the scan rate set.
  assert.match(findings, /2 frames hold the beam still 1 ms or more of a scan; the first is frame 1: the beam is held still for 40\.00 ms of every scan/);
  assert.match(findings, /frame 2: all the frame's light falls on one spot/);
  assert.deepEqual(logs, [], 'nothing on the console');
});

// Frames for the scanner model, written by the independent writer.
function writeFrame(name, points) {
  const file = path.join(folder, `${name}.ild`);
  fs.writeFileSync(file, ildaBytes([{ type: 5, name, company: 'tests', points: points.map(([x, y, lit = true]) => ({ x, y, z: 0, blanking: !lit, r: 255, g: 255, b: 255 })) }]));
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
      // Each hold's length and shade, as the program's model has them.
      const holds = JSON.parse(spawnSync(process.env.SCANNER_HOLDS_BINARY, [file, String(rate), String(rating)]).stdout.toString());
      const gotHolds = await page.evaluate(([r, k]) => window.scannerHolds(0, r, k), [rate, rating]);
      assert.equal(gotHolds.length, holds.length);
      holds.forEach(([x, y, length, shade], i) => {
        const where = `${name} at R ${rate} K ${rating}, hold ${i}`;
        assert.ok(Math.abs(got[4 * i] - x) <= 1e-6 * (1 + Math.abs(x)) && Math.abs(got[4 * i + 1] - y) <= 1e-6 * (1 + Math.abs(y)), `${where}: start`);
        assert.ok(Math.abs(gotHolds[i][0] - length) <= 1e-6 * (1 + length), `${where}: length ${gotHolds[i][0]}, program ${length}`);
        assert.equal(gotHolds[i][1], shade, `${where}: shade`);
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
  // The findings follow: at 3000 points a second the mirrors reach every corner.
  await page.waitForSelector('body[data-findings="done"]');
  assert.doesNotMatch(await page.textContent('#findings'), /scanner cuts/);
  await page.fill('#scan-rate', '30000');
  await page.press('#scan-rate', 'Enter');
  await page.waitForSelector('body[data-findings="done"]');
  assert.match(await page.textContent('#findings'), /a 30K scanner cuts 4 corners/);
  assert.deepEqual(logs, []);
  await page.close();
  const ideal = await open(makePage(file, 'view-ideal'));
  assert.equal(await ideal.page.isVisible('#scanner-controls'), false, 'no scanner, no switch');
  assert.ok(near(await pixelAt(ideal.page, 16000, 16000), [255, 255, 255]));
  await ideal.page.close();
});

test('the worst place of a frame is magnified in the emptiest corner, in Chromium', async () => {
  const page = await browser.newPage();
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push(String(error)));
  await checkInset(page, makePage(path.join(examples, 'flag.ild'), 'flag-inset', ['--scanner', '30000']));
  assert.deepEqual(logs, []);
  await page.close();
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

test('names as written, and the scanner view that does not turn, in Chromium', async () => {
  const pagePath = makePage(writeNamedShow(folder), 'named', ['--scanner', '30000']);
  const page = await browser.newPage();
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push(String(error)));
  await checkNamesAndScannerView(page, pagePath);
  assert.deepEqual(logs, [], 'nothing on the console');
  await page.close();
});

test('a finding links to its frame and rings its place, in Chromium', async () => {
  const { page, logs } = await open(makePage(writeCornerShow(folder), 'corners', ['--scanner', '30000']));
  await checkFindingLinks(page, path.join(folder, 'corners.html'));
  assert.deepEqual(logs, [], 'nothing on the console');
  await page.close();
});

// The examples and three frames with each kind of the scanner's findings.
const findingFiles = () => [writeFindingsShow(folder), ...['star', 'circle', 'cube', 'square', 'three-points'].map((name) => path.join(examples, `${name}.ild`))];

test('for another K and R the page finds what the programs find, in Chromium', async () => {
  const page = await browser.newPage();
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push(String(error)));
  await checkRecomputedFindings(page, folder, findingFiles());
  assert.deepEqual(logs, [], 'nothing on the console');
  await page.close();
});

test('each frame gives its own scanner figures, in Chromium', async () => {
  const page = await browser.newPage();
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push(String(error)));
  await checkFrameFigures(page, folder);
  assert.deepEqual(logs, [], 'nothing on the console');
  await page.close();
});

test('for another K and R the page magnifies the place ilda2svg does, in Chromium', async () => {
  const page = await browser.newPage();
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push(String(error)));
  await checkInsetsElsewhere(page, folder, [writeThreeCornersShow(folder), writeFindingsShow(folder), path.join(examples, 'flag.ild'), path.join(examples, 'star.ild')]);
  assert.deepEqual(logs, [], 'nothing on the console');
  await page.close();
});

test('the frames that flicker and those held still follow the scan rate, in Chromium', async () => {
  const page = await browser.newPage();
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push(String(error)));
  await checkScanRateFindings(page, folder);
  assert.deepEqual(logs, [], 'nothing on the console');
  await page.close();
});
