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
  // begins, and the path length drawn in each (all 0 without lengths, which
  // saves most of the work where only the path is wanted).
  function pathOf(points, scanRate, scanner, c, withLengths = true) {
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
    if (!withLengths) return path;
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

  // The measures of the light the scanner draws of a frame, and the
  // findings made of them, as the program's: points are [{x, y, gives}],
  // gives where the point gives light (lit, and not black); c holds the
  // program's constants.
  const samePlace = (a, b) => a.x === b.x && a.y === b.y;
  const before = (points, i) => points[(i + points.length - 1) % points.length];

  function turnDegrees(p, at, q) {
    const ax = at.x - p.x;
    const ay = at.y - p.y;
    const bx = q.x - at.x;
    const by = q.y - at.y;
    return (Math.atan2(Math.abs(ax * by - ay * bx), ax * bx + ay * by) * 180) / Math.PI;
  }

  // Lit runs of points at one place where the lit path turns by more than
  // the corner's turn: { point, repeats }.
  function cornersOf(points, c) {
    const count = points.length;
    const corners = [];
    let start = 0;
    while (start < count && samePlace(points[start], before(points, start))) start += 1;
    if (start === count) return corners;
    const runs = [];
    for (let k = 0; k < count; k += 1) {
      const i = (start + k) % count;
      if (k === 0 || !samePlace(points[i], before(points, i))) runs.push({ point: i, repeats: 1 });
      else runs[runs.length - 1].repeats += 1;
    }
    const runGives = (run) => {
      for (let k = 0; k < run.repeats; k += 1) if (!points[(run.point + k) % count].gives) return false;
      return true;
    };
    const n = runs.length;
    for (let r = 0; r < n; r += 1) {
      const p = runs[(r + n - 1) % n];
      const run = runs[r];
      const q = runs[(r + 1) % n];
      if (runGives(run) && points[q.point].gives && turnDegrees(points[p.point], points[run.point], points[q.point]) > c.cornerTurnDegrees) corners.push(run);
    }
    return corners;
  }

  // How far the light of the repeats holds from first on, and of the hold
  // after them, passes from the place of points[first].
  function reachOf(points, path, first, repeats, c) {
    const count = points.length;
    const { x, y } = points[first];
    let nearest = Infinity;
    const samples = [];
    for (let k = 0; k <= repeats && k < count; k += 1) {
      const i = (first + k) % count;
      if (!points[i].gives) continue;
      holdSamples(path, i, c, samples);
      for (let j = 2; j < samples.length; j += 2) nearest = Math.min(nearest, distanceToChord(x, y, samples[j - 2], samples[j - 1], samples[j], samples[j + 1]));
    }
    return nearest;
  }

  function jumpEndsOf(points) {
    const ends = [];
    for (let i = 0; i < points.length; i += 1) if (points[i].gives && !before(points, i).gives) ends.push(i);
    return ends;
  }

  // The distance from (x, y) to the nearest of the chords, or any distance
  // within enough once one is found there.
  function nearestOf(chords, x, y, enough) {
    let best = Infinity;
    for (let k = 0; k < chords.length && best > enough; k += 1) {
      const chord = chords[k];
      best = Math.min(best, distanceToChord(x, y, chord[0], chord[1], chord[2], chord[3]));
    }
    return best;
  }

  // The frame's own light, its lit moves (a dwell a chord of no length), as
  // [fromX, fromY, toX, toY], in a grid of cells so that the nearest to a
  // place is found by looking only near it: a few entries for each chord, a
  // frame of long chords getting larger cells.
  function pictureOf(points) {
    const chords = [];
    for (let i = 0; i < points.length; i += 1) {
      if (points[i].gives) {
        const from = before(points, i);
        chords.push([from.x, from.y, points[i].x, points[i].y]);
      }
    }
    const grid = { chords, left: 0, bottom: 0, right: 0, top: 0, cell: 1, columns: 1, rows: 1, starts: null, entries: null };
    if (chords.length === 0) return grid;
    grid.left = grid.right = chords[0][0];
    grid.bottom = grid.top = chords[0][1];
    for (const [ax, ay, bx, by] of chords) {
      grid.left = Math.min(grid.left, ax, bx);
      grid.right = Math.max(grid.right, ax, bx);
      grid.bottom = Math.min(grid.bottom, ay, by);
      grid.top = Math.max(grid.top, ay, by);
    }
    const span = Math.max(grid.right - grid.left, grid.top - grid.bottom, 1);
    const budget = 32 * chords.length + 65536;
    let across = Math.min(Math.max(Math.floor(Math.sqrt(chords.length)), 1), 1024);
    let count = 0;
    for (;;) {
      grid.cell = span / across;
      grid.columns = Math.max(1, Math.ceil((grid.right - grid.left) / grid.cell));
      grid.rows = Math.max(1, Math.ceil((grid.top - grid.bottom) / grid.cell));
      grid.starts = new Uint32Array(grid.columns * grid.rows + 1);
      count = 0;
      for (const chord of chords) {
        forCellsOf(grid, chord, (at) => {
          grid.starts[at + 1] += 1;
          count += 1;
        });
      }
      if (count <= budget || across === 1) break;
      across = Math.max(1, Math.floor(across / 2));
    }
    for (let i = 1; i < grid.starts.length; i += 1) grid.starts[i] += grid.starts[i - 1];
    grid.entries = new Uint32Array(count);
    const filled = grid.starts.slice(0, grid.starts.length - 1);
    chords.forEach((chord, i) => forCellsOf(grid, chord, (at) => {
      grid.entries[filled[at]] = i;
      filled[at] += 1;
    }));
    return grid;
  }

  const cellOf = (at, origin, cell, cells) => Math.min(Math.max(Math.floor((at - origin) / cell), 0), cells - 1);

  // Every cell the chord crosses, column by column.
  function forCellsOf(grid, [ax, ay, bx, by], visit) {
    const margin = grid.cell * 1e-6;
    const lowX = Math.min(ax, bx);
    const highX = Math.max(ax, bx);
    const first = cellOf(lowX - margin, grid.left, grid.cell, grid.columns);
    const last = cellOf(highX + margin, grid.left, grid.cell, grid.columns);
    const dx = bx - ax;
    for (let column = first; column <= last; column += 1) {
      const left = Math.max(lowX, grid.left + column * grid.cell);
      const right = Math.min(highX, grid.left + (column + 1) * grid.cell);
      let y1 = ay;
      let y2 = by;
      if (dx !== 0) {
        const slope = (by - ay) / dx;
        y1 = ay + (left - ax) * slope;
        y2 = ay + (right - ax) * slope;
      }
      const low = cellOf(Math.min(y1, y2) - margin, grid.bottom, grid.cell, grid.rows);
      const high = cellOf(Math.max(y1, y2) + margin, grid.bottom, grid.cell, grid.rows);
      for (let row = low; row <= high; row += 1) visit(row * grid.columns + column);
    }
  }

  function distanceToBox(x, y, left, bottom, right, top) {
    const dx = Math.max(left - x, 0, x - right);
    const dy = Math.max(bottom - y, 0, y - top);
    return Math.sqrt(dx * dx + dy * dy);
  }

  // The distance from (x, y) to the nearest chord of the picture, ring of
  // cells by ring: infinite when there is none; any distance within enough
  // once one is found there; and with a reach, looked for no farther: where
  // nothing lies within it, a bound at or beyond the reach.
  function nearestChord(grid, x, y, enough, reach = Infinity) {
    let best = Infinity;
    if (grid.chords.length === 0) return best;
    const { left, bottom, cell, columns, rows, starts, entries, chords } = grid;
    const c0 = cellOf(x, left, cell, columns);
    const r0 = cellOf(y, bottom, cell, rows);
    const boxDistance = (c1, r1, c2, r2) => distanceToBox(x, y, left + c1 * cell, bottom + r1 * cell, left + (c2 + 1) * cell, bottom + (r2 + 1) * cell);
    const look = (column, row) => {
      const at = row * columns + column;
      for (let e = starts[at]; e < starts[at + 1] && best > enough; e += 1) {
        const chord = chords[entries[e]];
        best = Math.min(best, distanceToChord(x, y, chord[0], chord[1], chord[2], chord[3]));
      }
    };
    for (let ring = 0; ; ring += 1) {
      const c1 = c0 - ring;
      const c2 = c0 + ring;
      const r1 = r0 - ring;
      const r2 = r0 + ring;
      for (let row = Math.max(r1, 0); row <= Math.min(r2, rows - 1); row += 1) {
        if (row === r1 || row === r2) {
          for (let column = Math.max(c1, 0); column <= Math.min(c2, columns - 1); column += 1) look(column, row);
          continue;
        }
        if (c1 >= 0) look(c1, row);
        if (c2 < columns && c2 !== c1) look(c2, row);
      }
      let beyond = Infinity;
      if (c1 > 0) beyond = Math.min(beyond, boxDistance(0, 0, c1 - 1, rows - 1));
      if (c2 < columns - 1) beyond = Math.min(beyond, boxDistance(c2 + 1, 0, columns - 1, rows - 1));
      if (r1 > 0) beyond = Math.min(beyond, boxDistance(0, 0, columns - 1, r1 - 1));
      if (r2 < rows - 1) beyond = Math.min(beyond, boxDistance(0, r2 + 1, columns - 1, rows - 1));
      if (best <= beyond || best <= enough) return best;
      if (beyond > reach) return Math.min(best, beyond);
    }
  }

  // The farthest the light of a hold falls from the picture: exact where it
  // is more than enough, at most enough otherwise; beyond reach, a bound
  // past it. The moves around the hold are looked at first, since light is
  // mostly drawn near them.
  function farthestWithin(points, path, hold, picture, enough, reach, c) {
    const count = points.length;
    const around = [];
    for (let k = 0; k < 5 && k < count; k += 1) {
      const i = (hold + count + k - 2) % count;
      if (points[i].gives) {
        const from = before(points, i);
        around.push([from.x, from.y, points[i].x, points[i].y]);
      }
    }
    const samples = holdSamples(path, hold, c, []);
    let farthest = 0;
    for (let s = 0; s < samples.length; s += 2) {
      const threshold = Math.max(enough, farthest);
      let near = nearestOf(around, samples[s], samples[s + 1], -1);
      if (near > threshold) near = nearestChord(picture, samples[s], samples[s + 1], threshold, Math.max(threshold, reach));
      farthest = Math.max(farthest, near);
      if (farthest > reach) return farthest;
    }
    return farthest;
  }

  const farthestLight = (points, path, hold, picture, enough, c) => farthestWithin(points, path, hold, picture, enough, Infinity, c);

  // Whether middle lies on the move from a to b, near enough for a move
  // split into points of whole units.
  function onLine(a, middle, b, c) {
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const length2 = dx * dx + dy * dy;
    if (length2 === 0) return false;
    const along = ((middle.x - a.x) * dx + (middle.y - a.y) * dy) / length2;
    return along > 0 && along < 1 && distanceToChord(middle.x, middle.y, a.x, a.y, b.x, b.y) <= c.onLineWithin;
  }

  const drawsLine = (points, i) => points[i].gives && !samePlace(before(points, i), points[i]);

  // The frame's straight lines, and each point's line (-1 for none).
  function linesOf(points, c) {
    const count = points.length;
    const lines = [];
    const lineOf = new Array(count).fill(-1);
    if (count === 0) return { lines, lineOf };
    const at = (i) => points[((i % count) + count) % count];
    const continues = (i, lineStart) => drawsLine(points, i) && drawsLine(points, (i + count - 1) % count) && onLine(lineStart, at(i - 1), points[i], c);
    let start = 0;
    for (let k = 0; k < count; k += 1) {
      if (!drawsLine(points, k) || !drawsLine(points, (k + count - 1) % count) || !onLine(at(k - 2), at(k - 1), points[k], c)) {
        start = k;
        break;
      }
    }
    for (let k = 0; k < count; k += 1) {
      const i = (start + k) % count;
      const previous = (i + count - 1) % count;
      if (!drawsLine(points, i)) {
        if (k > 0 && points[i].gives && samePlace(points[previous], points[i])) lineOf[i] = lineOf[previous];
        continue;
      }
      if (k > 0 && lineOf[previous] !== -1 && continues(i, lines[lines.length - 1].from)) {
        lines[lines.length - 1].to = points[i];
      } else {
        lines.push({ from: points[previous], to: points[i], moves: 0 });
      }
      lines[lines.length - 1].moves += 1;
      lineOf[i] = lines.length - 1;
    }
    return { lines, lineOf };
  }

  const holdBrightness = (path, i) => (path.lengths[i] > 0 ? path.hold / path.lengths[i] : Infinity);

  function measureBrightness(points, path, tolerance, c, measures) {
    const { lines, lineOf } = linesOf(points, c);
    const straight = [];
    const half = path.omega * (path.hold / 2);
    const st = path.starts;
    for (let i = 0; i < points.length; i += 1) {
      if (lineOf[i] === -1 || path.lengths[i] < c.shortestComparedHold) continue;
      const on = lines[lineOf[i]];
      // A line drawn in one move is drawn whole in that move's hold: a long
      // one is straight wherever the beam is halfway through it.
      if (on.moves === 1 && samePlace(before(points, i), on.from) && samePlace(points[i], on.to)) {
        if (Math.hypot(on.to.x - on.from.x, on.to.y - on.from.y) > 2 * tolerance) straight.push(i);
        continue;
      }
      const x = points[i].x + axisAfter(st[4 * i] - points[i].x, st[4 * i + 2] / path.omega, half)[0];
      const y = points[i].y + axisAfter(st[4 * i + 1] - points[i].y, st[4 * i + 3] / path.omega, half)[0];
      if (distanceToChord(x, y, on.from.x, on.from.y, on.to.x, on.to.y) <= tolerance && Math.hypot(x - on.from.x, y - on.from.y) > tolerance && Math.hypot(x - on.to.x, y - on.to.y) > tolerance) straight.push(i);
    }
    if (straight.length === 0) return;
    const brightness = straight.map((i) => holdBrightness(path, i));
    const sorted = [...brightness].sort((p, q) => p - q);
    const m = sorted.length >> 1;
    const median = sorted.length % 2 === 1 ? sorted[m] : (sorted[m] + sorted[m - 1]) / 2;
    let faintest = 0;
    for (let k = 1; k < brightness.length; k += 1) if (brightness[k] < brightness[faintest]) faintest = k;
    measures.faintest = straight[faintest];
    measures.fainter = median / brightness[faintest];
    for (let k = 0; k < straight.length; k += 1) if (median > c.evenBrightnessRatio * brightness[k]) measures.faintHolds.push(straight[k]);
  }

  // Everything the measures say of a frame at a tolerance. Distances within
  // the tolerance are bounds, not exact: only what lies beyond it is a
  // finding.
  function measuresOf(points, path, tolerance, c) {
    const measures = { corners: [], cornerCuts: [], jumpEnds: [], streaks: [], farHolds: [], farLight: { hold: 0, distance: 0 }, fainter: 0, faintest: 0, faintHolds: [] };
    if (points.length === 0) return measures;
    measures.corners = cornersOf(points, c);
    for (const corner of measures.corners) measures.cornerCuts.push(reachOf(points, path, corner.point, corner.repeats, c));
    const picture = pictureOf(points);
    measures.jumpEnds = jumpEndsOf(points);
    const jumpEnd = new Uint8Array(points.length);
    for (const end of measures.jumpEnds) {
      jumpEnd[end] = 1;
      measures.streaks.push(farthestLight(points, path, end, picture, tolerance, c));
    }
    for (let i = 0; i < points.length; i += 1) {
      if (!points[i].gives || jumpEnd[i]) continue;
      const far = farthestWithin(points, path, i, picture, tolerance, tolerance, c);
      if (far > tolerance) measures.farHolds.push({ hold: i, distance: far });
      else if (far > measures.farLight.distance) measures.farLight = { hold: i, distance: far };
    }
    for (const far of measures.farHolds) {
      far.distance = farthestLight(points, path, far.hold, picture, Math.max(tolerance, measures.farLight.distance), c);
      if (far.distance > measures.farLight.distance) measures.farLight = far;
    }
    measureBrightness(points, path, tolerance, c, measures);
    return measures;
  }

  // The fewest copies of points[copied], put in before insertAt, that bring
  // measure within the tolerance: doubling, then halving the step.
  function morePointsFor(points, copied, insertAt, settings, c, measure) {
    const within = (more) => {
      const longer = [...points.slice(0, insertAt), ...new Array(more).fill(points[copied]), ...points.slice(insertAt)];
      return measure(longer, pathOf(longer, settings.scanRate, settings.scanner, c, false), more) <= settings.tolerance;
    };
    let low = 0;
    let high = 1;
    while (!within(high)) {
      low = high;
      if (high >= c.mostMorePoints) return { morePoints: c.mostMorePoints, morePointsReached: false };
      high = Math.min(high * 2, c.mostMorePoints);
    }
    while (high - low > 1) {
      const middle = low + Math.floor((high - low) / 2);
      if (within(middle)) high = middle;
      else low = middle;
    }
    return { morePoints: high, morePointsReached: true };
  }

  // A frame's findings (frame from 1), in the program's order: corners cut,
  // light along blanked jumps, far light, faint holds. settings: { scanRate,
  // scanner, tolerance }. Without more points, the repeats that would bring
  // a place within the tolerance are not looked for (the longest part of
  // the work), and are left 0.
  function findingsOf(points, frame, settings, c, path = pathOf(points, settings.scanRate, settings.scanner, c), measures = measuresOf(points, path, settings.tolerance, c), morePoints = true) {
    const findings = [];
    if (points.length === 0) return findings;
    const finding = (kind, at) => ({ kind, settings, places: 0, frames: 1, frame, x: points[at].x, y: points[at].y, largestDistance: 0, morePoints: 0, morePointsReached: true, fainter: 0 });
    // The places beyond the tolerance, and the worst of them.
    const worstOf = (distances) => {
      let places = 0;
      let worst = -1;
      let largest = 0;
      distances.forEach((distance, k) => {
        if (distance > settings.tolerance) {
          places += 1;
          if (distance > largest) {
            largest = distance;
            worst = k;
          }
        }
      });
      return { places, worst, largest };
    };
    const corners = worstOf(measures.cornerCuts);
    if (corners.worst >= 0) {
      const corner = measures.corners[corners.worst];
      const found = Object.assign(finding('cornersCut', corner.point), { places: corners.places, largestDistance: corners.largest });
      if (morePoints) Object.assign(found, morePointsFor(points, corner.point, corner.point + 1, settings, c, (longer, longerPath, more) => reachOf(longer, longerPath, corner.point, corner.repeats + more, c)));
      findings.push(found);
    }
    const streaks = worstOf(measures.streaks);
    if (streaks.worst >= 0) {
      const end = measures.jumpEnds[streaks.worst];
      const found = Object.assign(finding('jumpsSmear', end), { places: streaks.places, largestDistance: streaks.largest });
      const picture = pictureOf(points);
      const blanked = (end + points.length - 1) % points.length;
      if (morePoints) Object.assign(found, morePointsFor(points, blanked, end, settings, c, (longer, longerPath, more) => farthestLight(longer, longerPath, end + more, picture, settings.tolerance, c)));
      findings.push(found);
    }
    if (measures.farHolds.length > 0) {
      findings.push(Object.assign(finding('farLight', measures.farLight.hold), { places: measures.farHolds.length, largestDistance: measures.farLight.distance }));
    }
    if (measures.faintHolds.length > 0) {
      findings.push(Object.assign(finding('faintHolds', measures.faintest), { places: measures.faintHolds.length, fainter: measures.fainter }));
    }
    return findings;
  }

  // A show's findings: each frame's added to those before, one a kind, with
  // the frames counted and the worst place kept.
  function addToShow(show, frame) {
    for (const finding of frame) {
      const same = show.findIndex((s) => s.kind === finding.kind);
      if (same === -1) {
        show.push({ ...finding });
        continue;
      }
      const places = show[same].places + finding.places;
      const frames = show[same].frames + 1;
      const worse = finding.kind === 'faintHolds' ? finding.fainter > show[same].fainter : finding.largestDistance > show[same].largestDistance;
      if (worse) show[same] = { ...finding };
      show[same].places = places;
      show[same].frames = frames;
    }
    return show;
  }

  // printf's %.0f: the nearest whole number, an exact half to the even one.
  function whole(value) {
    const low = Math.floor(value);
    const rounded = value - low === 0.5 ? (low % 2 === 0 ? low : low + 1) : Math.round(value);
    return String(rounded);
  }
  // printf's %.Nf for a number not below 0: toFixed, but an exact half
  // goes to the even neighbour, as printf rounds it, not up.
  function fixed(value, digits) {
    const rounded = value.toFixed(digits);
    // Enough digits to write a double of the size said here exactly.
    const exact = value.toFixed(Math.min(100, digits + 60));
    const cut = exact.length - (60 - Math.max(0, digits + 60 - 100));
    if (!/^50*$/.test(exact.slice(cut))) return rounded;
    const kept = exact.slice(0, cut);
    const last = Number(kept.replace('.', '').slice(-1));
    return last % 2 === 0 ? kept.replace(/\.$/, '') : rounded;
  }
  // printf's %g, for the short numbers said here.
  const short = (value) => String(Number(value.toPrecision(6)));
  const counted = (count, one, many) => `${count} ${count === 1 ? one : many}`;

  // The finding's text, one line, as the program says it.
  function describe(f, c) {
    const s = f.settings;
    const place = `(frame ${f.frame}, at (${f.x}, ${f.y}))`;
    const inFrames = f.frames > 1 ? ` in ${counted(f.frames, 'frame', 'frames')}` : '';
    const more = (one, many) => `${f.morePointsReached ? 'about ' : 'more than '}${counted(f.morePoints, one, many)}`;
    const distance = whole(f.largestDistance);
    switch (f.kind) {
      case 'cornersCut':
        return `at ${s.scanRate} points a second a ${short(s.scanner / 1000)}K scanner cuts ${counted(f.places, 'corner', 'corners')}${inFrames} by up to ${distance} units ${place}; ${more('more point', 'more points')} at each such corner bring it within ${s.tolerance}`;
      case 'jumpsSmear':
        return `light is drawn along ${counted(f.places, 'blanked jump', 'blanked jumps')}${inFrames}, up to ${distance} units from the picture ${place}, because the beam is lit before it arrives; ${more('more blanked point', 'more blanked points')} at the end of each jump prevent it`;
      case 'farLight':
        return `light is drawn up to ${distance} units from the picture in ${counted(f.places, 'hold', 'holds')}${inFrames} ${place}, away from any blanked jump: the beam leaves the lines it draws`;
      default:
        return `lit holds along straight lines are drawn ${f.frames > 1 ? 'up to ' : ''}${fixed(f.fainter, 1)} times fainter than the frame's median straight hold${inFrames} ${place}, more than ${short(c.evenBrightnessRatio)} times: they look dim beside the rest`;
    }
  }

  return { pathOf, holdSamples, thin, medianBrightness, shade, measuresOf, findingsOf, addToShow, describe, fixed };
})();
