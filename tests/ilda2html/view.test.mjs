// The view on the player page: the page turns the points ilda2html gives it
// by the same rule as ilda2svg --view, and works the light out again from
// there. Its script is held against ilda2svg's pictures move by move in
// Node.js, then the page is opened in Debian's Chromium (playwright-core)
// and Firefox ESR (puppeteer-core): the opening view, the buttons, the key,
// dragging and the address.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';

const require = createRequire(path.join(process.env.NODE_MODULES_AT, 'package.json'));
const { toByteArray } = require('@laser-dac/ilda-writer');

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'ilda2html-view-'));
after(() => fs.rmSync(folder, { recursive: true, force: true }));

function run(binary, args) {
  const done = spawnSync(binary, args, { maxBuffer: 1 << 26 });
  assert.equal(done.status, 0, `${path.basename(binary)} ${args.join(' ')}: ${done.stderr}`);
  return done;
}

function writeIlda(name, sections) {
  const file = path.join(folder, `${name}.ild`);
  fs.writeFileSync(file, Buffer.from(toByteArray(sections)));
  return file;
}

// Light along Z: dark from (0, 0, -20000) to the middle, red on to (0, 0, 0),
// green on to (0, 0, 20000); a second frame, a green square, to play.
function alongZ() {
  return writeIlda('along-z', [
    {
      type: 4,
      name: 'along z',
      company: 'tests',
      points: [
        { x: 0, y: 0, z: -20000, blanking: true, r: 0, g: 0, b: 0 },
        { x: 0, y: 0, z: 0, blanking: false, r: 255, g: 0, b: 0 },
        { x: 0, y: 0, z: 20000, blanking: false, r: 0, g: 255, b: 0 },
      ],
    },
    {
      type: 5,
      name: 'flat',
      company: 'tests',
      points: [[-9000, -9000], [-9000, 9000], [9000, 9000], [9000, -9000]].map(([x, y]) => ({ x, y, blanking: false, r: 0, g: 0, b: 255 })),
    },
  ]);
}

// A frame of every kind of move, its points drawn from a fixed seed: lines,
// blanked moves, black light, repeats that dwell, colours that change on a
// spot, and points far out, so that some views turn them beyond the field.
function mixedFrame() {
  let seed = 26;
  const next = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const colours = [[255, 0, 0], [0, 255, 0], [0, 0, 0], [255, 255, 255], [255, 1, 0], [40, 80, 160]];
  const points = [];
  for (let i = 0; i < 160; i += 1) {
    const far = next(8) === 0;
    const at = () => (far ? next(65536) - 32768 : next(40001) - 20000);
    const [r, g, b] = colours[next(colours.length)];
    const point = { x: at(), y: at(), z: at(), blanking: next(5) === 0, r, g, b };
    points.push(point);
    for (let k = next(4) === 0 ? next(3) + 1 : 0; k > 0; k -= 1) {
      const [r2, g2, b2] = next(2) === 0 ? [r, g, b] : colours[next(colours.length)];
      // A repeat, or a point on the same line of sight from the side.
      points.push(next(2) === 0 ? { ...point, r: r2, g: g2, b: b2 } : { ...point, x: point.x + 1, r: r2, g: g2, b: b2 });
    }
  }
  return writeIlda('mixed', [{ type: 4, name: 'mixed', company: 'tests', points }]);
}

// Frames enough for blocks of both codings: lines of 65,535 points, whose
// points differ by a step, over two data blocks, then 4,200 small frames
// of far jumps in colours anew, over two index blocks, named anew now and
// then.
function manyBlocks() {
  const line = Array.from({ length: 65535 }, (_, i) => ({ x: i - 32768, y: 100, blanking: false, r: 255, g: 0, b: 0 }));
  const sections = [0, 1, 2].map(() => ({ type: 5, name: 'line', company: 'tests', points: line }));
  for (let f = 0; f < 4200; f += 1) {
    sections.push({
      type: 5,
      name: f % 1000 < 500 ? 'jumps' : 'other',
      company: 'tests',
      points: [{ x: 0, y: 0, blanking: f % 3 === 0, r: 255, g: 0, b: 0 }, { x: 20000, y: f - 20000, blanking: false, r: 0, g: 0, b: 255 }],
    });
  }
  return writeIlda('blocks', sections);
}

