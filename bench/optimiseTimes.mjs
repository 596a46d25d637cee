// Times ildaopt on the examples, on frames of many separate paths (random
// points blanked and lit by turns, and short strokes as in dense text) and
// on the 1,488-frame show of bench/playerOpen.mjs, on one core and on all
// of them: points and scan time before and after, the time it takes and its
// peak resident memory; and the show on one core at T = 256 too. The show
// and the examples are also timed frame by frame on one core by
// ildaopt_frame_times, for the median frame that a whole run's mean hides.
//
//   node bench/optimiseTimes.mjs PATH/TO/bin [RUNS] [FRAMES]
// (the folder holding the built ildaopt, beside the bench folder of the
// bench build; needs GNU time). FRAMES takes the show's first frames only.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { header, median, starShow, timedRun } from './benchShows.mjs';

const [bin, runsText = '5', framesText = '1488'] = process.argv.slice(2);
const runs = Number(runsText);
const showFrames = Number(framesText);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'optimise-bench-'));
const examples = path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'examples');

// A frame of points at random places (a fixed seed) of format 0, from a
// list of [x, y, blanked].
function frameOf(list) {
  const records = Buffer.alloc(list.length * 8);
  list.forEach(([x, y, blanked], i) => {
    records.writeInt16BE(x, i * 8);
    records.writeInt16BE(y, i * 8 + 2);
    records[i * 8 + 6] = (blanked ? 0x40 : 0) | (i === list.length - 1 ? 0x80 : 0);
    records[i * 8 + 7] = 1;
  });
  return Buffer.concat([header(list.length, 0, 1, 0), records, header(0, 0, 0, 0)]);
}

function randomOf(seed) {
  let state = seed;
  return (low, high) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return low + (state % (high - low + 1));
  };
}

// Points at random places, blanked and lit by turns: a frame of many
// separate paths, every one a jump across the field.
function alternating(points) {
  const random = randomOf(1);
  return frameOf(Array.from({ length: points }, (_, i) => [random(-30000, 30000), random(-30000, 30000), i % 2 === 0]));
}

// Short strokes in rows, as dense text is: a blanked start and a lit end each.
function strokes(count) {
  const random = randomOf(2);
  const across = Math.ceil(Math.sqrt(count));
  const list = [];
  for (let s = 0; s < count; s += 1) {
    const x = -30000 + Math.floor(((s % across) * 60000) / across);
    const y = -30000 + Math.floor((Math.floor(s / across) * 60000) / across);
    list.push([x, y, true], [x + random(-200, 200), y + random(-200, 200), false]);
  }
  return frameOf(list);
}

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
    const { run, ms, peak: peakOf } = timedRun(folder, path.join(bin, 'ildaopt'), [...jobs, file, path.join(folder, 'out.ild')], { encoding: 'latin1' });
    times.push(ms);
    if (run.status !== 0) throw new Error(`ildaopt ${file}: status ${run.status}: ${run.stderr}`);
    peak = Math.max(peak, peakOf());
    said = run.stderr;
  }
  const { frames, before, after } = pointsOf(said);
  const ms = (points) => ((points / 30000) * 1000).toFixed(1);
  return `${before} points (${ms(before)} ms of scans) -> ${after} (${ms(after)} ms), optimised in ${median(times).toFixed(0)} ms (${(median(times) / frames).toFixed(0)} ms a frame), ${peak} KiB peak`;
}

// Each frame optimised alone on one core: the median frame and the slowest.
const frameTimes = path.join(path.dirname(path.resolve(bin)), 'bench', 'ildaopt_frame_times');
function perFrame(file, tolerance = '64') {
  const run = spawnSync(frameTimes, [file, tolerance], { encoding: 'latin1' });
  if (run.status !== 0) throw new Error(`ildaopt_frame_times ${file}: status ${run.status}: ${run.stderr}`);
  return run.stdout.trim();
}

const showFile = path.join(folder, 'show.ild');
fs.writeFileSync(showFile, starShow(showFrames));
console.log(`median of ${runs} runs, R = K = 30,000, T = 64, on ${os.cpus().length} cores`);
for (const name of fs.readdirSync(examples).filter((n) => n.endsWith('.ild')).sort()) {
  console.log(`${name.padEnd(18)} ${measure(path.join(examples, name), ['--jobs', '1'])}`);
  console.log(`${''.padEnd(18)} frame by frame: ${perFrame(path.join(examples, name))}`);
}
for (const points of [1000, 2000, 8000, 65535]) {
  const file = path.join(folder, `alternating-${points}.ild`);
  fs.writeFileSync(file, alternating(points));
  console.log(`${`alternating ${points}`.padEnd(18)} ${measure(file, ['--jobs', '1'])}`);
}
const strokesFile = path.join(folder, 'strokes.ild');
fs.writeFileSync(strokesFile, strokes(32767));
console.log(`${'32767 strokes'.padEnd(18)} ${measure(strokesFile, ['--jobs', '1'])}`);
console.log(`show, ${showFrames} frames, one core ${measure(showFile, ['--jobs', '1'])}`);
console.log(`show, ${showFrames} frames, every core ${measure(showFile, [])}`);
console.log(`show, ${showFrames} frames, one core, T = 256 ${measure(showFile, ['--jobs', '1', '--tolerance', '256'])}`);
console.log(`show, frame by frame on one core: ${perFrame(showFile)}`);
console.log(`show, frame by frame on one core: ${perFrame(showFile, '256')}`);
fs.rmSync(folder, { recursive: true, force: true });
