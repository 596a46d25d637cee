'use strict';
// The scanner model, worked out on the page so that K and the scan rate can
// be changed there: the same model as the program's, with its constants
// from the program (the show's scannerModel), and a test that compares the
// paths. Each mirror axis follows the place held for 1/R s as a critically
// damped system, w = pi K / 2, solved exactly; the frame's periodic steady
// state solved directly.
const scannerModel = (() => {
  // One axis in scaled time s = w t: offset e from the place held, speed q
  // over w; e(s) = (e0 + (q0 + e0) s) exp(-s), q(s) = (q0 - (q0 + e0) s) exp(-s).
  function axisAfter(offset, speed, s) {
    const decay = Math.exp(-s);
    const sum = speed + offset;
    return [(offset + sum * s) * decay, (speed - sum * s) * decay];
  }

  // points: [{x, y}]; gives the state (x, y, speed x, speed y) as each hold
  // begins, and the path length drawn in each.
  function pathOf(points, scanRate, scanner, c) {
    const count = points.length;
    const omega = Math.PI * scanner / 2;
    const hold = 1 / scanRate;
    const s = omega * hold;
    const path = { omega, hold, points, starts: new Float64Array(4 * count), lengths: new Float64Array(count), mostChords: 0 };
    if (count === 0) return path;
    path.mostChords = Math.min(Math.max(Math.floor(c.frameSamples / count), 2 * c.fewestHoldChords), c.mostHoldChords);
    const step = (state, p) => {
      const x = axisAfter(state[0] - p.x, state[2] / omega, s);
      const y = axisAfter(state[1] - p.y, state[3] / omega, s);
      return [p.x + x[0], p.y + y[0], x[1] * omega, y[1] * omega];
    };
    let state = [0, 0, 0, 0];
    for (const p of points) state = step(state, p);
    const scan = s * count;
    const decay = Math.exp(-scan);
    const a = 1 - (1 + scan) * decay;
    const b = -scan * decay;
    const cc = scan * decay;
    const d = 1 - (1 - scan) * decay;
    const det = a * d - b * cc;
    const solve = (position, speed) => {
      const q = speed / omega;
      return [(d * position - b * q) / det, (a * q - cc * position) / det];
    };
    const x = solve(state[0], state[2]);
    const y = solve(state[1], state[3]);
    state = [x[0], y[0], x[1] * omega, y[1] * omega];
    for (let i = 0; i < count; i += 1) {
      path.starts.set(state, 4 * i);
      state = step(state, points[i]);
    }
    const samples = [];
    for (let i = 0; i < count; i += 1) {
      holdSamples(path, i, c, samples);
      let length = 0;
      for (let k = 2; k < samples.length; k += 2) {
        const dx = samples[k] - samples[k - 2];
        const dy = samples[k + 1] - samples[k - 1];
        length += Math.sqrt(dx * dx + dy * dy);
      }
      path.lengths[i] = length;
    }
    return path;
  }

  // The samples of hold i as x, y pairs, as many as keep each chord within
  // the deviation of the curve.
  function holdSamples(path, i, c, out) {
    out.length = 0;
    const count = path.points.length;
    const st = path.starts;
    const held = path.points[i];
    const whole = path.omega * path.hold;
    const sampled = Math.min(whole, c.settledTime);
    const ex = st[4 * i] - held.x;
    const qx = st[4 * i + 2] / path.omega;
    const ey = st[4 * i + 1] - held.y;
    const qy = st[4 * i + 3] / path.omega;
    const bound = (e, q) => Math.abs(e - 2 * (q + e)) + Math.abs(q + e) / Math.E;
    const acceleration = Math.hypot(bound(ex, qx), bound(ey, qy));
    const wanted = Math.ceil(sampled * Math.sqrt(acceleration / (8 * c.sampleDeviation)));
    const chords = Math.min(Math.max(wanted, c.fewestHoldChords), path.mostChords);
    const step = sampled / chords;
    const stepDecay = Math.exp(-step);
    let decay = 1;
    const bx = qx + ex;
    const by = qy + ey;
    for (let k = 0; k <= chords; k += 1) {
      const s = step * k;
      out.push(held.x + (ex + bx * s) * decay, held.y + (ey + by * s) * decay);
      decay *= stepDecay;
    }
    if (whole > sampled) {
      const next = 4 * ((i + 1) % count);
      out.push(st[next], st[next + 1]);
    }
    return out;
  }

  function distanceToChord(px, py, ax, ay, bx, by) {
    const dx = bx - ax;
    const dy = by - ay;
    const l2 = dx * dx + dy * dy;
    const along = l2 === 0 ? 0 : Math.min(Math.max(((px - ax) * dx + (py - ay) * dy) / l2, 0), 1);
    const ox = px - ax - along * dx;
    const oy = py - ay - along * dy;
    return Math.sqrt(ox * ox + oy * oy);
  }

  // Keeps the samples the others lie within the tolerance of, on the chords
  // between them.
  function thin(samples, tolerance) {
    const n = samples.length / 2;
    if (n <= 2) return samples;
    let kept = 0;
    let anchor = 0;
    for (let end = 2; end < n; end += 1) {
      let close = true;
      for (let k = anchor + 1; k < end && close; k += 1) {
        close = distanceToChord(samples[2 * k], samples[2 * k + 1], samples[2 * anchor], samples[2 * anchor + 1], samples[2 * end], samples[2 * end + 1]) <= tolerance;
      }
      if (!close) {
        kept += 1;
        samples[2 * kept] = samples[2 * (end - 1)];
        samples[2 * kept + 1] = samples[2 * (end - 1) + 1];
        anchor = end - 1;
      }
    }
    kept += 1;
    samples[2 * kept] = samples[2 * (n - 1)];
    samples[2 * kept + 1] = samples[2 * (n - 1) + 1];
    samples.length = 2 * (kept + 1);
    return samples;
  }

  // The median brightness of the holds that give light and are compared.
  function medianBrightness(path, gives, c) {
    const brightness = [];
    for (let i = 0; i < path.lengths.length; i += 1) {
      if (gives[i] && path.lengths[i] >= c.shortestComparedHold) brightness.push(path.hold / path.lengths[i]);
    }
    if (brightness.length === 0) return 0;
    brightness.sort((p, q) => p - q);
    const m = brightness.length >> 1;
    return brightness.length % 2 === 1 ? brightness[m] : (brightness[m - 1] + brightness[m]) / 2;
  }

  // The program's shade of a hold: the first whose bound its brightness
  // over the median reaches (the bounds are the program's, the last 0).
  function shade(brightness, median, c) {
    if (median <= 0) return 0;
    const ratio = brightness / median;
    return c.shadeBounds.findIndex((bound) => ratio >= bound);
  }

  return { pathOf, holdSamples, thin, medianBrightness, shade };
})();