// The page's script for the view, as the page runs it; what it gives is
// cloned out of its own context, to compare as this one's.
function loadFrameView() {
  const source = fs.readFileSync(path.join(process.env.POINTS2ILDA_PAGE, 'view.js'), 'utf8');
  const inner = vm.runInNewContext(`${source}\nframeView;`, {});
  return Object.fromEntries(Object.entries(inner).map(([name, f]) => [name, (...args) => structuredClone(f(...args))]));
}

// A data block's bytes from the differences of its 16-bit words, each from
// the word 3 before (from 0 for the first three), as a number from 0 (0,
// -1, 1, -2 as 0, 1, 2, 3) in bytes of 7 bits, lowest first, the top bit
// set where more follow.
function wordsOf(coded) {
  const words = [];
  for (let at = 0; at < coded.length;) {
    let number = 0;
    for (let shift = 0; ; shift += 7) {
      const byte = coded[at];
      at += 1;
      number += (byte & 0x7f) * 2 ** shift;
      if (byte < 0x80) break;
    }
    const difference = number % 2 === 0 ? number / 2 : -(number + 1) / 2;
    words.push(((words.length >= 3 ? words[words.length - 3] : 0) + difference + 0x10000) % 0x10000);
  }
  const bytes = Buffer.alloc(2 * words.length);
  words.forEach((word, i) => bytes.writeUInt16LE(word, 2 * i));
  return bytes;
}

// An index block's entries, each with the fields the page needs here: a
// mask of the fields written, then those, little-endian, of the widths the
// layout gives; a field not written is the entry before's, the offset the
// end of the frame before in the same data block (0 in another), and where
// the runs' count is written, its pairs follow the fields.
function readIndex(bytes, layout) {
  const { maskBytes, runBytes, fields } = layout.index;
  const value = Object.fromEntries(fields.map((field) => [field.name, 0]));
  const entries = [];
  let at = 0;
  while (at < bytes.length) {
    const mask = bytes.subarray(at, at + maskBytes);
    at += maskBytes;
    const before = { ...value };
    let offsetWritten = false;
    let runsWritten = false;
    fields.forEach((field, i) => {
      if ((mask[Math.floor(i / 8)] & (1 << (i % 8))) === 0) return;
      value[field.name] = field.signed ? bytes.readIntLE(at, field.bytes) : bytes.readUIntLE(at, field.bytes);
      at += field.bytes;
      if (field.name === 'offset') offsetWritten = true;
      if (field.name === 'runs') runsWritten = true;
    });
    if (runsWritten) at += value.runs * 2 * runBytes;
    if (!offsetWritten) {
      const deep = before.depth === '3'.charCodeAt(0) ? layout.depth.bytes : 0;
      value.offset = value.dataBlock !== before.dataBlock ? 0 : before.offset + before.points * (layout.point.bytes + deep) + before.dwells * layout.dwell.bytes;
    }
    const entry = [];
    entry[layout.slots.offset] = value.offset;
    entry[layout.slots.points] = value.points;
    entry[layout.slots.dwells] = value.dwells;
    entry[layout.slots.dataBlock] = value.dataBlock;
    entry[layout.slots.depth] = String.fromCharCode(value.depth);
    entries.push(entry);
  }
  return entries;
}

