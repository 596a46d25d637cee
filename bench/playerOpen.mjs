// Times the player page on a show of the size users bring: 1,488 frames,
// 3.9 MB. Opens the page that ilda2html makes in headless Chromium and says
// how long the first frame took to be drawn, and at how many frames a
// second it plays when the show asks for more than the display can show.
//
//   node bench/playerOpen.mjs PATH/TO/ilda2html [RUNS]
// needs Debian's chromium and `npm ci --prefix tests/interop`.
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'interop', 'package.json'));
const { chromium } = require('playwright-core');

const [binary, runsText = '7'] = process.argv.slice(2);
const runs = Number(runsText);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'player-bench-'));

// 1,488 frames of 262 true-colour 3-D points each: a turning star.
function show() {
  const frames = 1488;
  const points = 262;
  const parts = [];
  for (let f = 0; f < frames; f += 1) {
    const header = Buffer.alloc(32);
    header.write('ILDA', 0, 'latin1');
    header[7] = 4;
    header.write('star    bench   ', 8, 'latin1');
    header.writeUInt16BE(points, 24);
    header.writeUInt16BE(f, 26);
    header.writeUInt16BE(frames, 28);
    parts.push(header);
    const records = Buffer.alloc(points * 10);
    for (let i = 0; i < points; i += 1) {
      const angle = (i / points) * 2 * Math.PI * 5 + f / 50;
      const radius = i % 2 === 0 ? 30000 : 12000;
      records.writeInt16BE(Math.round(Math.cos(angle) * radius), i * 10);
      records.writeInt16BE(Math.round(Math.sin(angle) * radius), i * 10 + 2);
      records[i * 10 + 6] = i === points - 1 ? 0x80 : i % 40 === 0 ? 0x40 : 0;
      records[i * 10 + 7] = (i * 3) % 256;
      records[i * 10 + 8] = (f * 7) % 256;
      records[i * 10 + 9] = 255 - (i % 256);
    }
    parts.push(records);
  }
  const closing = Buffer.alloc(32);
  closing.write('ILDA', 0, 'latin1');
  parts.push(closing);
  return Buffer.concat(parts);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const ilda = path.join(folder, 'show.ild');
const showBytes = show();
fs.writeFileSync(ilda, showBytes);
const page = path.join(folder, 'show.html');
const started = process.hrtime.bigint();
const made = spawnSync(binary, ['--fps', '1000', '-o', page, ilda]);
const makeMs = Number(process.hrtime.bigint() - started) / 1e6;
if (made.status !== 0) throw new Error(`ilda2html: ${made.stderr}`);
const pageBytes = fs.statSync(page).size;

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const opened = [];
const rates = [];
for (let run = 0; run < runs; run += 1) {
  const tab = await browser.newPage();
  await tab.goto(`file://${page}`);
  await tab.waitForSelector('body[data-ready="true"]');
  // From the start of navigation to the first frame drawn.
  opened.push(await tab.evaluate(() => performance.now()));
  const counter = async () => Number((await tab.textContent('#counter')).split(' ')[1]);
  const first = await counter();
  await tab.waitForTimeout(2000);
  const advanced = (await counter() - first + 1488) % 1488;
  rates.push(advanced / 2);
  await tab.close();
}
await browser.close();
fs.rmSync(folder, { recursive: true, force: true });
console.log(`show: 1488 frames, ${(showBytes.length / 1e6).toFixed(2)} MB; page ${(pageBytes / 1e6).toFixed(2)} MB (${(pageBytes / showBytes.length).toFixed(2)} times), made in ${makeMs.toFixed(0)} ms`);
console.log(`first frame drawn: ${median(opened).toFixed(0)} ms after navigation (median of ${runs}; ${Math.min(...opened).toFixed(0)} to ${Math.max(...opened).toFixed(0)})`);
console.log(`playing at --fps 1000: ${median(rates).toFixed(1)} frames a second (median of ${runs})`);
