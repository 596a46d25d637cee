'use strict';
// A frame's worst place, magnified in a corner of the picture as ilda2svg
// draws it. The program chooses the finding, its place and the corner (the
// show's scanner.inset gives each frame's, and the constants by name); the
// player gives the frame's light and a way to draw the scanner's light.
const scannerInset = (() => {
  // Each frame's inset by its number, from 1.
  function byFrame(inset) {
    return new Map(inset.frames.map((entry) => [entry.frame, entry]));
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

  return { byFrame, draw };
})();