// The page's frame data and show, read from the page as its format says:
// its data and index blocks, each frame's entry read by the slots and
// records the show's layout names.
function readPage(html) {
  const elements = (type, kind) => [...html.matchAll(new RegExp(`<script type="${type}" id="${kind}-(\\d+)"(?: data-coding="(\\w+)")?>([^<]*)</script>`, 'g'))]
    .sort((a, b) => Number(a[1]) - Number(b[1]));
  const blocks = (type, kind) => elements(type, kind).map((match) => match[3]);
  const data = elements('application/octet-stream', 'data').map((match) => {
    const bytes = Buffer.from(match[3], 'base64');
    return match[2] === 'deltas' ? wordsOf(bytes) : bytes;
  });
  const show = JSON.parse(/<script type="application\/json" id="show">([^<]*)<\/script>/.exec(html)[1]);
  const { slots: slot, point, dwell, depth: z, word: bits } = show.layout;
  const entries = blocks('application/octet-stream', 'index').flatMap((text) => readIndex(Buffer.from(text, 'base64'), show.layout));
  const frames = entries.map((entry) => {
    const bytes = data[entry[slot.dataBlock]];
    const offset = entry[slot.offset];
    const count = entry[slot.points];
    const depthAt = offset + count * point.bytes + entry[slot.dwells] * dwell.bytes;
    return Array.from({ length: count }, (_, i) => {
      const at = offset + i * point.bytes;
      const word = bytes.readUInt16LE(at + point.word);
      return {
        x: bytes.readInt16LE(at + point.x),
        y: bytes.readInt16LE(at + point.y),
        z: entry[slot.depth] === '3' ? bytes.readInt16LE(depthAt + i * z.bytes + z.z) : 0,
        colour: word & bits.colourMask,
        beam: word >> bits.beamShift,
      };
    });
  });
  return { show, frames };
}

const hex = (drawn) => `#${drawn.toString(16).padStart(3, '0')}`;

// What ilda2svg drew: the point marks, lit moves by colour, blanked moves,
// dwells and the loop-back, in its own words.
function readPicture(svg) {
  const numbers = (d) => d.replace(/-/g, ' -').trim().split(/\s+/).map(Number);
  const segments = (d) => {
    const moves = [];
    for (const run of d.split('M').filter((t) => t !== '')) {
      const n = numbers(run);
      for (let i = 2; i < n.length; i += 2) moves.push([n[i - 2], n[i - 1], n[i], n[i + 1]]);
    }
    return moves;
  };
  const picture = { spots: [], lit: new Map(), blanked: [], dwells: [], loopBack: null };
  const marks = /<path class="points" [^>]* d="([^"]*)"/.exec(svg);
  if (marks) {
    picture.spots = marks[1].split('h0').filter((t) => t !== '').map((t) => numbers(t.slice(1)));
  }
  for (const [, colour, d] of svg.matchAll(/<path stroke="(#[0-9a-f]{3})" stroke-width="320" d="([^"]*)"/g)) {
    picture.lit.set(colour, segments(d));
  }
  const blanked = /<path stroke="#707070" stroke-width="128" stroke-dasharray="512 384" d="([^"]*)"/.exec(svg);
  if (blanked) picture.blanked = segments(blanked[1]);
  // Dots: one path a colour and size, each dot a stroke of no length.
  for (const [, colour, width, d] of svg.matchAll(/<path class="dwell" stroke="(#[0-9a-f]{3})" stroke-width="(\d+)" d="([^"]*)"/g)) {
    for (const run of d.split('M').filter((t) => t !== '')) {
      const [x, y] = numbers(run.replace(/h0$/, ''));
      picture.dwells.push({ x, y, r: Number(width) / 2, colour });
    }
  }
  const loop = /<path class="loop-back" stroke="(#[0-9a-f]{3})" stroke-width="(\d+)"[^>]* d="([^"]*)"/.exec(svg);
  // A loop-back lit in black is drawn black, which shows nothing: the page
  // leaves it out (this frame has no colour drawn black but black itself).
  if (loop && !(loop[2] === '320' && loop[1] === '#000')) {
    picture.loopBack = { lit: loop[2] === '320', colour: loop[1], move: segments(loop[3])[0] };
  }
  return picture;
}

