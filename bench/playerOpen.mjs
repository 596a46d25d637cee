// Times the player page on a show of the size users bring: 1,488 frames,
// 3.9 MB. Opens the page that ilda2html makes in headless Chromium and says
// how long the first frame took to be drawn, and at how many frames a
// second it plays when the show asks for more than the display can show.
// Then the same for the largest pages: 1,024 frames of 65,535 points (a
// show of 537 MB), and 10 million frames of one point (400 MB). And, on
// the star's page for a scanner, how long the page takes to work the
// show's scanner findings out again for another K, in its workers, how many
// frames it plays meanwhile, and how long ilda2html takes for the same.
//
//   node bench/playerOpen.mjs PATH/TO/ilda2html [RUNS]
// needs Debian's chromium and `npm ci --prefix tests/interop`, and about
// 2.5 GB free in the temporary folder.
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { header, median, starShow } from './benchShows.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'interop', 'package.json'));
const { chromium } = require('playwright-core');

const [binary, runsText = '7'] = process.argv.slice(2);
const runs = Number(runsText);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'player-bench-'));

// 1,488 frames of 262 true-colour 3-D points each: a turning star.
const show = () => starShow(1488, 'star    bench   ', header(0, 0, 0, 0, ''));

// Writes a show of frames frames of the same points frame by frame, so
// that the benchmark never holds the whole file.
function writeShow(file, frames, points, recordsOf) {
  const out = fs.openSync(file, 'w');
  let parts = [];
  let held = 0;
  const flush = () => {
    fs.writeSync(out, Buffer.concat(parts));
    parts = [];
    held = 0;
  };
  for (let f = 0; f < frames; f += 1) {
    const frameHeader = header(points, f % 65536, Math.min(frames, 65535), 5, 'large   bench   ');
    const records = recordsOf(f);
    parts.push(frameHeader, records);
    held += frameHeader.length + records.length;
    if (held >= 1 << 20) flush();
  }
  parts.push(header(0, 0, 0, 0, ''));
  flush();
  fs.closeSync(out);
}

// A line across the field in a colour of the frame's own, every point lit.
function largeFrame(f) {
  const records = Buffer.alloc(65535 * 8);
  for (let i = 0; i < 65535; i += 1) {
    records.writeInt16BE(i - 32768, i * 8);
    records.writeInt16BE((f * 61) % 60000 - 30000, i * 8 + 2);
    records[i * 8 + 4] = i === 65534 ? 0x80 : 0;
    records[i * 8 + 5] = f % 256;
    records[i * 8 + 6] = 128;
    records[i * 8 + 7] = 255 - (f % 256);
  }
  return records;
}

// Makes the page of an ILDA file, then opens it runs times: the time from
// the start of navigation to the first frame drawn, and the frames a second
// it plays at --fps 1000 over two seconds.
async function measure(browser, ilda, frames, pageRuns) {
  const page = ilda.replace(/\.ild$/, '.html');
  const started = process.hrtime.bigint();
  const made = spawnSync(binary, ['--fps', '1000', '-o', page, ilda]);
  const makeMs = Number(process.hrtime.bigint() - started) / 1e6;
  if (made.status !== 0) throw new Error(`ilda2html: ${made.stderr}`);
  const opened = [];
  const rates = [];
  for (let run = 0; run < pageRuns; run += 1) {
    const tab = await browser.newPage();
    await tab.goto(`file://${page}`, { timeout: 0 });
    await tab.waitForSelector('body[data-ready="true"]', { timeout: 0 });
    opened.push(await tab.evaluate(() => performance.now()));
    const counter = async () => Number((await tab.textContent('#counter')).split(' ')[1]);
    const first = await counter();
    await tab.waitForTimeout(2000);
    rates.push(((await counter() - first + frames) % frames) / 2);
    await tab.close();
  }
  const fileBytes = fs.statSync(ilda).size;
  const pageBytes = fs.statSync(page).size;
  fs.rmSync(page);
  return { fileBytes, pageBytes, makeMs, opened, rates };
}

