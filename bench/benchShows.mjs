// What the benchmarks share: the ILDA header they write, the turning star
// show, a median, and a run timed with its peak resident memory.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// A 32-byte section header; name fills the frame and company names.
export function header(points, number, total, format, name = 'bench   bench   ') {
  const h = Buffer.alloc(32);
  h.write('ILDA', 0, 'latin1');
  h[7] = format;
  h.write(name, 8, 'latin1');
  h.writeUInt16BE(points, 24);
  h.writeUInt16BE(number, 26);
  h.writeUInt16BE(total, 28);
  return h;
}

// Frame f of the turning star: 262 true-colour 3-D points.
export function starFrame(f) {
  const points = 262;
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
  return records;
}

// The show: frames frames of the turning star, then the closing header.
export function starShow(frames, name = 'bench   bench   ', closing = header(0, 0, 0, 4, name)) {
  const parts = [];
  for (let f = 0; f < frames; f += 1) {
    parts.push(header(262, f, frames, 4, name), starFrame(f));
  }
  parts.push(closing);
  return Buffer.concat(parts);
}

// The upper median, as every figure here is given.
export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Runs program under GNU time, its peak written into folder: the run, its
// wall time in ms and its peak resident set in KiB.
export function timedRun(folder, program, args, options) {
  const peakFile = path.join(folder, 'peak');
  const start = process.hrtime.bigint();
  const run = spawnSync('/usr/bin/time', ['-f', '%M', '-o', peakFile, program, ...args], options);
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  const peak = () => Number(fs.readFileSync(peakFile, 'latin1').trim().split('\n').pop());
  return { run, ms, peak };
}