test('the page turns and lights its points as ilda2svg draws them', () => {
  const frameView = loadFrameView();
  const views = ['front', 'side', 'top', '30,20', '-45,0', '0,45', '180,0', '90,90', '12.5,-71.25', '-359.9,0.1', '0,-90', '45,35.5'];
  // And views drawn from a fixed seed, with decimals.
  let seed = 7;
  for (let i = 0; i < 12; i += 1) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    views.push(`${(seed % 72001) / 100 - 360},${(Math.floor(seed / 72001) % 72001) / 100 - 360}`);
  }
  for (const file of [mixedFrame(), alongZ(), path.join(process.env.POINTS2ILDA_EXAMPLES, 'cube.ild')]) {
    const page = readPage(run(process.env.ILDA2HTML_BINARY, [file]).stdout.toString('latin1'));
    page.frames.forEach((points, index) => {
      for (const text of views) {
        const view = frameView.parse(text);
        assert.notEqual(view, null, text);
        const where = `${path.basename(file)} frame ${index + 1} from ${text}`;
        const picture = readPicture(run(process.env.ILDA2SVG_BINARY, ['--points', '--view', text, '--frame', String(index + 1), file]).stdout.toString());
        const light = frameView.light(points, view);
        assert.deepEqual(frameView.spotsOf(points, view), picture.spots, `${where}: the points`);
        assert.deepEqual(new Map([...light.lit].map(([colour, moves]) => [hex(colour), moves])), picture.lit, `${where}: lit moves`);
        assert.deepEqual(light.blanked, picture.blanked, `${where}: blanked moves`);
        const radius = (repeats) => Math.min(2400, Math.round(240 + 160 * Math.sqrt(repeats)));
        // The picture groups its dots by colour and size.
        const inOrder = (dwells) => dwells.map((d) => JSON.stringify(d)).sort();
        assert.deepEqual(inOrder(light.dwells.map((d) => ({ x: d.x, y: d.y, r: radius(d.repeats), colour: hex(d.colour) }))), inOrder(picture.dwells), `${where}: dwells`);
        const loop = light.loopBack && { lit: light.loopBack.lit, colour: light.loopBack.lit ? hex(light.loopBack.colour) : '#707070', move: light.loopBack.move };
        assert.deepEqual(loop, picture.loopBack, `${where}: the loop-back`);
      }
    });
  }
});

test('the page reads views as ilda2svg does', () => {
  const frameView = loadFrameView();
  const long = `1.${'0'.repeat(38)}`; // 40 characters, and one more
  for (const text of ['30,20', '-0.5,+7.', '.5,360', 'side', 'top', 'front', '30,20,1', '361,0', '1e2,0', ' 1,2', 'back', '', ',', '-,0', `-${long},0`, `${long}0,0`]) {
    const picture = spawnSync(process.env.ILDA2SVG_BINARY, ['--view', text, path.join(process.env.POINTS2ILDA_EXAMPLES, 'cube.ild')]);
    const view = frameView.parse(text);
    assert.equal(view !== null, picture.status === 0, `'${text}': page ${JSON.stringify(view)}, ilda2svg ${picture.status}`);
    if (view !== null && !frameView.isFront(view)) {
      assert.match(picture.stdout.toString(), new RegExp(`seen from ${frameView.text(view).replace('.', '\\.')}</title>`), text);
    }
  }
});

// The two browsers, driven alike: each gives pages with goto, evaluate,
// waitForSelector, click, mouse, keyboard and url.
const browsers = [
  {
    name: 'Chromium',
    executable: process.env.CHROMIUM,
    async launch() {
      const { chromium } = require('playwright-core');
      const browser = await chromium.launch({ executablePath: this.executable, args: ['--no-sandbox'] });
      return { newPage: (viewport) => browser.newPage({ viewport }), close: () => browser.close() };
    },
  },
  {
    name: 'Firefox',
    executable: process.env.FIREFOX,
    async launch() {
      const puppeteer = require('puppeteer-core');
      const browser = await puppeteer.launch({ browser: 'firefox', executablePath: this.executable, headless: true });
      return {
        async newPage(viewport) {
          const page = await browser.newPage();
          await page.setViewport(viewport);
          return page;
        },
        close: () => browser.close(),
      };
    },
  },
];

