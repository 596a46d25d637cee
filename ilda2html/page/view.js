'use strict';
// Seeing a frame from any side, by ilda2html's own rule: the frame turned by
// YAW degrees about the Y axis, then by PITCH about the X axis, and seen
// from the front without perspective, each coordinate rounded to a whole
// unit, half away from zero; then the light worked out again from the turned
// points as ilda2html works it out from the front, so that moves that fall
// on one spot from that side are dwells there. The page's data gives each
// point the beam arriving there (its blanking, lit in black, or lit in a
// colour that is or is not the colour of the point before).
const frameView = (() => {
  const beamBlanked = 0;
  const beamBlack = 1;
  const beamColour = 2;
  const beamNewColour = 3; // lit in another colour than the point before
  const fieldLeast = -32768;
  const fieldMost = 32767;
  const widestTurn = 360;

  // sin and cos of degrees, exact at the quarter turns.
  function sinCos(degrees) {
    let turned = degrees % 360;
    if (turned < 0) turned += 360;
    if (turned === 0) return [0, 1];
    if (turned === 90) return [1, 0];
    if (turned === 180) return [0, -1];
    if (turned === 270) return [-1, 0];
    const radians = turned * Math.PI / 180;
    return [Math.sin(radians), Math.cos(radians)];
  }

  // Half away from zero, as C's lround; never -0.
  function wholeUnit(value) {
    return (value < 0 ? -Math.round(-value) : Math.round(value)) + 0;
  }

  function isFront(view) {
    return view.yaw % 360 === 0 && view.pitch % 360 === 0;
  }

  // Where each point {x, y, z} is seen from the view: [x, y] pairs.
  function spotsOf(points, view) {
    if (isFront(view)) return points.map((p) => [p.x, p.y]);
    const [sinYaw, cosYaw] = sinCos(view.yaw);
    const [sinPitch, cosPitch] = sinCos(view.pitch);
    return points.map(({ x, y, z }) => {
      const turnedX = x * cosYaw + z * sinYaw;
      const depth = -x * sinYaw + z * cosYaw;
      const turnedY = y * cosPitch + depth * sinPitch;
      return [wholeUnit(turnedX), wholeUnit(turnedY)];
    });
  }

  // An angle as the command line takes it: a sign, digits and at most one
  // point; within a turn either way.
  function angle(text) {
    if (text.replace(/^[+-]/, '').length > 40 || !/^[+-]?(\d+\.?\d*|\.\d+)$/.test(text)) return null;
    const value = Number(text);
    if (!(value >= -widestTurn && value <= widestTurn)) return null;
    return value === 0 ? 0 : value;
  }

  // "front", "side", "top" or "YAW,PITCH"; null for anything else.
  function parse(text) {
    const named = { front: [0, 0], side: [90, 0], top: [0, -90] }[text];
    if (named) return { yaw: named[0], pitch: named[1] };
    const parts = text.split(',');
    if (parts.length !== 2) return null;
    const yaw = angle(parts[0]);
    const pitch = angle(parts[1]);
    return yaw === null || pitch === null ? null : { yaw, pitch };
  }

  // Without an exponent, so that it reads back.
  function numberText(value) {
    const text = String(value);
    return text.includes('e') ? value.toFixed(20).replace(/0+$/, '').replace(/\.$/, '') : text;
  }

  function text(view) {
    return `${numberText(view.yaw)},${numberText(view.pitch)}`;
  }

  // Dragging turns without end: an angle kept within half a turn either way,
  // to a tenth of a degree.
  function wrapped(degrees) {
    const turned = ((((degrees + 180) % 360) + 360) % 360) - 180;
    const tenth = Math.round(turned * 10) / 10;
    return tenth === 0 ? 0 : tenth;
  }

  // The light of points {x, y, z, beam, colour} from the view: lit moves by
  // drawn colour in the order the colours first appear, blanked moves (each
  // [fromX, fromY, toX, toY]), dwells {x, y, colour, repeats}, the loop-back
  // {lit, colour, move} or null where it shows nothing, and how many points
  // turn beyond the field.
  function light(points, view) {
    const spots = spotsOf(points, view);
    const result = { lit: new Map(), blanked: [], dwells: [], loopBack: null, beyond: 0 };
    for (const [x, y] of spots) {
      if (x < fieldLeast || x > fieldMost || y < fieldLeast || y > fieldMost) result.beyond += 1;
    }
    let dwelling = false;
    const addMove = (from, to) => {
      const [fromX, fromY] = spots[from];
      const [toX, toY] = spots[to];
      const point = points[to];
      const hasLength = fromX !== toX || fromY !== toY;
      const wasDwelling = dwelling;
      dwelling = false;
      if (point.beam === beamBlanked) {
        if (hasLength) result.blanked.push([fromX, fromY, toX, toY]);
        return;
      }
      if (point.beam === beamBlack) return;
      if (hasLength) {
        if (!result.lit.has(point.colour)) result.lit.set(point.colour, []);
        result.lit.get(point.colour).push([fromX, fromY, toX, toY]);
        return;
      }
      // The beam stays: one more repeat of the dwell it is in, when of the
      // very colour of the point before, or a new one.
      dwelling = true;
      const last = result.dwells[result.dwells.length - 1];
      if (wasDwelling && point.beam === beamColour) {
        last.repeats += 1;
      } else {
        result.dwells.push({ x: toX, y: toY, colour: point.colour, repeats: 1 });
      }
    };
    for (let i = 1; i < points.length; i += 1) addMove(i - 1, i);
    if (points.length > 0) {
      const end = points.length - 1;
      const first = points[0];
      if (spots[end][0] !== spots[0][0] || spots[end][1] !== spots[0][1]) {
        if (first.beam !== beamBlack) {
          result.loopBack = { lit: first.beam !== beamBlanked, colour: first.colour, move: [...spots[end], ...spots[0]] };
        }
      } else {
        addMove(end, 0);
      }
    }
    return result;
  }

  // The beam codes of the page's data, for the player's other views.
  const beams = { blanked: beamBlanked, black: beamBlack, colour: beamColour, newColour: beamNewColour };

  return { isFront, parse, text, wrapped, spotsOf, light, beams };
})();
