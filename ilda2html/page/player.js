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
  // With a scanner the page opens in its view; K is the scanner's rating.
  const scanner = show.scanner;
  let scannerRate = scanner ? scanner.rate : 0;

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

  // Each point's state for the scanner model: lit (1), giving light (2).
  function scannerStates(index) {
    const text = atob(scanner.light[index]);
    const states = new Uint8Array(frames[index][1]);
    for (let i = 0; i < states.length; i += 1) states[i] = (text.charCodeAt(i >> 2) >> (2 * (i & 3))) & 3;
    return states;
  }

  function scannerPath(index, rate, rating) {
    const frame = frames[index];
    const points = [];
    for (let i = 0; i < frame[1]; i += 1) points.push(pointAt(frame, i));
    return scannerModel.pathOf(points, rate, rating, scanner.model);
  }

  function scannerView() {
    return scanner !== undefined && el('view-scanner').checked;
  }

  // The frame as the scanner model draws it: each hold's path lit in its
  // point's colour, as bright as the time spent on it; the blanked holds'
  // path beneath, as ideal blanked moves are.
  function drawScanner(index) {
    const c = scanner.model;
    const path = scannerPath(index, scanRate, scannerRate);
    const states = scannerStates(index);
    const gives = Array.from(states, (state) => (state & 2) !== 0);
    const median = scannerModel.medianBrightness(path, gives, c);
    const lights = new Map();
    const blanked = new Path2D();
    const samples = [];
    for (let i = 0; i < states.length; i += 1) {
      const lit = (states[i] & 1) !== 0;
      if (lit && !gives[i]) continue;
      scannerModel.thin(scannerModel.holdSamples(path, i, c, samples), c.drawingTolerance);
      let target = blanked;
      if (lit) {
        const compared = path.lengths[i] >= c.shortestComparedHold;
        const key = pointAt(frames[index], i).colour * 32 + (compared ? scannerModel.shade(path.hold / path.lengths[i], median, c) : 0);
        if (!lights.has(key)) lights.set(key, new Path2D());
        target = lights.get(key);
      }
      target.moveTo(samples[0], samples[1]);
      for (let k = 2; k < samples.length; k += 2) target.lineTo(samples[k], samples[k + 1]);
      if (samples.length === 4 && samples[0] === samples[2] && samples[1] === samples[3]) target.lineTo(samples[0], samples[1]);
    }
    context.globalCompositeOperation = 'lighter';
    context.lineWidth = litWidth;
    for (const [key, light] of lights) {
      context.strokeStyle = cssColour(Math.floor(key / 32));
      context.globalAlpha = 2 ** (-(key % 32) / 2);
      context.stroke(light);
    }
    context.globalAlpha = 1;
    context.globalCompositeOperation = 'destination-over';
    if (blankedBox.checked) {
      context.setLineDash([512, 384]);
      context.lineWidth = blankedWidth;
      context.strokeStyle = '#707070';
      context.stroke(blanked);
    }
    context.setLineDash([]);
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.globalCompositeOperation = 'source-over';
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
    if (scannerView()) {
      drawScanner(index);
      return;
    }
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
  }

  function toggleView() {
    if (!scanner) return;
    el(scannerView() ? 'view-ideal' : 'view-scanner').checked = true;
    draw(current);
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
    showInfo(current);
    if (scannerView()) draw(current);
  });
  if (scanner) {
    const scannerInput = el('scanner-rate');
    el('scanner-controls').hidden = false;
    scannerInput.value = String(scannerRate);
    scannerInput.min = String(scanner.model.slowestScanner);
    scannerInput.max = String(scanner.model.fastestScanner);
    scannerInput.addEventListener('change', () => {
      scannerRate = readNumber(scannerInput, scanner.model.slowestScanner, scanner.model.fastestScanner, scannerRate);
      scannerInput.value = String(scannerRate);
      draw(current);
    });
    for (const id of ['view-scanner', 'view-ideal']) el(id).addEventListener('change', () => draw(current));
    // For the tests: the model's hold starts, as the page works them out.
    window.scannerHoldStarts = (index, rate, rating) => Array.from(scannerPath(index, rate, rating).starts);
  }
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
      s: () => toggleView(),
      S: () => toggleView(),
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
