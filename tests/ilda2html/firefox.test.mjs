// Opens pages made by the built ilda2html in Debian's Firefox ESR, driven
// by puppeteer-core over WebDriver BiDi: a few frames' light, a key, the
// address, nothing fetched and nothing logged.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makePage, sides, writeShow, middleOf, onBlankedMove, canvasColourNear, near, dark, faint, writeNamedShow, checkNamesAndScannerView, writeCornerShow, checkFindingLinks, writeFindingsShow, checkRecomputedFindings, checkFrameFigures, checkInset, writeThreeCornersShow, checkInsetsElsewhere, checkScanRateFindings } from './pageFixtures.mjs';

const require = createRequire(path.join(process.env.NODE_MODULES_AT, 'package.json'));
const puppeteer = require('puppeteer-core');

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'ilda2html-firefox-'));
let browser;

before(async () => {
  browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX,
    headless: true,
    userDataDir: path.join(folder, 'profile'),
  });
});
after(async () => {
  await browser.close();
  fs.rmSync(folder, { recursive: true, force: true });
});

test('a show plays in Firefox: its light, a key, the address, and nothing fetched or logged', async () => {
  const pagePath = makePage(folder, writeShow(folder), 'show');
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700 });
  const requests = [];
  const logs = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push(String(error)));
  const url = `file://${pagePath}#frame=1`;
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  const text = (selector) => page.$eval(selector, (element) => element.textContent);
  const pixelAt = (x, y, reach = 0) => page.evaluate(canvasColourNear, [x, y, reach]);
  for (const [k, key] of [[0, null], [1, 'ArrowRight'], [3, 'End']]) {
    if (key) await page.keyboard.press(key);
    assert.equal(await text('#counter'), `frame ${k + 1} of 4`);
    assert.equal(new URL(page.url()).hash, `#frame=${k + 1}`);
    const lit = await pixelAt(...middleOf(sides[k]));
    assert.ok(near(lit, sides[k].colour), `frame ${k + 1} lit: ${lit}`);
    const blanked = await pixelAt(...onBlankedMove(sides[k]), 2);
    assert.ok(faint(blanked), `frame ${k + 1} blanked: ${blanked}`);
    for (const other of sides.filter((_, i) => i !== k)) {
      assert.ok(dark(await pixelAt(...middleOf(other))), `frame ${k + 1} is the only one drawn`);
    }
  }
  assert.equal(await text('#lit'), '2');
  // Firefox reports no request for a page opened from disk, but one for a
  // font of its own that it loads from a data: address when the player
  // first sets text (the page's policy would refuse the page such a font).
  const fetched = requests.filter((request) => !request.startsWith('data:font/') && request !== url.replace(/#.*/, ''));
  assert.deepEqual(fetched, [], 'nothing but the page itself is loaded');
  assert.deepEqual(logs, [], 'nothing on the console');
  await page.close();
});

test('names as written, and the scanner view that does not turn, in Firefox', async () => {
  const pagePath = makePage(folder, writeNamedShow(folder), 'named', ['--scanner', '30000']);
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700 });
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push(String(error)));
  await checkNamesAndScannerView(page, pagePath);
  assert.deepEqual(logs, [], 'nothing on the console');
  await page.close();
});

test('a finding links to its frame and rings its place, in Firefox', async () => {
  const pagePath = makePage(folder, writeCornerShow(folder), 'corners', ['--scanner', '30000']);
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700 });
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push(String(error)));
  await checkFindingLinks(page, pagePath);
  assert.deepEqual(logs, [], 'nothing on the console');
  await page.close();
});

test('for another K and R the page finds what the programs find, and each frame gives its figures, in Firefox', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700 });
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push(String(error)));
  const examples = process.env.POINTS2ILDA_EXAMPLES;
  await checkRecomputedFindings(page, folder, [writeFindingsShow(folder), ...['star', 'cube', 'three-points'].map((name) => path.join(examples, `${name}.ild`))]);
  await checkFrameFigures(page, folder);
  assert.deepEqual(logs, [], 'nothing on the console');
  await page.close();
});

test('the worst place of a frame is magnified in the emptiest corner, in Firefox', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700 });
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push(String(error)));
  await checkInset(page, makePage(folder, path.join(process.env.POINTS2ILDA_EXAMPLES, 'flag.ild'), 'flag-inset', ['--scanner', '30000']));
  assert.deepEqual(logs, [], 'nothing on the console');
  await page.close();
});

test('for another K and R the page magnifies the place ilda2svg does, in Firefox', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700 });
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push(String(error)));
  await checkInsetsElsewhere(page, folder, [writeThreeCornersShow(folder), writeFindingsShow(folder), path.join(process.env.POINTS2ILDA_EXAMPLES, 'flag.ild')]);
  assert.deepEqual(logs, [], 'nothing on the console');
  await page.close();
});

test('the frames that flicker and those held still follow the scan rate, in Firefox', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700 });
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push(String(error)));
  await checkScanRateFindings(page, folder);
  assert.deepEqual(logs, [], 'nothing on the console');
  await page.close();
});
