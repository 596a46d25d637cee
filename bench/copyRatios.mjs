// Times ildafix and ilda2html against cp of the same file, run by run, on
// three shows: the 1,488-frame star of bench/playerOpen.mjs (3.9 MB), its
// largest show of 1,024 frames of 65,535 points (537 MB) and a show of 10
// million one-point frames (400 MB). Says the median time of each, its
// ratio to cp's time in the same round (median and quartiles), also to cp's
// with the sync of its output, and the peak resident memory of each program.
//
//   node bench/copyRatios.mjs PATH/TO/BIN [RUNS] [FOLDER]
// BIN holds ildafix and ilda2html; FOLDER, where given, keeps the shows
// (made only where missing) for a profiler; about 2 GB free are needed.
//
// Measured (Release build, 15-core virtual machine, ext4 with discard;
// medians of 5 rounds, ratio to cp in the same round; a new OUT, then over
// the OUT written against cp and its sync), at a load of about 4:
//   star   ildafix 0.011 s, 1.77 x cp, 1.11 x; ilda2html 0.020 s, 3.27 x, 1.45 x
//   large  ildafix 0.31 s, 1.34 x cp, 1.05 x; ilda2html 0.37 s, 1.56 x, 0.70 x
//   dots   ildafix 0.21 s, 1.14 x cp, 0.92 x; ilda2html 0.28 s, 1.54 x, 1.02 x
// (cp took 0.24 s and 0.18 s there; 0.79 s and 0.58 s with the sync); at a
// load of about 2.5, ilda2html 1.39 x and 1.61 x; at a load of about 1, in
// a round where cp took 0.20 s and 0.15 s, 1.79 x and 1.76 x (0.36 s and
// 0.28 s: its own time varies less than cp's). ilda2html takes most of
// the cores (twelve workers), so its ratio grows with the machine's load:
// 2.05 x and 3.79 x at a load of 8. Peak memory: ildafix 7.8 to 14.8 MB;
// ilda2html 10.7, 59.2 and 55.3 MB. The pages are 0.82, 0.50 and 0.83
// times the shows.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { starFrame } from './benchShows.mjs';

const [bin, runsText = '7', keep] = process.argv.slice(2);
const runs = Number(runsText);
const folder = keep ?? fs.mkdtempSync(path.join(os.tmpdir(), 'copy-ratios-'));
fs.mkdirSync(folder, { recursive: true });

function header(format, records, number, total) {
  const bytes = Buffer.alloc(32);
  bytes.write('ILDA', 0, 'latin1');
  bytes[7] = format;
  bytes.write('bench   bench   ', 8, 'latin1');
  bytes.writeUInt16BE(records, 24);
  bytes.writeUInt16BE(number % 65536, 26);
  bytes.writeUInt16BE(Math.min(total, 65535), 28);
  return bytes;
}