function report(what, frames, { fileBytes, pageBytes, makeMs, opened, rates }) {
  console.log(`${what}: ${frames} frames, ${(fileBytes / 1e6).toFixed(2)} MB; page ${(pageBytes / 1e6).toFixed(2)} MB (${(pageBytes / fileBytes).toFixed(2)} times), made in ${makeMs.toFixed(0)} ms`);
  console.log(`  first frame drawn: ${median(opened).toFixed(0)} ms after navigation (median of ${opened.length}; ${Math.min(...opened).toFixed(0)} to ${Math.max(...opened).toFixed(0)})`);
  console.log(`  playing at --fps 1000: ${median(rates).toFixed(1)} frames a second (median of ${rates.length})`);
}

// Makes the star's page for a 30K scanner, then sets K to 12000 on it runs
// times, each against 30000 again: the time until the show's findings are
// worked out anew, and the frames played meanwhile at --fps 1000.
async function measureRecompute(browser, ilda, pageRuns) {
  const page = ilda.replace(/\.ild$/, '-scanner.html');
  const made = spawnSync(binary, ['--fps', '1000', '--scanner', '30000', '-o', page, ilda]);
  if (made.status !== 0) throw new Error(`ilda2html: ${made.stderr}`);
  const started = process.hrtime.bigint();
  const program = spawnSync(binary, ['--scanner', '12000', '-o', path.join(folder, 'again.html'), ilda]);
  const programMs = Number(process.hrtime.bigint() - started) / 1e6;
  if (program.status !== 0) throw new Error(`ilda2html: ${program.stderr}`);
  const tab = await browser.newPage();
  await tab.goto(`file://${page}`, { timeout: 0 });
  await tab.waitForSelector('body[data-ready="true"]', { timeout: 0 });
  const times = [];
  const played = [];
  for (let run = 0; run < pageRuns; run += 1) {
    const rating = run % 2 === 0 ? 12000 : 30000;
    const [ms, frames, worker] = await tab.evaluate((k) => new Promise((done) => {
      const counter = () => Number(document.getElementById('counter').textContent.split(' ')[1]);
      const first = counter();
      const input = document.getElementById('scanner-rate');
      const start = performance.now();
      input.value = String(k);
      input.dispatchEvent(new Event('change'));
      const wait = () => {
        if (document.body.dataset.findings === 'done') done([performance.now() - start, counter() - first, document.body.dataset.findingsWorker]);
        else requestAnimationFrame(wait);
      };
      wait();
    }), rating);
    if (worker !== 'true') throw new Error('the findings were not worked out in a worker');
    times.push(ms);
    played.push((frames + 1488) % 1488);
  }
  await tab.close();
  fs.rmSync(page);
  return { programMs, times, played };
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const star = path.join(folder, 'show.ild');
fs.writeFileSync(star, show());
report('star show', 1488, await measure(browser, star, 1488, runs));
const again = await measureRecompute(browser, star, runs);
console.log(`  the scanner's findings again for another K: ${median(again.times).toFixed(0)} ms in the page's workers (median of ${again.times.length}; ${Math.min(...again.times).toFixed(0)} to ${Math.max(...again.times).toFixed(0)}), playing ${median(again.played)} frames meanwhile; ilda2html --scanner 12000 takes ${again.programMs.toFixed(0)} ms`);
fs.rmSync(star);
const large = path.join(folder, 'large.ild');
writeShow(large, 1024, 65535, largeFrame);
report('largest frames', 1024, await measure(browser, large, 1024, 3));
fs.rmSync(large);
const many = path.join(folder, 'many.ild');
const onePoint = Buffer.from([0, 100, 0xff, 0x9c, 0x80, 255, 255, 255]);
writeShow(many, 10_000_000, 1, () => onePoint);
report('one-point frames', 10_000_000, await measure(browser, many, 10_000_000, 3));
await browser.close();
fs.rmSync(folder, { recursive: true, force: true });
