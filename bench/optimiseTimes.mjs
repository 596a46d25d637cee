// Times ildaopt on the examples and on the 1,488-frame show of
// bench/playerOpen.mjs, on one core and on all of them: points and scan
// time before and after, the time it takes and its peak resident memory.
//
//   node bench/optimiseTimes.mjs PATH/TO/bin [RUNS] [FRAMES]
// (the folder holding the built ildaopt; needs GNU time). FRAMES takes the
// show's first frames only.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [bin, runsText = '5', framesText = '1488'] = process.argv.slice(2);
const runs = Number(runsText);
const showFrames = Number(framesText);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'optimise-bench-'));
const examples = path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'examples');

function header(points, number, total, format) {
  const h = Buffer.alloc(32);
  h.write('ILDA', 0, 'latin1');
  h[7] = format;
  h.write('bench   bench   ', 8, 'latin1');
  h.writeUInt16BE(points, 24);
  h.writeUInt16BE(number, 26);
  h.writeUInt16BE(total, 28);
  return h;
}

// The show of bench/playerOpen.mjs: 1,488 frames of 262 points, a turning star.
function show(frames) {
  const points = 262;
  const parts = [];
  for (let f = 0; f < frames; f += 1) {
    parts.push(header(points, f, frames, 4));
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
  parts.push(header(0, 0, 0, 4));
  return Buffer.concat(parts);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Frames and points, before and after, from ildaopt's note for the show.
function pointsOf(said) {
  const m = /note: (\d+) frames?: (\d+) points? .*?, now (\d+) points?/.exec(said);
  if (!m) throw new Error(`no note for the show in: ${said}`);
  return { frames: Number(m[1]), before: Number(m[2]), after: Number(m[3]) };
}

function measure(file, jobs) {
  const times = [];
  let peak = 0;
  let said = '';
  for (let r = 0; r < runs; r += 1) {
    const start = process.hrtime.bigint();
    const run = spawnSync('/usr/bin/time', ['-f', '%M', '-o', path.join(folder, 'peak'), path.join(bin, 'ildaopt'), ...jobs, file, path.join(folder, 'out.ild')], { encoding: 'latin1' });
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (run.status !== 0) throw new Error(`ildaopt ${file}: status ${run.status}: ${run.stderr}`);
    peak = Math.max(peak, Number(fs.readFileSync(path.join(folder, 'peak'), 'latin1').trim().split('\n').pop()));
    said = run.stderr;
  }
  const { frames, before, after } = pointsOf(said);
  const ms = (points) => ((points / 30000) * 1000).toFixed(1);
  return `${before} points (${ms(before)} ms of scans) -> ${after} (${ms(after)} ms), optimised in ${median(times).toFixed(0)} ms (${(median(times) / frames).toFixed(0)} ms a frame), ${peak} KiB peak`;
}

const showFile = path.join(folder, 'show.ild');
fs.writeFileSync(showFile, show(showFrames));
console.log(`median of ${runs} runs, R = K = 30,000, T = 64, on ${os.cpus().length} cores`);
for (const name of fs.readdirSync(examples).filter((n) => n.endsWith('.ild')).sort()) {
  console.log(`${name.padEnd(18)} ${measure(path.join(examples, name), ['--jobs', '1'])}`);
}
console.log(`show, ${showFrames} frames, one core ${measure(showFile, ['--jobs', '1'])}`);
console.log(`show, ${showFrames} frames, every core ${measure(showFile, [])}`);
fs.rmSync(folder, { recursive: true, force: true });
