'use strict';
// The player: draws each frame's light, worked out by ilda2html, on a
// canvas, and plays the frames in order at the speed a projector can.
(() => {
  const show = JSON.parse(document.getElementById('show').textContent);
  // How the light is drawn, as ilda2html (and ilda2svg) draws it.
  const drawing = show.drawing;
  const frameCount = show.frames;

  // The frames' light is in blocks of base64, and their index in blocks of
  // base64 with a list of names each, each read when a frame in it is
  // shown, and a few kept for the frames that follow.
  function blockReader(kept, read) {
    const blocks = new Map();
    let lastNumber = -1;
    let last = null;
    return (number) => {
      if (number === lastNumber) return last;
      let block = blocks.get(number);
      if (block === undefined) {
        block = read(number);
        if (blocks.size >= kept) blocks.delete(blocks.keys().next().value);
      } else {
        blocks.delete(number);
      }
      blocks.set(number, block);
      lastNumber = number;
      last = block;
      return block;
    };
  }
  function bytesOf(id) {
    const text = atob(document.getElementById(id).textContent.trim());
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
    return bytes;
  }
  // A data block holds its words as they stand, or their differences.
  const dataBlock = blockReader(4, (number) => {
    const bytes = bytesOf(`data-${number}`);
    const coded = document.getElementById(`data-${number}`).dataset.coding === show.layout.data.codings.deltas;
    return coded ? wordsOf(bytes) : new DataView(bytes.buffer);
  });

  // A data block's words from the differences it holds, each from the word
  // the layout's deltaWords before it, as whole numbers from 0 (0, -1, 1,
  // -2 as 0, 1, 2, 3) in bytes of digitBits bits, lowest first, the top bit
  // set where another byte follows.
  function wordsOf(coded) {
    const { wordBytes, deltaWords, digitBits } = show.layout.data;
    const digits = 2 ** digitBits;
    // Each word takes a byte at least; the array wraps each sum to 16 bits.
    const words = new Uint16Array(coded.length);
    let count = 0;
    for (let at = 0; at < coded.length; count += 1) {
      let number = 0;
      let scale = 1;
      let byte = digits;
      while (byte >= digits) {
        byte = coded[at];
        at += 1;
        number += (byte % digits) * scale;
        scale *= digits;
      }
      const difference = number % 2 === 0 ? number / 2 : -(number + 1) / 2;
      words[count] = (count >= deltaWords ? words[count - deltaWords] : 0) + difference;
    }
    const view = new DataView(new ArrayBuffer(count * wordBytes));
    for (let i = 0; i < count; i += 1) view.setUint16(i * wordBytes, words[i], true);
    return view;
  }

  // Each frame's entry is an array whose slots the show's layout names
  // (slot.points is where its points' count stands), and each record's
  // size and fields are the layout's too: a point is x, y and a word of the
  // drawn colour, the kind of the move that arrives there and the beam
  // there; a dwell is x, y, colour and the radius of its dot; a frame of
  // depth '3' ends with its points' Z. All little-endian. Depth '2' is a
  // 2-D frame, '0' a 3-D one with every Z 0.
  const layout = show.layout;
  const slot = layout.slots;
  const indexBlock = blockReader(8, (number) => entriesOf(bytesOf(`index-${number}`), JSON.parse(document.getElementById(`names-${number}`).textContent)));
  function frameAt(index) {
    return indexBlock(Math.floor(index / show.indexFrames))[index % show.indexFrames];
  }

  // An index block's entries. Each is a mask of the fields written, then
  // those fields in the layout's order and widths; a field not written is
  // as in the entry before (0 before the first), but the offset, which
  // follows on from the frame before in the same data block, and is 0 in
  // another. The runs are a count; where it is written, as many pairs of a
  // length and how many runs have it follow the fields; the name is a place in the
  // block's names; a still beam's figure, "group.member", stands where the
  // layout's group puts the member.
  function entriesOf(bytes, names) {
    const { maskBytes, runBytes, fields, stillFlags } = layout.index;
    const view = new DataView(bytes.buffer);
    const number = (at, size, signed) => {
      let value = 0;
      for (let k = size - 1; k >= 0; k -= 1) value = value * 256 + bytes[at + k];
      return signed && value >= 2 ** (8 * size - 1) ? value - 2 ** (8 * size) : value;
    };
    const value = {};
    for (const field of fields) value[field.name] = 0;
    let runs = [];
    const entries = [];
    let at = 0;
    while (at < view.byteLength) {
      const mask = at;
      at += maskBytes;
      const before = { ...value };
      let offsetWritten = false;
      let runsWritten = false;
      fields.forEach((field, i) => {
        if (((bytes[mask + Math.floor(i / 8)] >> (i % 8)) & 1) === 0) return;
        value[field.name] = number(at, field.bytes, field.signed);
        at += field.bytes;
        if (field.name === 'offset') offsetWritten = true;
        if (field.name === 'runs') runsWritten = true;
      });
      if (runsWritten) {
        runs = [];
        for (let r = 0; r < value.runs; r += 1, at += 2 * runBytes) runs.push([number(at, runBytes, false), number(at + runBytes, runBytes, false)]);
      }
      if (!offsetWritten) value.offset = value.dataBlock === before.dataBlock ? endOf(before) : 0;
      const entry = [];
      const still = runs.length > 0 ? { runs } : {};
      for (const field of fields) {
        const [group, member] = field.name.split('.');
        if (member !== undefined) {
          if (value.stillFlags & stillFlags[group]) {
            still[group] = still[group] || [];
            still[group][layout[group][member]] = value[field.name];
          }
        } else if (slot[group] !== undefined) {
          entry[slot[group]] = value[group];
        }
      }
      if (value.stillFlags & stillFlags.noLight) still.noLight = true;
      entry[slot.name] = names[value.name];
      entry[slot.depth] = String.fromCharCode(value.depth);
      entry[slot.stillBeam] = still;
      entries.push(entry);
    }
    return entries;
  }
  // Where a frame's light ends in its data block, from its entry's values.
  function endOf(value) {
    const deep = String.fromCharCode(value.depth) === '3' ? value.points * layout.depth.bytes : 0;
    return value.offset + value.points * layout.point.bytes + value.dwells * layout.dwell.bytes + deep;
  }

  const moveLit = layout.moves.lit;
  const moveBlanked = layout.moves.blanked;

  const el = (id) => document.getElementById(id);
  const canvas = el('picture');
  const context = canvas.getContext('2d');
  const slider = el('slider');
  const fpsInput = el('fps');
  const rateInput = el('scan-rate');
  const blankedBox = el('blanked');

  let current = 0;
  let playing = true;
  let shownAt = 0;
  let scanRate = show.scanRate;
  let fps = show.fps;
  // The side the frames are seen from.
  let view = { yaw: show.view.yaw, pitch: show.view.pitch };
  // With a scanner the page opens in its view; K is the scanner's rating.
  const scanner = show.scanner;
  let scannerRate = scanner ? scanner.rate : 0;

  function cssColour(drawn) {
    return `#${drawn.toString(16).padStart(3, '0')}`;
  }

  function pointAt(frame, i) {
    const data = dataBlock(frame[slot.dataBlock]);
    const { point, word: bits } = layout;
    const at = frame[slot.offset] + i * point.bytes;
    const word = data.getUint16(at + point.word, true);
    return { x: data.getInt16(at + point.x, true), y: data.getInt16(at + point.y, true), colour: word & bits.colourMask, kind: (word >> bits.kindShift) & bits.kindMask, beam: word >> bits.beamShift };
  }

  // Where a frame's dwells begin in its data block, and then its Z.
  const dwellsAt = (frame) => frame[slot.offset] + frame[slot.points] * layout.point.bytes;
  const depthAt = (frame) => dwellsAt(frame) + frame[slot.dwells] * layout.dwell.bytes;

  // Every point of a frame with its Z, for the view to turn.
  function pointsInDepth(frame) {
    const data = dataBlock(frame[slot.dataBlock]);
    const { depth } = layout;
    const points = [];
    for (let i = 0; i < frame[slot.points]; i += 1) {
      const point = pointAt(frame, i);
      point.z = frame[slot.depth] === '3' ? data.getInt16(depthAt(frame) + i * depth.bytes + depth.z, true) : 0;
      points.push(point);
    }
    return points;
  }

  // For the tests: a frame's points, as the page reads them from its blocks.
  window.pagePoints = (index) => pointsInDepth(frameAt(index));

  // The frame's light from the front, as the program worked it out, in the
  // shape frameView.light gives it from any side.
  function frontLight(frame) {
    const light = { lit: new Map(), blanked: [], dwells: [], loopBack: null };
    let last = null;
    for (let i = 0; i < frame[slot.points]; i += 1) {
      const point = pointAt(frame, i);
      if (last !== null && point.kind === moveLit) {
        if (!light.lit.has(point.colour)) light.lit.set(point.colour, []);
        light.lit.get(point.colour).push([last.x, last.y, point.x, point.y]);
      } else if (last !== null && point.kind === moveBlanked) {
        light.blanked.push([last.x, last.y, point.x, point.y]);
      }
      last = point;
    }
    const data = dataBlock(frame[slot.dataBlock]);
    const { dwell } = layout;
    for (let i = 0; i < frame[slot.dwells]; i += 1) {
      const at = dwellsAt(frame) + i * dwell.bytes;
      light.dwells.push({ x: data.getInt16(at + dwell.x, true), y: data.getInt16(at + dwell.y, true), colour: data.getUint16(at + dwell.colour, true), radius: data.getUint16(at + dwell.radius, true) });
    }
    const loopKind = frame[slot.loopBackKind];
    if ((loopKind === moveLit || loopKind === moveBlanked) && frame[slot.points] > 0) {
      const first = pointAt(frame, 0);
      const end = pointAt(frame, frame[slot.points] - 1);
      light.loopBack = { lit: loopKind === moveLit, colour: frame[slot.loopBackColour], move: [end.x, end.y, first.x, first.y], dashes: [frame[slot.loopBackDash], frame[slot.loopBackGap]] };
    }
    return light;
  }

  // A turned frame's dots and dashes, by the sizes the program gives.
  function sized(light) {
    const radii = drawing.dwellRadii;
    for (const dwell of light.dwells) dwell.radius = radii[Math.min(dwell.repeats, radii.length - 1)];
    if (light.loopBack !== null) {
      const [endX, endY, firstX, firstY] = light.loopBack.move;
      const { shortest, longest, perLength, gapPerDash } = drawing.loopBackDashes;
      const dash = Math.min(longest, Math.max(shortest, Math.hypot(firstX - endX, firstY - endY) * perLength));
      light.loopBack.dashes = [Math.round(dash), Math.round(dash * gapPerDash)];
    }
    return light;
  }

  function lightOf(frame) {
    return frameView.isFront(view) ? frontLight(frame) : sized(frameView.light(pointsInDepth(frame), view));
  }

  function scanSeconds(frame) {
    return frame[slot.points] / scanRate;
  }

  // A frame is shown for 1/F seconds, or for one scan of it when longer.
  function showSeconds(frame) {
    return Math.max(1 / fps, scanSeconds(frame));
  }

  function size() {
    const stage = el('stage');
    return Math.max(64, Math.floor(Math.min(stage.clientWidth, stage.clientHeight)));
  }

  function fit() {
    const pixels = size();
    const ratio = window.devicePixelRatio || 1;
    canvas.style.width = `${pixels}px`;
    canvas.style.height = `${pixels}px`;
    canvas.width = Math.round(pixels * ratio);
    canvas.height = Math.round(pixels * ratio);
  }

  // The loop-back, dashed, from the last point to the first.
  function strokeLoopBack(loopBack, width, colour) {
    const [endX, endY, firstX, firstY] = loopBack.move;
    context.setLineDash(loopBack.dashes);
    context.lineWidth = width;
    context.strokeStyle = colour;
    context.beginPath();
    context.moveTo(endX, endY);
    context.lineTo(firstX, firstY);
    context.stroke();
    context.setLineDash([]);
  }

  // Each point's state for the scanner model, from the beam there: lit (1),
  // giving light (2), lit and not black.
  function scannerStates(frame) {
    const states = new Uint8Array(frame[slot.points]);
    for (let i = 0; i < states.length; i += 1) {
      const beam = pointAt(frame, i).beam;
      const { blanked, colour, newColour } = frameView.beams;
      states[i] = (beam !== blanked ? 1 : 0) | (beam === colour || beam === newColour ? 2 : 0);
    }
    return states;
  }

  function scannerPath(index, rate, rating) {
    return scannerModel.pathOf(modelPoints(index), rate, rating, scanner.model);
  }

  // The frame's points as the scanner model takes them: each place, and
  // whether the point gives light there.
  function modelPoints(index) {
    const frame = frameAt(index);
    const states = scannerStates(frame);
    const points = [];
    for (let i = 0; i < frame[slot.points]; i += 1) {
      const { x, y } = pointAt(frame, i);
      points.push({ x, y, gives: (states[i] & 2) !== 0 });
    }
    return points;
  }

  // The scanner's K and R, and the tolerance of its findings, as set on the page.
  const scannerSettings = () => ({ scanRate, scanner: scannerRate, tolerance: scanner.tolerance });

  // The model's path of the frames seen last, at the settings they were
  // worked out for, and their measures once asked for: drawing needs only
  // the path.
  const measured = new Map();
  function measuredFrame(index) {
    const settings = scannerSettings();
    const key = `${index} ${settings.scanRate} ${settings.scanner}`;
    let frame = measured.get(key);
    if (frame === undefined) {
      const points = modelPoints(index);
      const path = scannerModel.pathOf(points, settings.scanRate, settings.scanner, scanner.model);
      frame = {
        points,
        path,
        settings,
        kept: null,
        get measures() {
          if (this.kept === null) this.kept = scannerModel.measuresOf(points, path, settings.tolerance, scanner.model);
          return this.kept;
        },
      };
      if (measured.size >= 8) measured.delete(measured.keys().next().value);
      measured.set(key, frame);
    }
    return frame;
  }

  function scannerView() {
    return scanner !== undefined && el('view-scanner').checked;
  }

  // The frame as the scanner model draws it: each hold's path lit in its
  // point's colour, at the share of it the program's shade gives its
  // brightness (the model's shadeLight); the blanked holds' path beneath,
  // as ideal blanked moves are. Each colour and shade is one path, butt
  // ended, so that where a run changes shade neither side draws over the
  // other; a run's true ends are rounded, and a spot is a dot.
  // Its widths over thin, for the inset that magnifies it.
  function drawScanner(index, thin = 1) {
    const c = scanner.model;
    const frame = frameAt(index);
    const { path } = measuredFrame(index);
    const states = scannerStates(frame);
    const gives = Array.from(states, (state) => (state & 2) !== 0);
    const colours = Array.from(states, (_, i) => (gives[i] ? pointAt(frame, i).colour : -1));
    const median = scannerModel.medianBrightness(path, gives, c);
    const lights = new Map();
    const blanked = new Path2D();
    const samples = [];
    const radius = drawing.litWidth / 2 / thin;
    const lightOf = (colour, shade) => {
      const key = `${colour} ${shade}`;
      if (!lights.has(key)) lights.set(key, { colour, shade, lines: new Path2D(), ends: new Path2D(), last: -2 });
      return lights.get(key);
    };
    // The half disc beyond the end (x, y) of a line that arrives from (fromX, fromY).
    const roundEnd = (ends, fromX, fromY, x, y) => {
      const angle = Math.atan2(y - fromY, x - fromX);
      ends.moveTo(x, y);
      ends.arc(x, y, radius, angle - Math.PI / 2, angle + Math.PI / 2);
    };
    const count = states.length;
    // Each hold's colour and shade, as the program draws it; none for a hold
    // that gives no light.
    const shadeOf = (i) => (path.lengths[i] >= c.shortestComparedHold ? scannerModel.shade(path.hold / path.lengths[i], median, c) : 0);
    const keys = Array.from(states, (_, i) => (gives[i] ? `${colours[i]} ${shadeOf(i)}` : ''));
    // Drawn from a hold where the light changes, so that no run is cut where
    // the frame begins; a frame lit all in one shade is one closed line.
    let start = 0;
    while (start < count && keys[start] === keys[(start + count - 1) % count]) start += 1;
    const closed = start === count && count > 0 && keys[0] !== '';
    start %= Math.max(count, 1);
    let previous = -1;
    for (let k = 0; k < count; k += 1) {
      const i = (start + k) % count;
      const lit = (states[i] & 1) !== 0;
      if (!gives[i]) previous = -1;
      if (lit && !gives[i]) continue;
      scannerModel.thin(scannerModel.holdSamples(path, i, c, samples), c.drawingTolerance / thin);
      if (!lit) {
        blanked.moveTo(samples[0], samples[1]);
        for (let k = 2; k < samples.length; k += 2) blanked.lineTo(samples[k], samples[k + 1]);
        continue;
      }
      const light = lightOf(colours[i], shadeOf(i));
      const last = samples.length - 2;
      // The first and last samples a unit or more from each end, if any.
      let away = 2;
      while (away <= last && Math.hypot(samples[away] - samples[0], samples[away + 1] - samples[1]) < 1) away += 2;
      if (away > last) {
        light.ends.moveTo(samples[0] + radius, samples[1]);
        light.ends.arc(samples[0], samples[1], radius, 0, 2 * Math.PI);
        continue;
      }
      let before = last - 2;
      while (before > 0 && Math.hypot(samples[before] - samples[last], samples[before + 1] - samples[last + 1]) < 1) before -= 2;
      // A hold that goes on from the one before in this light goes on its line.
      if (light.last !== previous) light.lines.moveTo(samples[0], samples[1]);
      for (let s = 2; s < samples.length; s += 2) light.lines.lineTo(samples[s], samples[s + 1]);
      light.last = i;
      previous = i;
      if (colours[(i + count - 1) % count] !== colours[i]) roundEnd(light.ends, samples[away], samples[away + 1], samples[0], samples[1]);
      if (colours[(i + 1) % count] !== colours[i]) roundEnd(light.ends, samples[before], samples[before + 1], samples[last], samples[last + 1]);
    }
    if (closed) lights.values().next().value.lines.closePath();
    context.globalCompositeOperation = 'lighter';
    context.lineWidth = drawing.litWidth / thin;
    context.lineCap = 'butt';
    for (const { colour, shade, lines, ends } of lights.values()) {
      context.strokeStyle = cssColour(colour);
      context.fillStyle = cssColour(colour);
      context.globalAlpha = c.shadeLight[shade];
      context.stroke(lines);
      context.fill(ends);
    }
    context.lineCap = 'round';
    context.globalAlpha = 1;
    context.globalCompositeOperation = 'destination-over';
    if (blankedBox.checked) {
      context.setLineDash(drawing.blankedDash.map((length) => length / thin));
      context.lineWidth = drawing.blankedWidth / thin;
      context.strokeStyle = drawing.blankedColour;
      context.stroke(blanked);
    }
    context.setLineDash([]);
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.globalCompositeOperation = 'source-over';
  }

  // The frame's worst place magnified in a corner, as ilda2svg draws it. At
  // the K and R the program was run with, its inset; at others the page's
  // own: from the show's findings once they are worked out for those, or
  // from the frame's own when the show is paused (the frames that play
  // wait for the show's, as the figures do).
  const programInsets = scanner ? scannerInset.byFrame(scanner.inset) : new Map();
  // Each frame's worst finding, by its number, for the settings the show's
  // findings were last worked out for (null for none).
  let workedWorst = { key: '', byFrame: new Map() };
  let lastInset = { key: '', entry: null };
  const settingsKey = (settings) => `${settings.scanRate} ${settings.scanner}`;

  // The frame's light from the front as the program measures it: its lit
  // moves in scan order, the loop-back when lit, and its dots.
  function seenOf(frame) {
    const moves = [];
    let last = null;
    for (let i = 0; i < frame[slot.points]; i += 1) {
      const point = pointAt(frame, i);
      if (last !== null && point.kind === moveLit) moves.push([last.x, last.y, point.x, point.y]);
      last = point;
    }
    const light = frontLight(frame);
    if (light.loopBack !== null && light.loopBack.lit) moves.push(light.loopBack.move);
    return { moves, dwells: light.dwells };
  }

  function insetEntry(index) {
    const settings = scannerSettings();
    if (settings.scanner === scanner.rate && settings.scanRate === show.scanRate) return programInsets.get(index + 1) ?? null;
    const key = `${index} ${settingsKey(settings)}`;
    if (lastInset.key === key) return lastInset.entry;
    let worst;
    if (workedWorst.key === settingsKey(settings) && workedWorst.byFrame.has(index + 1)) {
      worst = workedWorst.byFrame.get(index + 1);
    } else if (!playing) {
      const { points, path, measures } = measuredFrame(index);
      worst = scannerInset.worstOf(scannerModel.findingsOf(points, index + 1, settings, scanner.model, path, measures, false), scanner.inset);
    } else {
      return null;
    }
    const entry = worst === null ? null : scannerInset.entryOf(index + 1, worst, seenOf(frameAt(index)), scanner.inset);
    lastInset = { key, entry };
    return entry;
  }

  function drawInset(index) {
    const entry = insetEntry(index);
    if (entry === null) return;
    scannerInset.draw({ context, canvas, inset: scanner.inset, entry, light: frontLight(frameAt(index)), cssColour, drawLight: (thin) => drawScanner(index, thin) });
  }

  // Light is drawn first, adding where it overlaps ("lighter"), the lit
  // loop-back with it; then what lies beneath it, the blanked moves and a
  // blanked loop-back, and the black behind everything, each under what is
  // already there.
  function draw(index) {
    const frame = frameAt(index);
    const scale = canvas.width / 65536;
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.globalCompositeOperation = 'source-over';
    context.clearRect(0, 0, canvas.width, canvas.height);
    // Frame units, +Y up.
    context.setTransform(scale, 0, 0, -scale, canvas.width / 2, canvas.height / 2);
    context.lineCap = 'round';
    context.lineJoin = 'round';
    if (scannerView()) {
      drawScanner(index);
      drawStillMarks(index);
      drawInset(index);
      showView(index, { beyond: 0 });
      return;
    }
    const light = lightOf(frame);
    const pathOf = (moves) => {
      const path = new Path2D();
      for (const [fromX, fromY, toX, toY] of moves) {
        path.moveTo(fromX, fromY);
        path.lineTo(toX, toY);
      }
      return path;
    };
    context.globalCompositeOperation = 'lighter';
    context.lineWidth = drawing.litWidth;
    for (const [colour, moves] of light.lit) {
      context.strokeStyle = cssColour(colour);
      context.stroke(pathOf(moves));
    }
    if (light.loopBack !== null && light.loopBack.lit) {
      strokeLoopBack(light.loopBack, drawing.litWidth, cssColour(light.loopBack.colour));
    }
    for (const dwell of light.dwells) {
      context.fillStyle = cssColour(dwell.colour);
      context.beginPath();
      context.arc(dwell.x, dwell.y, dwell.radius, 0, 2 * Math.PI);
      context.fill();
    }
    context.globalCompositeOperation = 'destination-over';
    if (blankedBox.checked) {
      context.setLineDash(drawing.blankedDash);
      context.lineWidth = drawing.blankedWidth;
      context.strokeStyle = drawing.blankedColour;
      context.stroke(pathOf(light.blanked));
      context.setLineDash([]);
    }
    if (light.loopBack !== null && !light.loopBack.lit) {
      strokeLoopBack(light.loopBack, drawing.blankedWidth, drawing.blankedColour);
    }
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.globalCompositeOperation = 'source-over';
    drawStillMarks(index);
    showView(index, light);
  }

  // Where the beam is held still. ilda2html gives each frame's runs, last in
  // its entry; the page applies only the limit, a run that lasts
  // 1/heldPerSecond of a second or more, at the scan rate set here, so the
  // rule stays in one place. A frame: { runs: [[length, how many]...],
  // longest: [x, y, length, first point], oneSpot: [x, y, first point],
  // the points numbered from 1,
  // noLight }, each only where it applies.
  const stillBeam = show.stillBeam;
  // Where the longest run's and the spot's figures stand, by the layout.
  const runAt = layout.longest;
  const spotAt = layout.oneSpot;

  function stillOf(index) {
    return stillAt(frameAt(index), scanRate);
  }

  function stillAt(frame, rate) {
    const still = frame[slot.stillBeam];
    const held = (points) => points * stillBeam.heldPerSecond >= rate;
    let heldRuns = 0;
    for (const [points, count] of still.runs || []) {
      if (held(points)) heldRuns += count;
    }
    return {
      heldRuns,
      longest: still.longest && held(still.longest[runAt.points]) ? still.longest : null,
      oneSpot: still.oneSpot || null,
      noLight: still.noLight === true,
    };
  }

  // The place of the finding followed last, ringed on its frame.
  let marked = null;
  const markedColour = '#ff8c40';

  function drawFindingMark(index) {
    if (marked === null || marked.index !== index || !frameView.isFront(seenView())) return;
    const { radius, width } = stillBeam.ring;
    const [x, y] = marked.place;
    const scale = canvas.width / 65536;
    context.setTransform(scale, 0, 0, -scale, canvas.width / 2, canvas.height / 2);
    context.globalCompositeOperation = 'source-over';
    context.beginPath();
    context.arc(x, y, radius * 1.5, 0, 2 * Math.PI);
    context.lineWidth = width;
    context.strokeStyle = markedColour;
    context.stroke();
    context.setTransform(1, 0, 0, 1, 0, 0);
  }

  // The spots on the canvas: a ring of white dashes on black, as ilda2svg
  // draws, where the run's first point is seen from the view; and the
  // place of a finding followed.
  function drawStillMarks(index) {
    drawFindingMark(index);
    const { longest, oneSpot } = stillOf(index);
    const firsts = [longest && longest[runAt.first], oneSpot && oneSpot[spotAt.first]].filter((first) => first !== null);
    if (firsts.length === 0) return;
    const frame = frameAt(index);
    const shown = seenView();
    const seen = frameView.isFront(shown) ? null : frameView.spotsOf(pointsInDepth(frame), shown);
    const spots = firsts.map((first) => {
      if (seen !== null) return seen[first - 1];
      const point = pointAt(frame, first - 1);
      return [point.x, point.y];
    });
    const { radius, width, dashWidth, dash, gap } = stillBeam.ring;
    const scale = canvas.width / 65536;
    context.setTransform(scale, 0, 0, -scale, canvas.width / 2, canvas.height / 2);
    context.globalCompositeOperation = 'source-over';
    const rings = new Path2D();
    for (const [x, y] of spots) {
      rings.moveTo(x + radius, y);
      rings.arc(x, y, radius, 0, 2 * Math.PI);
    }
    context.lineWidth = width;
    context.strokeStyle = '#000';
    context.stroke(rings);
    context.setLineDash([dash, gap]);
    context.lineWidth = dashWidth;
    context.strokeStyle = '#fff';
    context.stroke(rings);
    context.setLineDash([]);
    context.setTransform(1, 0, 0, 1, 0, 0);
  }

  function showStill(index) {
    const { heldRuns, longest, oneSpot, noLight } = stillOf(index);
    const parts = [];
    if (longest) {
      const more = heldRuns - 1;
      parts.push(`held still: ${describeTime(longest[runAt.points] / scanRate)} a scan at (${longest[runAt.x]}, ${longest[runAt.y]})${more > 0 ? `, and ${more} more run${more === 1 ? '' : 's'} of 1 ms or more` : ''}`);
    }
    if (oneSpot) parts.push(`all its light on one spot at (${oneSpot[spotAt.x]}, ${oneSpot[spotAt.y]})`);
    if (noLight) parts.push('nothing of it is seen');
    const shown = el('still');
    shown.textContent = parts.length > 0 ? parts.join('; ') : 'none held 1 ms or more';
    shown.className = longest || oneSpot ? 'held' : '';
  }

  // Which side the frame is seen from, and what the view does to it. The
  // scanner's mirrors move in X and Y alone: its view is the front's.
  function seenView() {
    return scannerView() ? { yaw: 0, pitch: 0 } : view;
  }

  function showView(index, light) {
    const notes = [];
    const shown = seenView();
    if (!frameView.isFront(shown)) {
      if (frameAt(index)[slot.depth] === '2') notes.push('a 2-D frame: it has no depth, and turns flat at Z = 0');
      if (light.beyond > 0) notes.push(`${light.beyond} ${light.beyond === 1 ? 'point turns' : 'points turn'} beyond the field, cut at its edge`);
    }
    let seen = frameView.isFront(shown) ? 'the front' : `turned ${frameView.text(shown)} (yaw ${shown.yaw}\u00B0, pitch ${shown.pitch}\u00B0)`;
    // With a scanner, the label names the way it is drawn as well.
    if (scanner) seen += scannerView() ? ', as the scanner draws it' : ', ideal';
    el('view').textContent = [seen, ...notes].join('; ');
  }


  function describeTime(seconds) {
    return seconds < 1 ? `${(seconds * 1000).toFixed(2)} ms` : `${seconds.toFixed(2)} s`;
  }

  function describeRedraws(redraws) {
    return redraws.toFixed(redraws < 10 ? 2 : redraws < 100 ? 1 : 0);
  }

  function showInfo(index) {
    const frame = frameAt(index);
    el('counter').textContent = `frame ${index + 1} of ${frameCount}`;
    slider.value = String(index + 1);
    el('name').textContent = frame[slot.name] === '' ? '(none)' : frame[slot.name];
    el('points').textContent = String(frame[slot.points]);
    el('lit').textContent = String(frame[slot.litPoints]);
    el('scan').textContent = describeTime(scanSeconds(frame));
    const points = frame[slot.points];
    const redraws = points === 0 ? 0 : scanRate / points;
    const flickers = points > 0 && redraws < drawing.flickerRedraws;
    const shown = el('redraws');
    shown.textContent = `${describeRedraws(redraws)} times a second${flickers ? ': it flickers' : ''}`;
    shown.className = flickers ? 'flickers' : '';
    showStill(index);
    showScannerFigures(index);
  }

  // In the scanner view, the frame's own figures at the K and R set: its
  // worst corner cut, its worst streak along a blanked jump, its farthest
  // light elsewhere and its faintest straight hold, each with its place.
  // Light within the tolerance is measured only as far as that.
  function scannerFigures(index) {
    const { points, settings, measures } = measuredFrame(index);
    const tolerance = settings.tolerance;
    const at = (point) => `at (${points[point].x}, ${points[point].y})`;
    const beyond = (distances) => distances.filter((distance) => distance > tolerance).length;
    const units = (distance) => `${Math.round(distance)} units`;
    const worst = (distances) => distances.reduce((best, distance, k) => (distance > distances[best] ? k : best), 0);
    const figures = {};
    if (measures.corners.length === 0) {
      figures.cornerCut = 'no corners';
    } else {
      const k = worst(measures.cornerCuts);
      const cut = measures.cornerCuts[k];
      const count = beyond(measures.cornerCuts);
      figures.cornerCut = `${Number.isFinite(cut) ? `up to ${units(cut)}` : 'no light'} ${at(measures.corners[k].point)}; ${count} of ${measures.corners.length} beyond ${tolerance}`;
    }
    if (measures.jumpEnds.length === 0) {
      figures.streak = 'no blanked jumps';
    } else if (beyond(measures.streaks) === 0) {
      figures.streak = `within ${tolerance} units at ${measures.jumpEnds.length === 1 ? 'its blanked jump' : `all ${measures.jumpEnds.length} blanked jumps`}`;
    } else {
      const k = worst(measures.streaks);
      figures.streak = `up to ${units(measures.streaks[k])} ${at(measures.jumpEnds[k])}; ${beyond(measures.streaks)} of ${measures.jumpEnds.length} beyond ${tolerance}`;
    }
    figures.farLight = measures.farHolds.length === 0 ? `within ${tolerance} units` : `up to ${units(measures.farLight.distance)} ${at(measures.farLight.hold)}, in ${measures.farHolds.length} ${measures.farHolds.length === 1 ? 'hold' : 'holds'}`;
    figures.brightness = measures.fainter === 0 ? 'no straight holds' : `the faintest straight hold ${measures.fainter.toFixed(1)} times fainter than the median ${at(measures.faintest)}${measures.faintHolds.length > 0 ? `; ${measures.faintHolds.length} more than ${scanner.model.evenBrightnessRatio} times` : ''}`;
    return figures;
  }

  // While the show plays, the figures wait for it to pause: working them out
  // for every frame would hold the frames back.
  const figureFields = { cornerCut: 'corner-cut', streak: 'streak', farLight: 'far-light', brightness: 'brightness' };
  function showScannerFigures(index) {
    const shown = scannerView();
    for (const field of document.querySelectorAll('.scanner-figure')) field.hidden = !shown;
    if (!shown) return;
    const waiting = 'when the show pauses';
    const figures = playing ? { cornerCut: waiting, streak: waiting, farLight: waiting, brightness: waiting } : scannerFigures(index);
    for (const [name, id] of Object.entries(figureFields)) el(id).textContent = figures[name];
  }

  // The scanner's mirrors move in X and Y alone: in its view the frame is
  // not turned, and the controls that turn it say so.
  const turnControls = ['view-front', 'view-side', 'view-top'];
  const whyNoTurn = 'The scanner view is seen from the front: the mirrors move in X and Y only. Choose "ideal" to turn the frame.';
  function showTurning() {
    const fixed = scannerView();
    for (const id of turnControls) {
      el(id).disabled = fixed;
      el(id).title = fixed ? whyNoTurn : el(id).dataset.keyTitle || '';
    }
    canvas.title = fixed ? whyNoTurn : '';
    canvas.classList.toggle('fixed', fixed);
  }

  function setDrawnAs() {
    showTurning();
    draw(current);
    showInfo(current);
  }

  function toggleScannerView() {
    if (!scanner) return;
    el(scannerView() ? 'view-ideal' : 'view-scanner').checked = true;
    setDrawnAs();
  }

  function followAddress() {
    const seen = frameView.isFront(view) ? '' : `&view=${frameView.text(view)}`;
    if (!playing) history.replaceState(null, '', `#frame=${current + 1}${seen}`);
  }

  function setView(wanted) {
    if (scannerView()) return;
    view = { yaw: wanted.yaw, pitch: wanted.pitch };
    draw(current);
    followAddress();
  }

  function go(index) {
    current = ((index % frameCount) + frameCount) % frameCount;
    draw(current);
    showInfo(current);
    followAddress();
  }

  function setPlaying(on) {
    const paused = playing && !on;
    playing = on;
    el('play').textContent = playing ? 'Pause' : '\u25B6 Play';
    shownAt = performance.now();
    followAddress();
    // Once the frame to stay is shown.
    if (paused && document.body.dataset.ready === 'true') {
      queueMicrotask(() => {
        if (scannerView()) draw(current);
        showScannerFigures(current);
      });
    }
  }

  function step(by) {
    setPlaying(false);
    go(current + by);
  }

  function tick(now) {
    if (playing && frameCount > 1 && now - shownAt >= showSeconds(frameAt(current)) * 1000) {
      shownAt = now;
      go(current + 1);
    }
    requestAnimationFrame(tick);
  }

  // "#frame=K", "#view=YAW,PITCH" or "#frame=K&view=YAW,PITCH".
  function address() {
    const match = /^#(?:frame=(\d+)(?:&view=([^&]*))?|view=([^&]*))$/.exec(window.location.hash);
    if (!match) return { frame: null, view: null };
    const seen = match[2] ?? match[3];
    let wanted = null;
    try {
      wanted = seen === undefined ? null : frameView.parse(decodeURIComponent(seen));
    } catch {
      wanted = null;
    }
    return { frame: match[1] ?? null, view: wanted };
  }

  function frameFromAddress() {
    const wanted = address().frame;
    if (wanted === null) return null;
    return Math.min(Math.max(Number(wanted), 1), frameCount) - 1;
  }

  // A field's number when it is in range; otherwise the field keeps its
  // text, says its range beside it, and the value before stays in use.
  function readNumber(input, least, most, fallback) {
    const value = Number(input.value);
    const fits = input.value.trim() !== '' && Number.isFinite(value) && value >= least && value <= most;
    const note = el(`${input.id}-range`);
    note.textContent = fits ? '' : `from ${least} to ${most}`;
    input.setAttribute('aria-invalid', String(!fits));
    return fits ? value : fallback;
  }

  // A finding of a frame links to it; following the link shows the frame
  // and rings the place the finding names, while it is seen from the front.
  function listFindings(findings) {
    const list = el('findings');
    list.replaceChildren();
    for (const [level, text, where] of findings) {
      const item = document.createElement('li');
      item.className = level;
      if (where && where.scanner) item.dataset.scanner = 'true';
      if (where && where.frame <= frameCount) {
        const link = document.createElement('a');
        link.href = `#frame=${where.frame}`;
        link.textContent = `${level}: ${text}`;
        link.addEventListener('click', (event) => {
          event.preventDefault();
          marked = where.place ? { index: where.frame - 1, place: where.place } : null;
          setPlaying(false);
          go(where.frame - 1);
        });
        item.appendChild(link);
      } else {
        item.textContent = `${level}: ${text}`;
      }
      list.appendChild(item);
    }
    if (findings.length === 0) {
      const item = document.createElement('li');
      item.textContent = 'nothing';
      list.appendChild(item);
    }
  }

  // The scanner's findings of the show, worked out again by the page's model
  // when K or R changes: the frames go in batches to workers made of the
  // model's own script, so that the page goes on playing, with a line that
  // says how far it is; where no worker can be made, the batches are worked
  // out here between frames. Each batch's findings are added in the frames'
  // order, as the program adds them. The other findings stay as the program
  // gave them.
  const batchFrames = 16;
  let showJob = null;
  const workerMain = `
    self.onmessage = (event) => {
      const { model, settings, batch, frames } = event.data;
      self.postMessage({ batch, findings: frames.map(({ number, points }) => scannerModel.findingsOf(points, number, settings, model)) });
    };`;

  // As many workers as the machine has cores to spare, a few at most.
  function makeWorkers() {
    const wanted = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));
    const workers = [];
    try {
      const address = URL.createObjectURL(new Blob([el('scanner-model').textContent, workerMain], { type: 'text/javascript' }));
      while (workers.length < wanted) workers.push(new Worker(address));
      URL.revokeObjectURL(address);
    } catch {
      for (const worker of workers) worker.terminate();
      return [];
    }
    return workers;
  }

  // The findings listed: the file's as the program said them, then those of
  // the scan rate and of the scanner's model, the program's until R or K
  // changes and then the page's own, in the program's order.
  let rateFound = null;
  let scannerFound = null;
  const ofScanRate = (where) => Boolean(where && (where.flicker || where.heldStill));
  function listAll() {
    const of = (wanted) => show.findings.filter(([, , where]) => wanted(where));
    const ofFile = of((where) => !(where && (where.flicker || where.heldStill || where.stillBeam || where.scanner)));
    const still = of((where) => Boolean(where && where.stillBeam));
    listFindings([...ofFile, ...(rateFound ?? of(ofScanRate)), ...still, ...(scannerFound ?? of((where) => Boolean(where && where.scanner)))]);
  }

  function showFindings(scannerFindings) {
    scannerFound = scannerFindings.map((finding) => ['warning', scannerModel.describe(finding, scanner.model), { frame: finding.frame, place: [finding.x, finding.y], scanner: true }]);
    listAll();
  }

  const counted = (count, what) => `${count} ${what}${count === 1 ? '' : 's'}`;
  const pointSpan = (first, last) => (first === last ? `point ${first}` : `points ${first} to ${last}`);

  // The points of a run, over the loop-back where it goes on into the
  // frame's first points.
  function pointsOfRun(first, points, framePoints) {
    const last = first + points - 1;
    return last <= framePoints ? pointSpan(first, last) : `${pointSpan(first, framePoints)} and ${pointSpan(1, last - framePoints)}`;
  }

  // What the frame held still first says at rate, as the program says it.
  function heldText({ points, heldRuns, longest }, rate) {
    const fixed = scannerModel.fixed;
    const length = longest[runAt.points];
    const seconds = length / rate;
    const time = seconds < 1 ? `${fixed(seconds * 1000, 2)} ms` : `${fixed(seconds, 2)} s`;
    const runs = heldRuns === 1 ? '1 run in the frame is held 1 ms or more' : `${counted(heldRuns, 'run')} in the frame are held 1 ms or more, and this is the longest`;
    return `the beam is held still for ${time} of every scan (${fixed((100 * length) / points, 1)}% of it) at (${longest[runAt.x]}, ${longest[runAt.y]}), ${pointsOfRun(longest[runAt.first], length, points)}, at ${rate} points a second; ${runs}`;
  }

  // The findings of the scan rate at rate, by the program's rules and
  // limits: how many frames flicker, linked to the first of them, and the
  // frames that hold the beam still 1 ms or more of a scan, said of the
  // first of them.
  function scanRateFindings(rate) {
    let flickering = 0;
    let firstFlickering = 0;
    let heldFrames = 0;
    let first = null;
    for (let index = 0; index < frameCount; index += 1) {
      const frame = frameAt(index);
      const points = frame[slot.points];
      if (points > 0 && rate / points < drawing.flickerRedraws && flickering++ === 0) firstFlickering = index + 1;
      const { heldRuns, longest } = stillAt(frame, rate);
      if (heldRuns > 0 && heldFrames++ === 0) first = { index, points, heldRuns, longest };
    }
    const findings = [];
    if (flickering > 0) {
      const one = flickering === 1;
      findings.push(['warning', `${flickering} ${one ? 'frame is' : 'frames are'} redrawn fewer than ${drawing.flickerRedraws} times a second at ${rate} points a second, so ${one ? 'it flickers' : 'they flicker'}; keep a frame under ${Math.floor(rate / drawing.flickerRedraws)} points`, { frame: firstFlickering, flicker: true }]);
    }
    if (first !== null) {
      const said = `frame ${first.index + 1}: ${heldText(first, rate)}`;
      findings.push(['warning', heldFrames === 1 ? said : `${counted(heldFrames, 'frame')} hold the beam still 1 ms or more of a scan; the first is ${said}`, { frame: first.index + 1, place: [first.longest[runAt.x], first.longest[runAt.y]], heldStill: true }]);
    }
    return findings;
  }

  function stopJob(job) {
    for (const worker of job.workers) worker.terminate();
    job.workers = [];
  }

  function recomputeFindings() {
    if (!scanner) return;
    if (showJob !== null) stopJob(showJob);
    const batches = Math.ceil(frameCount / batchFrames);
    const job = { settings: scannerSettings(), next: 0, results: [], added: 0, framesDone: 0, found: [], workers: makeWorkers(), byWorker: false };
    job.byWorker = job.workers.length > 0;
    showJob = job;
    const progress = el('findings-progress');
    const says = () => `working out the scanner's findings at ${job.settings.scanRate} points a second for a ${job.settings.scanner} scanner: ${job.framesDone} of ${frameCount} frames`;
    progress.hidden = false;
    progress.textContent = says();
    document.body.dataset.findings = 'working';
    // The next batch's frames, as the model takes them.
    const batch = () => {
      const first = job.next * batchFrames;
      const frames = [];
      for (let index = first; index < Math.min(first + batchFrames, frameCount); index += 1) frames.push({ number: index + 1, points: modelPoints(index) });
      job.next += 1;
      return { model: scanner.model, settings: job.settings, batch: job.next - 1, frames };
    };
    const finish = () => {
      stopJob(job);
      progress.hidden = true;
      showFindings(job.found);
      // The frames that play get their insets too.
      if (scannerView()) draw(current);
      // Whether workers did the work, for the tests.
      document.body.dataset.findingsWorker = String(job.byWorker);
      document.body.dataset.findings = 'done';
    };
    const take = ({ batch: number, findings }) => {
      if (showJob !== job) return;
      job.results[number] = findings;
      if (workedWorst.key !== settingsKey(job.settings)) workedWorst = { key: settingsKey(job.settings), byFrame: new Map() };
      findings.forEach((frame, k) => workedWorst.byFrame.set(number * batchFrames + k + 1, scannerInset.worstOf(frame, scanner.inset)));
      while (job.results[job.added] !== undefined) {
        for (const frame of job.results[job.added]) scannerModel.addToShow(job.found, frame);
        job.framesDone += job.results[job.added].length;
        job.results[job.added] = null;
        job.added += 1;
      }
      progress.textContent = says();
      if (job.added === batches) finish();
    };
    const workHere = () => {
      if (showJob !== job || job.next >= batches) return;
      const work = batch();
      take({ batch: work.batch, findings: work.frames.map(({ number, points }) => scannerModel.findingsOf(points, number, work.settings, work.model)) });
      setTimeout(workHere, 0);
    };
    if (batches === 0) {
      finish();
      return;
    }
    if (!job.byWorker) {
      setTimeout(workHere, 0);
      return;
    }
    for (const worker of job.workers) {
      worker.onmessage = (event) => {
        take(event.data);
        if (showJob === job && job.next < batches) worker.postMessage(batch());
      };
      // A worker that fails leaves the work to the page, from the start.
      worker.onerror = (event) => {
        event.preventDefault();
        if (showJob !== job || !job.byWorker) return;
        stopJob(job);
        Object.assign(job, { next: 0, results: [], added: 0, framesDone: 0, found: [], byWorker: false });
        setTimeout(workHere, 0);
      };
      if (job.next < batches) worker.postMessage(batch());
    }
  }

  slider.max = String(frameCount);
  rateInput.min = String(drawing.slowestScanRate);
  rateInput.max = String(drawing.fastestScanRate);
  fpsInput.value = String(fps);
  rateInput.value = String(scanRate);
  el('first').addEventListener('click', () => { setPlaying(false); go(0); });
  el('last').addEventListener('click', () => { setPlaying(false); go(frameCount - 1); });
  el('previous').addEventListener('click', () => step(-1));
  el('next').addEventListener('click', () => step(1));
  el('play').addEventListener('click', () => setPlaying(!playing));
  slider.addEventListener('input', () => { setPlaying(false); go(Number(slider.value) - 1); });
  fpsInput.addEventListener('change', () => { fps = readNumber(fpsInput, 1, 1000, fps); });
  rateInput.addEventListener('change', () => {
    const before = scanRate;
    scanRate = readNumber(rateInput, drawing.slowestScanRate, drawing.fastestScanRate, scanRate);
    draw(current);
    showInfo(current);
    if (scanRate !== before) {
      rateFound = scanRateFindings(scanRate);
      listAll();
      if (scanner) recomputeFindings();
    }
  });
  if (scanner) {
    const scannerInput = el('scanner-rate');
    el('scanner-controls').hidden = false;
    scannerInput.value = String(scannerRate);
    scannerInput.min = String(scanner.model.slowestScanner);
    scannerInput.max = String(scanner.model.fastestScanner);
    scannerInput.addEventListener('change', () => {
      const before = scannerRate;
      scannerRate = readNumber(scannerInput, scanner.model.slowestScanner, scanner.model.fastestScanner, scannerRate);
      draw(current);
      showInfo(current);
      if (scannerRate !== before) recomputeFindings();
    });
    for (const id of ['view-scanner', 'view-ideal']) el(id).addEventListener('change', setDrawnAs);
    // For the tests: a frame's own findings at the K and R set, as the page
    // works them out.
    window.scannerFrameFindings = (index) => {
      const { points, path, settings, measures } = measuredFrame(index);
      return scannerModel.findingsOf(points, index + 1, settings, scanner.model, path, measures).map((finding) => scannerModel.describe(finding, scanner.model));
    };
    // The frame's inset at the K and R set, as the page draws it: null for none.
    window.scannerInsetOf = (index) => insetEntry(index);
    // The model's hold starts, as the page works them out.
    window.scannerHoldStarts = (index, rate, rating) => Array.from(scannerPath(index, rate, rating).starts);
    // And each hold's length and shade, -1 where its light is not compared.
    window.scannerHolds = (index, rate, rating) => {
      const path = scannerPath(index, rate, rating);
      const gives = Array.from(scannerStates(frameAt(index)), (state) => (state & 2) !== 0);
      const median = scannerModel.medianBrightness(path, gives, scanner.model);
      const compared = (i) => gives[i] && path.lengths[i] >= scanner.model.shortestComparedHold;
      return Array.from(path.lengths, (length, i) => [length, compared(i) ? scannerModel.shade(path.hold / length, median, scanner.model) : -1]);
    };
  }
  blankedBox.addEventListener('change', () => draw(current));
  el('view-front').addEventListener('click', () => setView({ yaw: 0, pitch: 0 }));
  el('view-side').addEventListener('click', () => setView({ yaw: 90, pitch: 0 }));
  el('view-top').addEventListener('click', () => setView({ yaw: 0, pitch: -90 }));
  // Dragging turns the frames: right turns YAW up, up turns PITCH up, half a
  // degree a pixel.
  let drag = null;
  canvas.addEventListener('pointerdown', (event) => {
    if (scannerView()) return;
    drag = { x: event.clientX, y: event.clientY, yaw: view.yaw, pitch: view.pitch };
    canvas.setPointerCapture(event.pointerId);
    canvas.classList.add('turning');
  });
  canvas.addEventListener('pointermove', (event) => {
    if (drag === null) return;
    setView({ yaw: frameView.wrapped(drag.yaw + (event.clientX - drag.x) / 2), pitch: frameView.wrapped(drag.pitch - (event.clientY - drag.y) / 2) });
  });
  const endDrag = () => { drag = null; canvas.classList.remove('turning'); };
  canvas.addEventListener('pointerup', endDrag);
  canvas.addEventListener('pointercancel', endDrag);
  document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement && event.target.type === 'number') return;
    const actions = {
      ' ': () => setPlaying(!playing),
      ArrowLeft: () => step(-1),
      ArrowRight: () => step(1),
      Home: () => { setPlaying(false); go(0); },
      End: () => { setPlaying(false); go(frameCount - 1); },
      b: () => { blankedBox.checked = !blankedBox.checked; draw(current); },
      B: () => { blankedBox.checked = !blankedBox.checked; draw(current); },
      f: () => setView({ yaw: 0, pitch: 0 }),
      F: () => setView({ yaw: 0, pitch: 0 }),
      s: () => toggleScannerView(),
      S: () => toggleScannerView(),
    };
    const action = actions[event.key];
    if (action) {
      event.preventDefault();
      action();
    }
  });
  window.addEventListener('hashchange', () => {
    const wanted = frameFromAddress();
    // An address that names no view is the page's own opening view, as when
    // it is opened afresh.
    const seen = address().view || { yaw: show.view.yaw, pitch: show.view.pitch };
    if (seen.yaw !== view.yaw || seen.pitch !== view.pitch) {
      view = seen;
      draw(current);
    }
    if (wanted !== null && wanted !== current) { setPlaying(false); go(wanted); }
  });
  window.addEventListener('resize', () => { fit(); draw(current); });

  listFindings(show.findings);
  // The findings listed are those of the K and R set, once worked out.
  document.body.dataset.findings = 'done';
  for (const id of turnControls) el(id).dataset.keyTitle = el(id).title;
  showTurning();
  fit();
  const opened = frameFromAddress();
  view = address().view || view;
  setPlaying(opened === null && frameCount > 1);
  go(opened === null ? 0 : opened);
  document.body.dataset.ready = 'true';
  requestAnimationFrame(tick);
})();
