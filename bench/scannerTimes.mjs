// Times the scanner model in the programs against the same runs without it:
// ilda2svg --scanner on a 65,535-point frame and ilda2html --scanner on the
// 1,488-frame show of bench/playerOpen.mjs, with peak resident memory.
//
//   node bench/scannerTimes.mjs PATH/TO/bin [RUNS]
// (the folder holding the built ilda2svg and ilda2html; needs GNU time)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { header, median, starShow, timedRun } from './benchShows.mjs';

const [bin, runsText = '7'] = process.argv.slice(2);
const runs = Number(runsText);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'scanner-bench-'));

// One frame of 65,535 points: 64 circles of 1,024 points, each reached by a
// blanked jump, colours changing along them.
function bigFrame() {
  const count = 65535;
  const records = Buffer.alloc(count * 8);
  for (let i = 0; i < count; i += 1) {
    const circle = Math.floor(i / 1024);
    const angle = ((i % 1024) / 1024) * 2 * Math.PI;
    const cx = ((circle % 8) - 3.5) * 8000;
    const cy = (Math.floor(circle / 8) - 3.5) * 8000;
    records.writeInt16BE(Math.round(cx + Math.cos(angle) * 3500), i * 8);
    records.writeInt16BE(Math.round(cy + Math.sin(angle) * 3500), i * 8 + 2);
    records[i * 8 + 4] = (i === count - 1 ? 0x80 : 0) | (i % 1024 === 0 ? 0x40 : 0);
    records[i * 8 + 5] = (i * 3) % 256;
    records[i * 8 + 6] = (circle * 40) % 256;
    records[i * 8 + 7] = 255 - (i % 256);
  }
  return Buffer.concat([header(count, 0, 1, 5), records, header(0, 0, 0, 5)]);
}

// Median wall time in ms and the largest peak resident set in KiB.
function time(program, args) {
  const times = [];
  let peak = 0;
  let bytes = 0;
  for (let r = 0; r < runs; r += 1) {
    const out = path.join(folder, 'out');
    const { run, ms, peak: peakOf } = timedRun(folder, path.join(bin, program), args, { stdio: ['ignore', fs.openSync(out, 'w'), 'ignore'] });
    times.push(ms);
    if (run.status !== 0) throw new Error(`${program} ${args.join(' ')}: status ${run.status}`);
    peak = Math.max(peak, peakOf());
    bytes = fs.statSync(out).size;
  }
  return `${median(times).toFixed(0)} ms, ${peak} KiB, output ${bytes} bytes`;
}

const frame = path.join(folder, 'frame.ild');
fs.writeFileSync(frame, bigFrame());
const showFile = path.join(folder, 'show.ild');
fs.writeFileSync(showFile, starShow(1488));
console.log(`median of ${runs} runs`);
console.log(`ilda2svg, 65,535 points:             ${time('ilda2svg', [frame])}`);
console.log(`ilda2svg --scanner 30000, the same:  ${time('ilda2svg', ['--scanner', '30000', frame])}`);
console.log(`ilda2html, 1,488 frames:             ${time('ilda2html', [showFile])}`);
console.log(`ilda2html --scanner 30000, the same: ${time('ilda2html', ['--scanner', '30000', showFile])}`);
fs.rmSync(folder, { recursive: true, force: true });
