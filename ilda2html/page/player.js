'use strict';
// The player: draws each frame's light, worked out by ilda2html, on a
// canvas, and plays the frames in order at the speed a projector can.
(() => {
  const show = JSON.parse(document.getElementById('show').textContent);
  const data = (() => {
    const text = atob(document.getElementById('frame-data').textContent.trim());
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
    return new DataView(bytes.buffer);
  })();

  // Each frame: [byte offset, points, lit points, dwells, loop-back kind,
  // loop-back colour, name]. A point is x, y (int16) and the drawn colour
  // (12 bits) with the kind of the move that arrives there; a dwell is x, y,
  // colour and repeats. All little-endian.
  const frames = show.frames;
  const moveLit = 1;
  const moveBlanked = 2;
  const litWidth = 320; // frame units: the same marks as ilda2svg draws
  const blankedWidth = 128;
  const flickerRedraws = 15;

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

  function cssColour(drawn) {
    return `#${((drawn >> 8) & 15).toString(16)}${((drawn >> 4) & 15).toString(16)}${(drawn & 15).toString(16)}`;
  }

  function pointAt(frame, i) {
    const at = frame[0] + i * 6;
    const word = data.getUint16(at + 4, true);
    return { x: data.getInt16(at, true), y: data.getInt16(at + 2, true), colour: word & 0xfff, kind: word >> 12 };
  }

  function scanSeconds(frame) {
    return frame[1] / scanRate;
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

  function dwellRadius(repeats) {
    return Math.min(2400, Math.round(240 + 160 * Math.sqrt(repeats)));
  }

  // Light is drawn first, adding where it overlaps ("lighter"); then what
  // lies beneath it, the blanked moves and the loop-back, and the black
  // behind everything, each under what is already there.
  function draw(index) {
    const frame = frames[index];
    const scale = canvas.width / 65536;
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.globalCompositeOperation = 'source-over';
    context.clearRect(0, 0, canvas.width, canvas.height);
    // Frame units, +Y up.
    context.setTransform(scale, 0, 0, -scale, canvas.width / 2, canvas.height / 2);
    context.lineCap = 'round';
    context.lineJoin = 'round';
    const count = frame[1];
    const paths = new Map();
    const blanked = new Path2D();
    let last = null;
    for (let i = 0; i < count; i += 1) {
      const point = pointAt(frame, i);
      if (last !== null && point.kind === moveLit) {
        if (!paths.has(point.colour)) paths.set(point.colour, new Path2D());
        const path = paths.get(point.colour);
        path.moveTo(last.x, last.y);
        path.lineTo(point.x, point.y);
      } else if (last !== null && point.kind === moveBlanked) {
        blanked.moveTo(last.x, last.y);
        blanked.lineTo(point.x, point.y);
      }
      last = point;
    }
    context.globalCompositeOperation = 'lighter';
    context.lineWidth = litWidth;
    for (const [colour, path] of paths) {
      context.strokeStyle = cssColour(colour);
      context.stroke(path);
    }
    const dwellsAt = frame[0] + count * 6;
    for (let i = 0; i < frame[3]; i += 1) {
      const at = dwellsAt + i * 8;
      context.fillStyle = cssColour(data.getUint16(at + 4, true));
      context.beginPath();
      context.arc(data.getInt16(at, true), data.getInt16(at + 2, true), dwellRadius(data.getUint16(at + 6, true)), 0, 2 * Math.PI);
      context.fill();
    }
    context.globalCompositeOperation = 'destination-over';
    if (blankedBox.checked) {
      context.setLineDash([512, 384]);
      context.lineWidth = blankedWidth;
      context.strokeStyle = '#707070';
      context.stroke(blanked);
    }
    if (frame[4] !== 0 && count > 0) {
      const first = pointAt(frame, 0);
      const end = pointAt(frame, count - 1);
      const length = Math.hypot(first.x - end.x, first.y - end.y);
      const dash = Math.min(2048, Math.max(64, length / 3));
      context.setLineDash([dash, dash * 0.375]);
      context.lineWidth = frame[4] === 1 ? litWidth : blankedWidth;
      context.strokeStyle = frame[4] === 1 ? cssColour(frame[5]) : '#707070';
      context.beginPath();
      context.moveTo(end.x, end.y);
      context.lineTo(first.x, first.y);
      context.stroke();
    }
    context.setLineDash([]);
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.globalCompositeOperation = 'source-over';
    drawStillMarks(index);
  }

  // Where the beam is held still. ilda2html gives each frame's runs; the
  // page applies only the limit, a run that lasts 1/heldPerSecond of a
  // second or more, at the scan rate set here, so the rule stays in one
  // place. A frame: { runs: [[length, how many]...], longest: [x, y,
  // length], oneSpot: [x, y], noLight }, each only where it applies.
  const stillBeam = show.stillBeam;

  function stillOf(index) {
    const still = stillBeam.frames[index];
    const held = (points) => points * stillBeam.heldPerSecond >= scanRate;
    let heldRuns = 0;
    for (const [points, count] of still.runs || []) {
      if (held(points)) heldRuns += count;
    }
    return {
      heldRuns,
      longest: still.longest && held(still.longest[2]) ? still.longest : null,
      oneSpot: still.oneSpot || null,
      noLight: still.noLight === true,
    };
  }

  // The spots on the canvas: a ring of white dashes on black, as ilda2svg draws.
  function drawStillMarks(index) {
    const { longest, oneSpot } = stillOf(index);
    const spots = [longest, oneSpot].filter((spot) => spot !== null);
    if (spots.length === 0) return;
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
      parts.push(`held still: ${describeTime(longest[2] / scanRate)} a scan at (${longest[0]}, ${longest[1]})${more > 0 ? `, and ${more} more run${more === 1 ? '' : 's'} of 1 ms or more` : ''}`);
    }
    if (oneSpot) parts.push(`all its light on one spot at (${oneSpot[0]}, ${oneSpot[1]})`);
    if (noLight) parts.push('nothing of it is seen');
    const shown = el('still');
    shown.textContent = parts.length > 0 ? parts.join('; ') : 'none held 1 ms or more';
    shown.className = longest || oneSpot ? 'held' : '';
  }

  function describeTime(seconds) {
    return seconds < 1 ? `${(seconds * 1000).toFixed(2)} ms` : `${seconds.toFixed(2)} s`;
  }

  function describeRedraws(redraws) {
    return redraws.toFixed(redraws < 10 ? 2 : redraws < 100 ? 1 : 0);
  }

  function showInfo(index) {
    const frame = frames[index];
    el('counter').textContent = `frame ${index + 1} of ${frames.length}`;
    slider.value = String(index + 1);
    el('name').textContent = frame[6] === '' ? '(none)' : frame[6];
    el('points').textContent = String(frame[1]);
    el('lit').textContent = String(frame[2]);
    el('scan').textContent = describeTime(scanSeconds(frame));
    const redraws = frame[1] === 0 ? 0 : scanRate / frame[1];
    const flickers = frame[1] > 0 && redraws < flickerRedraws;
    const shown = el('redraws');
    shown.textContent = `${describeRedraws(redraws)} times a second${flickers ? ': it flickers' : ''}`;
    shown.className = flickers ? 'flickers' : '';
    showStill(index);
  }

  function followAddress() {
    if (!playing) history.replaceState(null, '', `#frame=${current + 1}`);
  }

  function go(index) {
    current = ((index % frames.length) + frames.length) % frames.length;
    draw(current);
    showInfo(current);
    followAddress();
  }

  function setPlaying(on) {
    playing = on;
    el('play').textContent = playing ? 'Pause' : '\u25B6 Play';
    shownAt = performance.now();
    followAddress();
  }

  function step(by) {
    setPlaying(false);
    go(current + by);
  }

  function tick(now) {
    if (playing && frames.length > 1 && now - shownAt >= showSeconds(frames[current]) * 1000) {
      shownAt = now;
      go(current + 1);
    }
    requestAnimationFrame(tick);
  }

  function frameFromAddress() {
    const match = /^#frame=(\d+)$/.exec(window.location.hash);
    if (!match) return null;
    return Math.min(Math.max(Number(match[1]), 1), frames.length) - 1;
  }

  function readNumber(input, least, most, fallback) {
    const value = Number(input.value);
    return Number.isFinite(value) && value >= least && value <= most ? value : fallback;
  }

  function listFindings() {
    const list = el('findings');
    for (const [level, text] of show.findings) {
      const item = document.createElement('li');
      item.className = level;
      item.textContent = `${level}: ${text}`;
      list.appendChild(item);
    }
    if (show.findings.length === 0) {
      const item = document.createElement('li');
      item.textContent = 'nothing';
      list.appendChild(item);
    }
  }

  slider.max = String(frames.length);
  fpsInput.value = String(fps);
  rateInput.value = String(scanRate);
  el('first').addEventListener('click', () => { setPlaying(false); go(0); });
  el('last').addEventListener('click', () => { setPlaying(false); go(frames.length - 1); });
  el('previous').addEventListener('click', () => step(-1));
  el('next').addEventListener('click', () => step(1));
  el('play').addEventListener('click', () => setPlaying(!playing));
  slider.addEventListener('input', () => { setPlaying(false); go(Number(slider.value) - 1); });
  fpsInput.addEventListener('change', () => { fps = readNumber(fpsInput, 1, 1000, fps); fpsInput.value = String(fps); });
  rateInput.addEventListener('change', () => {
    scanRate = readNumber(rateInput, 1000, 200000, scanRate);
    rateInput.value = String(scanRate);
    draw(current);
    showInfo(current);
  });
  blankedBox.addEventListener('change', () => draw(current));
  document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement && event.target.type === 'number') return;
    const actions = {
      ' ': () => setPlaying(!playing),
      ArrowLeft: () => step(-1),
      ArrowRight: () => step(1),
      Home: () => { setPlaying(false); go(0); },
      End: () => { setPlaying(false); go(frames.length - 1); },
      b: () => { blankedBox.checked = !blankedBox.checked; draw(current); },
      B: () => { blankedBox.checked = !blankedBox.checked; draw(current); },
    };
    const action = actions[event.key];
    if (action) {
      event.preventDefault();
      action();
    }
  });
  window.addEventListener('hashchange', () => {
    const wanted = frameFromAddress();
    if (wanted !== null && wanted !== current) { setPlaying(false); go(wanted); }
  });
  window.addEventListener('resize', () => { fit(); draw(current); });

  listFindings();
  fit();
  const opened = frameFromAddress();
  setPlaying(opened === null && frames.length > 1);
  go(opened === null ? 0 : opened);
  document.body.dataset.ready = 'true';
  requestAnimationFrame(tick);
})();