for (const kind of browsers) {
  let browser = null;
  const skip = kind.executable ? false : `${kind.name} is not installed`;
  before(async () => {
    if (!skip) browser = await kind.launch();
  });
  after(async () => {
    if (browser) await browser.close();
  });

  const viewport = { width: 900, height: 512 };

  async function open(pagePath, hash = '') {
    const page = await browser.newPage(viewport);
    const logs = [];
    page.on('console', (message) => logs.push(message.text()));
    page.on('pageerror', (error) => logs.push(String(error)));
    await page.goto(`file://${pagePath}${hash}`);
    await page.waitForSelector('body[data-ready="true"]');
    return { page, logs };
  }

  const text = (page, selector) => page.evaluate((s) => document.querySelector(s).textContent, selector);
  const hash = (page) => new URL(page.url()).hash;

  // The canvas's colour where the frame has (x, y).
  const pixelAt = (page, x, y) => page.evaluate(([fx, fy]) => {
    const canvas = document.getElementById('picture');
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const reader = copy.getContext('2d', { willReadFrequently: true });
    reader.drawImage(canvas, 0, 0);
    const px = Math.round(((fx + 32768) / 65536) * canvas.width);
    const py = Math.round(((32768 - fy) / 65536) * canvas.height);
    return [...reader.getImageData(px, py, 1, 1).data.slice(0, 3)];
  }, [x, y]);

  const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) < 64);
  const dark = (got) => got.every((v) => v < 40);

  async function expectColours(page, where, colours) {
    for (const [x, y, want] of colours) {
      const got = await pixelAt(page, x, y);
      assert.ok(want === 'dark' ? dark(got) : near(got, want), `${where}: at ${x} ${y} ${got}`);
    }
  }

  const red = [255, 0, 0];
  const green = [0, 255, 0];
  const sides = {
    front: [[0, 0, [255, 255, 0]], [10000, 0, 'dark'], [0, 10000, 'dark']],
    side: [[-10000, 0, red], [10000, 0, green], [0, 10000, 'dark']],
    top: [[0, 10000, red], [0, -10000, green], [10000, 0, 'dark']],
  };

  // The page reads every frame from its blocks as the format says, in
  // blocks of either coding and across index blocks.
  test(`${kind.name}: the page reads each frame of its blocks`, { skip }, async () => {
    const pagePath = path.join(folder, `${kind.name}-blocks.html`);
    run(process.env.ILDA2HTML_BINARY, ['-o', pagePath, manyBlocks()]);
    const html = fs.readFileSync(pagePath, 'latin1');
    assert.match(html, /data-coding="deltas"/);
    assert.match(html, /data-coding="words"/);
    assert.match(html, /id="index-1"/);
    const expected = readPage(html).frames.map((points) => points.map((p) => [p.x, p.y, p.z, p.colour, p.beam].join(',')).join(';'));
    const { page } = await open(pagePath);
    const got = await page.evaluate((count) => Array.from({ length: count }, (_, index) => window.pagePoints(index)
      .map((p) => [p.x, p.y, p.z, p.colour, p.beam].join(',')).join(';')), expected.length);
    assert.equal(got.length, 4203);
    got.forEach((frame, index) => assert.equal(frame, expected[index], `frame ${index + 1}`));
    await page.close();
  });

  test(`${kind.name}: the page opens at the view asked for, and the address wins`, { skip }, async () => {
    const show = alongZ();
    const plain = path.join(folder, `${kind.name}-plain.html`);
    run(process.env.ILDA2HTML_BINARY, ['-o', plain, show]);
    const cases = [
      { file: plain, hash: '#frame=1', want: 'front', address: '#frame=1' },
      { file: plain, hash: '#frame=1&view=90,0', want: 'side', address: '#frame=1&view=90,0' },
      { file: plain, hash: '#frame=1&view=top', want: 'top', address: '#frame=1&view=0,-90' },
      { file: plain, hash: '#frame=1&view=400,0', want: 'front', address: '#frame=1' },
    ];
    const turned = path.join(folder, `${kind.name}-top.html`);
    const made = run(process.env.ILDA2HTML_BINARY, ['--view', 'top', '-o', turned, show]);
    assert.match(made.stderr.toString(), /note: frame 2 is 2-D \(format 5\): it has no depth, so seen from 0,-90 it turns as a flat frame at Z = 0/);
    cases.push({ file: turned, hash: '#frame=1', want: 'top', address: '#frame=1&view=0,-90' });
    cases.push({ file: turned, hash: '#frame=1&view=side', want: 'side', address: '#frame=1&view=90,0' });
    for (const c of cases) {
      const { page, logs } = await open(c.file, c.hash);
      await expectColours(page, `${c.hash} of ${path.basename(c.file)}`, sides[c.want]);
      assert.equal(hash(page), c.address, c.hash);
      assert.deepEqual(logs, [], 'nothing on the console');
      await page.close();
    }
    // Playing with a view: it stays as the frames change.
    const { page } = await open(plain, '#view=side');
    assert.equal(await text(page, '#play'), 'Pause');
    await page.keyboard.press(' ');
    await page.keyboard.press('Home');
    await expectColours(page, 'played from the side', sides.side);
    assert.equal(hash(page), '#frame=1&view=90,0');
    await page.keyboard.press('End');
    assert.match(await text(page, '#view'), /2-D frame: it has no depth/);
    await page.close();
  });

  test(`${kind.name}: buttons, the key and dragging turn the frame, and the address follows`, { skip }, async () => {
    const file = path.join(folder, `${kind.name}-turn.html`);
    run(process.env.ILDA2HTML_BINARY, ['-o', file, alongZ()]);
    const { page, logs } = await open(file, '#frame=1');
    await page.click('#view-side');
    await expectColours(page, 'Side', sides.side);
    assert.equal(hash(page), '#frame=1&view=90,0');
    assert.match(await text(page, '#view'), /^turned 90,0/);
    await page.click('#view-top');
    await expectColours(page, 'Top', sides.top);
    assert.equal(hash(page), '#frame=1&view=0,-90');
    await page.keyboard.press('f');
    await expectColours(page, 'F', sides.front);
    assert.equal(hash(page), '#frame=1');
    assert.equal(await text(page, '#view'), 'the front');
    await page.click('#view-side');
    await page.click('#view-front');
    assert.equal(hash(page), '#frame=1');
    // Right by 40 pixels: YAW 20; then up by 30: PITCH 15.
    const box = await page.evaluate(() => {
      const r = document.getElementById('picture').getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    await page.mouse.move(box.x, box.y);
    await page.mouse.down();
    await page.mouse.move(box.x + 20, box.y, { steps: 2 });
    await page.mouse.move(box.x + 40, box.y, { steps: 2 });
    assert.equal(hash(page), '#frame=1&view=20,0', 'the address follows while dragging');
    await page.mouse.move(box.x + 40, box.y - 30, { steps: 3 });
    await page.mouse.up();
    assert.equal(hash(page), '#frame=1&view=20,15');
    // The green half's middle, (0, 0, 10000), turned 20 then 15 degrees.
    const x = Math.round(10000 * Math.sin(Math.PI / 9));
    const y = Math.round(10000 * Math.cos(Math.PI / 9) * Math.sin(Math.PI / 12));
    await expectColours(page, 'dragged', [[x, y, green], [-x, -y, red], [x, -y, 'dark']]);
    // Dragging down and left turns back.
    await page.mouse.move(box.x, box.y);
    await page.mouse.down();
    await page.mouse.move(box.x - 40, box.y + 30, { steps: 3 });
    await page.mouse.up();
    assert.equal(hash(page), '#frame=1');
    // A view in the address, given while the page is open.
    await page.evaluate(() => { window.location.hash = '#frame=1&view=side'; });
    await page.waitForFunction(() => document.getElementById('view').textContent.startsWith('turned 90,0'));
    await expectColours(page, 'from the address', sides.side);
    // An address that names no view goes back to the page's opening view.
    await page.evaluate(() => { window.location.hash = '#frame=1'; });
    await page.waitForFunction(() => document.getElementById('view').textContent.startsWith('the front'));
    assert.equal(hash(page), '#frame=1');
    assert.deepEqual(logs, []);
    await page.close();
  });

  // The page's canvas from a view against ilda2svg's picture from the same
  // view, in the same browser: where the picture is brightly lit, the page
  // is lit; where the picture is black, the page is not bright. Around the
  // first point, which only the picture marks, neither is looked at.
  test(`${kind.name}: the turned page draws as ilda2svg's turned picture`, { skip }, async () => {
    const file = mixedFrame();
    const pagePath = path.join(folder, `${kind.name}-mixed.html`);
    run(process.env.ILDA2HTML_BINARY, ['-o', pagePath, file]);
    const frameView = loadFrameView();
    const points = readPage(fs.readFileSync(pagePath, 'latin1')).frames[0];
    for (const text of ['30,20', '-70,40.5']) {
      const svgPath = path.join(folder, `${kind.name}-mixed.svg`);
      fs.writeFileSync(svgPath, run(process.env.ILDA2SVG_BINARY, ['--view', text, file]).stdout);
      const shooter = await browser.newPage({ width: 512, height: 512 });
      await shooter.goto(`file://${svgPath}`);
      const shot = Buffer.from(await shooter.screenshot({ clip: { x: 0, y: 0, width: 512, height: 512 } })).toString('base64');
      const { page } = await open(pagePath, `#frame=1&view=${text}`);
      const [first] = frameView.spotsOf(points, frameView.parse(text));
      const result = await page.evaluate(async ([base64, firstX, firstY]) => {
        const image = new Image();
        image.src = `data:image/png;base64,${base64}`;
        await image.decode();
        const canvas = document.getElementById('picture');
        const read = (source) => {
          const copy = document.createElement('canvas');
          copy.width = 512;
          copy.height = 512;
          const context = copy.getContext('2d', { willReadFrequently: true });
          context.drawImage(source, 0, 0, 512, 512);
          return context.getImageData(0, 0, 512, 512).data;
        };
        const picture = read(image);
        const drawn = read(canvas);
        const fx = (firstX + 32768) / 128;
        const fy = (32768 - firstY) / 128;
        let lit = 0;
        const wrong = [];
        for (let y = 0; y < 512; y += 2) {
          for (let x = 0; x < 512; x += 2) {
            if (Math.hypot(x - fx, y - fy) < 40) continue;
            const at = (y * 512 + x) * 4;
            const brightest = (d) => Math.max(d[at], d[at + 1], d[at + 2]);
            if (brightest(picture) > 200) {
              lit += 1;
              if (brightest(drawn) < 40) wrong.push(`${x},${y} lit in the picture`);
            } else if (brightest(picture) < 10 && brightest(drawn) > 200) {
              wrong.push(`${x},${y} black in the picture`);
            }
          }
        }
        return { lit, wrong, size: canvas.width };
      }, [shot, first[0], first[1]]);
      assert.equal(result.size, 512, 'the canvas is drawn 512 pixels wide');
      assert.ok(result.lit > 500, `${text}: the picture is lit in ${result.lit} places`);
      assert.ok(result.wrong.length <= result.lit / 200, `${text}: ${result.wrong.length} of ${result.lit}: ${result.wrong.slice(0, 10)}`);
      await shooter.close();
      await page.close();
    }
  });
}
