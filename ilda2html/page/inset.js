'use strict';
// A frame's worst place, magnified in a corner of the picture as ilda2svg
// draws it. At the program's K and R the program chose the finding, its
// place and the corner (the show's scanner.inset gives each frame's); at
// others the page chooses them by the program's rule, from the findings
// of its own model, with the corners and constants the program names. The
// player gives the frame's light and a way to draw the scanner's light.
const scannerInset = (() => {
  // Each frame's inset by its number, from 1.
  function byFrame(inset) {
    return new Map(inset.frames.map((entry) => [entry.frame, entry]));
  }

  // Of a frame's findings, the one the inset shows: of the kinds it shows,
  // the one whose place lies farthest off, the first of those alike; with
  // its number from 1, in the order they are said. Null for none.
  function worstOf(findings, inset) {
    let worst = -1;
    findings.forEach((finding, i) => {
      if (Object.hasOwn(inset.kinds, finding.kind) && (worst < 0 || finding.largestDistance > findings[worst].largestDistance)) worst = i;
    });
    if (worst < 0) return null;
    const { kind, x, y } = findings[worst];
    return { number: worst + 1, kind, x, y };
  }

  // The part of the move [fromX, fromY, toX, toY] in box [left, bottom,
  // right, top], by the share of the move at each side of the box. Whole
  // units squared add up exactly, so the length is the program's to the bit.
  function lengthIn([x0, y0, x1, y1], [left, bottom, right, top]) {
    const dx = x1 - x0;
    const dy = y1 - y0;
    let enter = 0;
    let leave = 1;
    for (const [toward, room] of [[-dx, x0 - left], [dx, right - x0], [-dy, y0 - bottom], [dy, top - y0]]) {
      if (toward === 0) {
        if (room < 0) return 0;
        continue;
      }
      const share = room / toward;
      if (toward < 0) enter = Math.max(enter, share);
      else leave = Math.min(leave, share);
    }
    return leave > enter ? (leave - enter) * Math.sqrt(dx * dx + dy * dy) : 0;
  }

  const holds = ([left, bottom, right, top], x, y) => x >= left && x <= right && y >= bottom && y <= top;

  // The length of the frame's light from the front in box: seen is its lit
  // moves in scan order, then the loop-back when lit, and its dots, each
  // as wide as it is, added in the program's order.
  function litLengthIn(seen, box) {
    let length = 0;
    for (const move of seen.moves) length += lengthIn(move, box);
    for (const { x, y, radius } of seen.dwells) if (holds(box, x, y)) length += 2 * radius;
    return length;
  }

  // The inset of the worst finding of a frame (from 1): the corner with the
  // least light under it, one that does not cover the place if any, the
  // first in the program's order of those alike; its box and its label.
  function entryOf(frame, worst, seen, inset) {
    let best = null;
    for (const corner of inset.corners) {
      const rank = [holds(corner.box, worst.x, worst.y), litLengthIn(seen, corner.box)];
      if (best === null || rank[0] < best.rank[0] || (rank[0] === best.rank[0] && rank[1] < best.rank[1])) best = { rank, corner };
    }
    return { frame, place: [worst.x, worst.y], box: best.corner.box, corner: best.corner.name, label: `${worst.number}: ${inset.kinds[worst.kind]} \u00D7${inset.magnification}` };
  }

  // The ideal lit moves, thin and dim, in frame units.
  function strokeIdeal(context, light, inset, cssColour) {
    context.globalAlpha = inset.idealOpacity;
    context.lineWidth = inset.idealWidth / inset.magnification;
    const moves = [...light.lit];
    if (light.loopBack !== null && light.loopBack.lit) moves.push([light.loopBack.colour, [light.loopBack.move]]);
    for (const [colour, lines] of moves) {
      context.strokeStyle = cssColour(colour);
      context.beginPath();
      for (const [fromX, fromY, toX, toY] of lines) {
        context.moveTo(fromX, fromY);
        context.lineTo(toX, toY);
      }
      context.stroke();
    }
    context.globalAlpha = 1;
  }

  // Draws entry's inset over the picture on the canvas: light is the
  // frame's ideal light from the front, drawLight(thin) draws the scanner's
  // light in the transform it is given, its widths over thin, and the black
  // behind it.
  function draw({ context, canvas, inset, entry, light, cssColour, drawLight }) {
    const scale = canvas.width / 65536;
    const across = (x) => (x + 32768) * scale;
    const down = (y) => (32768 - y) * scale;
    const [left, bottom, right, top] = entry.box;
    const [x, y] = entry.place;
    const m = inset.magnification;
    const half = inset.field / 2;
    const box = [across(left), down(top), (right - left) * scale, (top - bottom) * scale];
    context.save();
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.globalCompositeOperation = 'source-over';
    context.setLineDash([]);
    context.strokeStyle = '#fff';
    context.lineWidth = inset.edgeWidth * scale;
    context.strokeRect(across(x - half), down(y + half), inset.field * scale, inset.field * scale);
    context.beginPath();
    context.rect(...box);
    context.clip();
    context.clearRect(...box);
    // Frame units, +Y up, the place at the box's middle, m times larger.
    context.setTransform(scale * m, 0, 0, -scale * m, across((left + right) / 2) - scale * m * x, down((bottom + top) / 2) + scale * m * y);
    context.lineCap = 'round';
    context.lineJoin = 'round';
    strokeIdeal(context, light, inset, cssColour);
    drawLight(m);
    context.restore();
    context.save();
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.globalCompositeOperation = 'source-over';
    context.strokeStyle = '#fff';
    context.lineWidth = inset.edgeWidth * scale;
    context.strokeRect(...box);
    const size = inset.labelSize * scale;
    context.font = `${size}px sans-serif`;
    context.lineJoin = 'round';
    context.lineWidth = size / 4;
    context.strokeStyle = '#000';
    context.fillStyle = '#fff';
    const labelX = across(left + inset.labelSize / 2);
    const labelY = down(top - inset.labelSize * 1.5);
    context.strokeText(entry.label, labelX, labelY);
    context.fillText(entry.label, labelX, labelY);
    context.restore();
  }

  return { byFrame, worstOf, entryOf, draw };
})();