// Writes frames sections of recordsOf(f) in format, in blocks of about a
// megabyte, and the closing header.
function writeShow(file, format, frames, recordsOf) {
  if (fs.existsSync(file)) return;
  const out = fs.openSync(`${file}.part`, 'w');
  let parts = [];
  let held = 0;
  const flush = () => {
    fs.writeSync(out, Buffer.concat(parts));
    parts = [];
    held = 0;
  };
  for (let f = 0; f < frames; f += 1) {
    const records = recordsOf(f);
    parts.push(header(format, records.length / (format === 4 ? 10 : 8), f, frames), records);
    held += 32 + records.length;
    if (held >= 1 << 20) flush();
  }
  parts.push(header(format, 0, 0, frames));
  flush();
  fs.closeSync(out);
  fs.renameSync(`${file}.part`, file);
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

// One lit point, a little further on each frame.
function dotFrame(f) {
  const records = Buffer.alloc(8);
  records.writeInt16BE((f % 60000) - 30000, 0);
  records.writeInt16BE(((f * 7) % 60000) - 30000, 2);
  records[4] = 0x80;
  records[5] = 255;
  records[6] = f % 256;
  records[7] = 0;
  return records;
}

const shows = [
  ['star', 'the star, 1,488 frames of 262 points', () => writeShow(path.join(folder, 'star.ild'), 4, 1488, starFrame)],
  ['large', 'the large show, 1,024 frames of 65,535 points', () => writeShow(path.join(folder, 'large.ild'), 5, 1024, largeFrame)],
  ['dots', '10 million frames of one point', () => writeShow(path.join(folder, 'dots.ild'), 5, 10_000_000, dotFrame)],
];

function seconds(command, args) {
  const started = process.hrtime.bigint();
  const run = spawnSync(command, args, { stdio: ['ignore', 'ignore', 'ignore'] });
  const taken = Number(process.hrtime.bigint() - started) / 1e9;
  if (run.status !== 0) throw new Error(`${command} ${args.join(' ')}: status ${run.status}`);
  return taken;
}

function peakKib(command, args) {
  const peak = path.join(folder, 'peak');
  spawnSync('/usr/bin/time', ['-f', '%M', '-o', peak, command, ...args], { stdio: 'ignore' });
  return Number(fs.readFileSync(peak, 'latin1').trim().split('\n').pop());
}

const sorted = (values) => [...values].sort((a, b) => a - b);
const at = (values, q) => sorted(values)[Math.round((values.length - 1) * q)];
const spread = (values, digits) =>
  `${at(values, 0.5).toFixed(digits)} (${at(values, 0.25).toFixed(digits)} to ${at(values, 0.75).toFixed(digits)})`;

console.log(`medians of ${runs} rounds, each round cp, ildafix and ilda2html on the same file; quartiles in brackets`);
for (const [name, what, make] of shows) {
  make();
  const show = path.join(folder, `${name}.ild`);
  const out = path.join(folder, `${name}.out`);
  const programs = {
    cp: ['cp', [show, out]],
    ildafix: [path.join(bin, 'ildafix'), [show, out]],
    ilda2html: [path.join(bin, 'ilda2html'), ['-o', out, show]],
  };
  // Each run writes a new OUT, as cp does, the one before removed and the
  // disk let settle first. cp leaves OUT to be written to the disk later,
  // as ildafix and ilda2html leave a new OUT; where OUT replaces a file they
  // put it in place only once it is on the disk, so cp is also timed with
  // the sync of OUT that follows it, and each program again over the OUT
  // it wrote.
  const fresh = () => {
    fs.rmSync(out, { force: true });
    seconds('sync', []);
  };
  const times = { cp: [], 'cp+sync': [], ildafix: [], ilda2html: [], 'ildafix over': [], 'ilda2html over': [] };
  fresh();
  seconds(...programs.cp); // the file in the cache
  for (let r = 0; r < runs; r += 1) {
    for (const program of Object.keys(programs)) {
      fresh();
      times[program].push(seconds(...programs[program]));
      if (program === 'cp') times['cp+sync'].push(times.cp[r] + seconds('sync', [out]));
      else times[`${program} over`].push(seconds(...programs[program]));
    }
  }
  const bytes = fs.statSync(show).size;
  console.log(`${what}: ${bytes} bytes`);
  console.log(`  cp        ${spread(times.cp, 3)} s; with the sync of OUT ${spread(times['cp+sync'], 3)} s`);
  for (const program of ['ildafix', 'ilda2html']) {
    const outBytes = (fresh(), seconds(...programs[program]), fs.statSync(out).size);
    const ratios = times[program].map((t, r) => t / times.cp[r]);
    const over = times[`${program} over`].map((t, r) => t / times['cp+sync'][r]);
    console.log(`  ${program.padEnd(9)} ${spread(times[program], 3)} s, ${spread(ratios, 2)} x cp; ` +
      `over its OUT ${spread(times[`${program} over`], 3)} s, ${spread(over, 2)} x cp+sync; ` +
      `peak ${peakKib(...programs[program])} KiB, output ${outBytes} bytes`);
  }
  fs.rmSync(out);
}
if (!keep) fs.rmSync(folder, { recursive: true, force: true });
